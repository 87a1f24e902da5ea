/*
 * Parses XML piece by piece from a QIODevice and reports start tags, end tags and text to a
 * Handler. parse() asks scan() for one piece at a time; when the buffer holds only part of one,
 * fill() reads more and the piece is scanned again from its start. For this to work, pos_ moves
 * only once a piece is whole. Names and namespace bindings of the open elements are kept as
 * stacks, pushed by start tags and popped by endElement(). Views given to the handler point into
 * working buffers and hold only during the call.
 */
#include "exchange/XmlParser.h"

#include <QByteArrayView>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace hetong::exchange {

namespace {

constexpr size_t kChunk = 65536;
// No tag or text between tags in a workbook part comes near this (a cell holds at most
// 32,767 characters); a larger one is refused rather than buffered.
constexpr size_t kMaxToken = size_t(16) << 20;
constexpr size_t kMaxDepth = 256;
// A document of an office suite declares a few dozen namespaces on its root; thousands on
// one element are a file built to be slow.
constexpr size_t kMaxDeclarations = 256;
constexpr std::string_view kXmlNs("http://www.w3.org/XML/1998/namespace");

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that may not follow a name end it too; the caller then meets them where it expects a
// blank, '=' or the end of the tag, and refuses the piece.
bool endsName(char c) {
    return isSpace(c) || c == '/' || c == '>' || c == '=' || c == '<' || c == '"' || c == '\'' ||
           c == '&';
}

const char* skipSpaces(const char* p, const char* e) {
    while (p < e && isSpace(*p)) {
        ++p;
    }
    return p;
}

// Expects a code point that referenceValue() let through. U+4E2D takes the third branch: 0xe0 | 4,
// 0x80 | 0x38 and 0x80 | 0x2d give the bytes E4 B8 AD.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// The character a reference (what stands between & and ;) stands for; 0 when it is unknown
// or no character.
char32_t referenceValue(std::string_view ref) {
    if (ref == "lt") {
        return '<';
    }
    if (ref == "gt") {
        return '>';
    }
    if (ref == "amp") {
        return '&';
    }
    if (ref == "quot") {
        return '"';
    }
    if (ref == "apos") {
        return '\'';
    }
    if (ref.size() < 2 || ref[0] != '#') {
        return 0;
    }
    const bool hex = ref[1] == 'x';
    const std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) {
        return 0;
    }
    char32_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return 0;
        }
        value = value * (hex ? 16 : 10) + char32_t(digit);
        // Tested after each digit so that the value cannot overflow: at most 0x10ffff enters the
        // next step, and 16 times that fits 32 bits. For #x41 the value runs 4, then 4 * 16 + 1 =
        // 65, an 'A'.
        if (value > 0x10ffff) {
            return 0;
        }
    }
    if (value >= 0xd800 && value <= 0xdfff) {
        return 0;
    }
    // A reference to character 0 also returns 0 and so counts as unknown, which keeps NUL out of
    // decoded text.
    return value;
}

// Appends a text as XML means it: references resolved, CR LF and CR as LF, and in an
// attribute value every blank as a space. False when it holds an unknown reference (or, in an
// attribute, a '<').
bool decode(std::string_view raw, bool attribute, std::string& out) {
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '&') {
            const size_t semicolon = raw.find(';', i + 1);
            if (semicolon == std::string_view::npos || semicolon - i > 12) {
                return false;
            }
            const char32_t value = referenceValue(raw.substr(i + 1, semicolon - i - 1));
            if (value == 0) {
                return false;
            }
            // Bypasses the blank and '<' tests below: in an attribute &#10; stays a line feed and
            // &lt; is allowed. The result is not decoded again, so &amp;lt; gives the text &lt;.
            appendUtf8(out, value);
            i = semicolon + 1;
            continue;
        }
        if (c == '\r') {
            out += attribute ? ' ' : '\n';
            i += i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (attribute && (c == '\t' || c == '\n')) {
            out += ' ';
        } else if (attribute && c == '<') {
            return false;
        } else {
            out += c;
        }
        ++i;
    }
    return true;
}

bool isDeclaration(std::string_view name) {
    return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

bool equalsLower(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

// Null means absent, while an empty value gives a pointer to an empty string. Without namespace
// resolution ns is compared with the prefix as written, because resolve() stores that. The pointer
// goes into values_, which the next start tag clears.
const char* XmlAttributes::value(std::string_view ns, std::string_view local) const {
    for (size_t i = 0; i < count_; ++i) {
        if (list_[i].name.local == local && list_[i].name.ns == ns) {
            return list_[i].value;
        }
    }
    return nullptr;
}

XmlParser::XmlParser(QIODevice& device, Handler& handler, Namespaces namespaces)
    : device_(device), handler_(handler), resolve_(namespaces == Namespaces::Resolve) {}

XmlParser::~XmlParser() = default;

XmlParser::Result XmlParser::parse() {
    if (failed_) {
        return Result::Failed;
    }
    if (ended_) {
        return Result::Ended;
    }
    paused_ = false;
    // An empty element whose start event paused the parser still owes its end event; it is
    // delivered here before anything more is scanned.
    if (pendingEnd_) {
        pendingEnd_ = false;
        endElement();
        if (paused_) {
            return Result::Paused;
        }
    }
    while (true) {
        const Scan s = scan();
        if (s == Scan::Bad) {
            failed_ = true;
            return Result::Failed;
        }
        if (s == Scan::More) {
            if (fill()) {
                continue;
            }
            // The end of the input: complete only after the root element, with nothing
            // left half-read.
            if (failed_ || pos_ < end_ || !rootSeen_ || !nameStarts_.empty()) {
                failed_ = true;
                return Result::Failed;
            }
            ended_ = true;
            return Result::Ended;
        }
        if (paused_) {
            return Result::Paused;
        }
    }
}

void XmlParser::skipElement() {
    // In a start event the element is already on the stack, so its own depth is stored. Events,
    // including its own end, are withheld until endElement() reaches that depth; a further call in
    // between changes nothing.
    if (skipDepth_ == 0) {
        skipDepth_ = nameStarts_.size();
    }
}

bool XmlParser::fill() {
    if (eof_) {
        return false;
    }
    // Moves the unfinished piece to the front, which invalidates pointers into buffer_; scan()
    // therefore computes its own anew on each call.
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        end_ -= pos_;
        checked_ -= pos_;
        pos_ = 0;
    }
    // After the move, end_ is the length of the unfinished piece, so the token limit applies to it
    // and not to the document. With 100 bytes left over, the buffer grows to 65,636 and the next
    // read can again take a full chunk.
    if (buffer_.size() - end_ < kChunk) {
        if (end_ >= kMaxToken) {
            failed_ = true;
            return false;
        }
        buffer_.resize(std::max(buffer_.size() * 2, end_ + kChunk));
    }
    const qint64 n = device_.read(buffer_.data() + end_, qint64(buffer_.size() - end_));
    if (n < 0) {
        failed_ = true;
        return false;
    }
    // Zero bytes are taken as the end of the input, so the device must not return 0 while data is
    // still to come.
    if (n == 0) {
        eof_ = true;  // scanned once more: a text may end with the input
    }
    end_ += size_t(n);
    if (!checkEncoding()) {
        failed_ = true;
        return false;
    }
    return true;
}

// Checks the bytes read since the last check: UTF-8 without NUL. A character that the end of
// what was read cuts off is checked with the next read; at the end of the input it is damage.
bool XmlParser::checkEncoding() {
    const char* p = buffer_.data() + checked_;
    const char* e = buffer_.data() + end_;
    const char* stop = e;
    // Steps back over trailing continuation bytes to the lead byte and compares the length it
    // announces with what is there. For an end of E4 B8, the lead asks for 3 bytes and 2 are
    // present, so stop goes before E4.
    if (!eof_) {
        const char* q = e;
        while (q > p && e - q < 3 && (static_cast<unsigned char>(q[-1]) & 0xc0) == 0x80) {
            --q;
        }
        if (q > p) {
            const auto lead = static_cast<unsigned char>(q[-1]);
            const ptrdiff_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
            if (length > e - q + 1) {
                stop = q - 1;
            }
        }
    }
    // Byte searches in the scanners depend on this check: in valid UTF-8 an ASCII byte such as '<'
    // is never part of a longer character.
    if (!QByteArrayView(p, stop - p).isValidUtf8() || std::memchr(p, 0, size_t(stop - p))) {
        return false;
    }
    checked_ = size_t(stop - buffer_.data());
    return true;
}

// Handles one piece at pos_. More means the piece is incomplete and will be scanned again, Done
// that it was consumed and its events were given, Bad that parsing must stop.
XmlParser::Scan XmlParser::scan() {
    // Only what was checked is scanned: a character cut by the end of a read waits.
    const char* p = buffer_.data() + pos_;
    const char* e = buffer_.data() + checked_;
    if (!started_) {
        // A byte order mark can be recognised only with three bytes at hand; shorter input is let
        // through once its end is known.
        if (e - p < 3 && !eof_) {
            return Scan::More;
        }
        if (e - p >= 3 && std::memcmp(p, "\xef\xbb\xbf", 3) == 0) {
            pos_ += 3;
            p += 3;
        }
        started_ = true;
    }
    if (p == e) {
        return Scan::More;
    }
    if (*p != '<') {
        return scanText(p, e);
    }
    const std::string_view rest(p, size_t(e - p));
    // A lone '<' at the end of the input also asks for more; parse() then fails because pos_ is
    // still before end_.
    if (rest.size() < 2) {
        return Scan::More;
    }
    if (rest[1] == '/') {
        return scanEndTag(p, e);
    }
    if (rest[1] == '?') {
        const size_t close = rest.find("?>", 2);
        if (close == std::string_view::npos) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        pos_ += close + 2;
        return scanDeclaration(rest.substr(2, close - 2));
    }
    if (rest[1] != '!') {
        return scanStartTag(p, e);
    }
    constexpr std::string_view kComment("<!--");
    constexpr std::string_view kCdata("<![CDATA[");
    // Fewer than nine bytes may be the start of either opener: "<!-" and "<![CD" wait for the next
    // read, while "<!DO" falls through to Bad at once.
    if (rest.size() < kCdata.size() && !eof_ &&
        (kComment.substr(0, std::min(rest.size(), kComment.size())) ==
             rest.substr(0, std::min(rest.size(), kComment.size())) ||
         kCdata.substr(0, rest.size()) == rest)) {
        return Scan::More;
    }
    if (rest.substr(0, kComment.size()) == kComment) {
        // The search starts behind the opener, so its own two dashes cannot serve as part of the
        // closing mark.
        const size_t close = rest.find("-->", kComment.size());
        if (close == std::string_view::npos) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        pos_ += close + 3;
        return Scan::Done;
    }
    if (rest.substr(0, kCdata.size()) == kCdata) {
        const size_t close = rest.find("]]>", kCdata.size());
        if (close == std::string_view::npos) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        if (nameStarts_.empty()) {
            return Scan::Bad;
        }
        pos_ += close + 3;
        // Not passed through decode(): in a CDATA section & is an ordinary character.
        characters(rest.substr(kCdata.size(), close - kCdata.size()));
        return Scan::Done;
    }
    return Scan::Bad;  // a document type declaration, or no markup at all
}

// Runs for each piece between <? and ?>. The blank test on the fourth character lets
// xml-stylesheet pass as an ordinary instruction.
XmlParser::Scan XmlParser::scanDeclaration(std::string_view content) {
    // The XML declaration may name the encoding: only UTF-8 (and its subset ASCII) is read.
    if (content.substr(0, 3) != "xml" || (content.size() > 3 && !isSpace(content[3]))) {
        return Scan::Done;  // a processing instruction
    }
    const size_t at = content.find("encoding");
    if (at == std::string_view::npos) {
        return Scan::Done;
    }
    const char* p = skipSpaces(content.data() + at + 8, content.data() + content.size());
    const char* e = content.data() + content.size();
    if (p == e || *p != '=') {
        return Scan::Bad;
    }
    p = skipSpaces(p + 1, e);
    if (p == e || (*p != '"' && *p != '\'')) {
        return Scan::Bad;
    }
    const char* close = static_cast<const char*>(std::memchr(p + 1, *p, size_t(e - p - 1)));
    if (!close) {
        return Scan::Bad;
    }
    const std::string_view encoding(p + 1, size_t(close - p - 1));
    return equalsLower(encoding, "utf-8") || equalsLower(encoding, "utf8") ||
                   equalsLower(encoding, "us-ascii")
               ? Scan::Done
               : Scan::Bad;
}

XmlParser::Scan XmlParser::scanText(const char* p, const char* e) {
    const char* lt = static_cast<const char*>(std::memchr(p, '<', size_t(e - p)));
    // Text waits for the next '<', so a run is not cut at a buffer border. A comment or CDATA
    // section does split it: the handler gets "a" and "b" in two calls when a comment stands
    // between them, and has to join them itself.
    if (!lt) {
        if (!eof_) {
            return Scan::More;
        }
        lt = e;
    }
    const std::string_view raw(p, size_t(lt - p));
    pos_ += raw.size();
    if (nameStarts_.empty()) {
        // Outside the root element only blanks may stand.
        return std::all_of(raw.begin(), raw.end(), isSpace) ? Scan::Done : Scan::Bad;
    }
    if (raw.find('&') == std::string_view::npos) {
        characters(raw);
        return Scan::Done;
    }
    text_.clear();
    // Decoded even inside a skipped element, so an unknown reference there still fails the parse.
    if (!decode(raw, false, text_)) {
        return Scan::Bad;
    }
    if (skipDepth_ == 0) {
        handler_.characters(text_);
    }
    return Scan::Done;
}

// Gives a text without references, its line ends made LF.
void XmlParser::characters(std::string_view raw) {
    if (skipDepth_ != 0) {
        return;
    }
    if (raw.find('\r') == std::string_view::npos) {
        handler_.characters(raw);
        return;
    }
    text_.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text_ += raw[i];
        } else {
            text_ += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n') {
                ++i;
            }
        }
    }
    handler_.characters(text_);
}

// The whole tag is first collected in raw_ and values_, which are cleared on entry, so a return of
// More leaves nothing to undo. Lasting state such as the name stack changes only after the closing
// '>' was found.
XmlParser::Scan XmlParser::scanStartTag(const char* p, const char* e) {
    const char* q = p + 1;
    while (q < e && !endsName(*q)) {
        ++q;
    }
    if (q == e) {
        return eof_ ? Scan::Bad : Scan::More;
    }
    if (q == p + 1) {
        return Scan::Bad;
    }
    const std::string_view qualified(p + 1, size_t(q - p - 1));
    raw_.clear();
    values_.clear();
    bool empty = false;
    while (true) {
        const char* a = skipSpaces(q, e);
        if (a == e) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        if (*a == '>') {
            q = a + 1;
            break;
        }
        if (*a == '/') {
            if (a + 1 == e) {
                return eof_ ? Scan::Bad : Scan::More;
            }
            if (a[1] != '>') {
                return Scan::Bad;
            }
            empty = true;
            q = a + 2;
            break;
        }
        if (a == q) {
            return Scan::Bad;  // attributes stand apart
        }
        q = a;
        while (q < e && !endsName(*q)) {
            ++q;
        }
        if (q == a) {
            return Scan::Bad;
        }
        const std::string_view name(a, size_t(q - a));
        q = skipSpaces(q, e);
        if (q == e) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        if (*q != '=') {
            return Scan::Bad;
        }
        q = skipSpaces(q + 1, e);
        if (q == e) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        if (*q != '"' && *q != '\'') {
            return Scan::Bad;
        }
        const char* close = static_cast<const char*>(std::memchr(q + 1, *q, size_t(e - q - 1)));
        if (!close) {
            return eof_ ? Scan::Bad : Scan::More;
        }
        // Stores an offset, since values_ may be reallocated while it grows; pointers are formed
        // once the tag is complete. For x="1" y="ab" the offsets are 0 and 2.
        raw_.push_back({name, values_.size()});
        if (!decode(std::string_view(q + 1, size_t(close - q - 1)), true, values_)) {
            return Scan::Bad;
        }
        // Ends the value as a C string. No value can contain a NUL itself, as both checkEncoding()
        // and referenceValue() refuse it.
        values_ += '\0';
        q = close + 1;
    }
    if (nameStarts_.empty()) {
        if (rootSeen_) {
            return Scan::Bad;  // a second root
        }
        rootSeen_ = true;
    }
    if (nameStarts_.size() >= kMaxDepth) {
        return Scan::Bad;  // workbook parts nest a few levels; this is a file built to exhaust
                           // memory
    }
    // The element is complete: from here on it counts as read.
    pos_ = size_t(q - buffer_.data());
    // Open names stand end to end in names_: inside a and then bc it holds "abc" with starts 0 and
    // 1, so the innermost name is the rest from the last start.
    nameStarts_.push_back(names_.size());
    names_ += qualified;
    const size_t depth = nameStarts_.size();
    size_t declarations = 0;
    // Declarations are entered before any name is resolved, because they also apply to this
    // element's own name and to attributes written ahead of them.
    for (const RawAttribute& r : raw_) {
        if (!isDeclaration(r.name)) {
            continue;
        }
        if (++declarations > kMaxDeclarations) {
            return Scan::Bad;
        }
        if (resolve_) {
            // "xmlns" has only 5 characters, so the start is capped to give the empty prefix of
            // the default namespace; "xmlns:r" gives "r".
            const std::string_view prefix = r.name.substr(std::min<size_t>(6, r.name.size()));
            auto it = prefixes_.find(prefix);
            if (it == prefixes_.end()) {
                it = prefixes_.emplace(std::string(prefix), Uris()).first;
            }
            it->second.emplace_back(values_.data() + r.value);
            bindings_.push_back({std::string(prefix), depth});
        }
    }
    attributes_.clear();
    for (const RawAttribute& r : raw_) {
        // Without resolution a declaration is handed on as an attribute: xmlns:r arrives with ns
        // "xmlns" and local name "r".
        if (resolve_ && isDeclaration(r.name)) {
            continue;
        }
        XmlName name;
        if (!resolve(r.name, true, name)) {
            return Scan::Bad;
        }
        attributes_.push_back({name, values_.data() + r.value});
    }
    XmlName name;
    if (!resolve(qualified, false, name)) {
        return Scan::Bad;
    }
    if (skipDepth_ == 0) {
        handler_.startElement(name, XmlAttributes(attributes_.data(), attributes_.size()));
    }
    if (empty) {
        if (paused_) {
            pendingEnd_ = true;
        } else {
            endElement();
        }
    }
    return Scan::Done;
}

XmlParser::Scan XmlParser::scanEndTag(const char* p, const char* e) {
    const char* q = p + 2;
    while (q < e && !endsName(*q)) {
        ++q;
    }
    const char* close = skipSpaces(q, e);
    if (close == e) {
        return eof_ ? Scan::Bad : Scan::More;
    }
    // Compares the name as written, prefix included, with the innermost open one, so elements must
    // close in reverse order.
    if (*close != '>' || nameStarts_.empty() ||
        std::string_view(p + 2, size_t(q - p - 2)) !=
            std::string_view(names_).substr(nameStarts_.back())) {
        return Scan::Bad;
    }
    pos_ = size_t(close + 1 - buffer_.data());
    endElement();
    return Scan::Done;
}

// Ends the innermost open element: its event, then its name and namespaces are dropped.
void XmlParser::endElement() {
    const size_t depth = nameStarts_.size();
    if (skipDepth_ == 0) {
        XmlName name;
        // Has to come before the bindings are dropped, as the prefix may be declared on this very
        // element. The result needs no test because the start tag resolved the same name. The
        // views point into names_, which is cut only after the event.
        resolve(std::string_view(names_).substr(nameStarts_.back()), false, name);
        handler_.endElement(name);
    } else if (skipDepth_ == depth) {
        skipDepth_ = 0;
    }
    names_.resize(nameStarts_.back());
    nameStarts_.pop_back();
    // A prefix no longer declared leaves the table, which so holds only what is open.
    while (!bindings_.empty() && bindings_.back().depth == depth) {
        const auto it = prefixes_.find(bindings_.back().prefix);
        it->second.pop_back();
        if (it->second.empty()) {
            prefixes_.erase(it);
        }
        bindings_.pop_back();
    }
}

// Splits a qualified name and, when resolving, finds the URI of its prefix; false for a
// prefix never declared. An attribute without prefix has no namespace; an element without
// one has the default namespace.
bool XmlParser::resolve(std::string_view qualified, bool attribute, XmlName& name) const {
    const size_t colon = qualified.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
    name.local = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    if (!resolve_) {
        name.ns = prefix;
        return true;
    }
    name.ns = {};
    if (prefix.empty() && attribute) {
        return true;
    }
    if (prefix == "xml") {
        name.ns = kXmlNs;
        return true;
    }
    const auto it = prefixes_.find(prefix);
    if (it != prefixes_.end()) {
        // The last URI is the innermost declaration, which hides outer ones until endElement()
        // removes it.
        name.ns = it->second.back();
        return true;
    }
    // An element without prefix and without a default namespace is valid and keeps an empty ns; an
    // undeclared prefix is an error.
    return prefix.empty();
}

}  // namespace hetong::exchange
