#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class QIODevice;

namespace hetong::exchange {

// An element or attribute name: its namespace and its local name. The namespace is the URI
// when the parser resolves namespaces, else the prefix; empty when the name has none.
struct XmlName {
    std::string_view ns;
    std::string_view local;
};

// One attribute of an element's start; the value is UTF-8 with its references resolved.
struct XmlAttribute {
    XmlName name;
    const char* value;
};

// The attributes of an element's start, valid during the event only.
class XmlAttributes {
public:
    XmlAttributes(const XmlAttribute* list, size_t count) : list_(list), count_(count) {}
    // The value of an attribute; nullptr when the element has no such attribute.
    const char* value(std::string_view ns, std::string_view local) const;
    const char* value(std::string_view local) const { return value({}, local); }
    // Calls f(name, value) for each attribute.
    template <typename F>
    void forEach(F f) const {
        for (size_t i = 0; i < count_; ++i) {
            f(list_[i].name, list_[i].value);
        }
    }

private:
    const XmlAttribute* list_;
    size_t count_;
};

// The XML layer of the workbook readers: a scanner for the part of XML that workbook parts
// use, fed from a device in chunks and giving its events to a handler. It checks what makes
// a document well-formed where reading depends on it (tags nested and closed, attributes
// quoted, references known, one root, namespace prefixes declared) and refuses a document
// type declaration, where entity tricks live and which no workbook part has. Input is UTF-8
// (or ASCII): bytes that are no UTF-8, and NUL, are refused. Texts are given in UTF-8 with
// references resolved and line ends as LF, the text of one element maybe in several pieces. The
// handler may pause the parser (to give one row at a time) and may skip the element just started
// with everything in it.
class XmlParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void startElement(const XmlName& name, const XmlAttributes& attributes) = 0;
        virtual void endElement(const XmlName& name) = 0;
        virtual void characters(std::string_view text) = 0;
    };

    // Resolve: names carry their namespace URI, and namespace declarations are not given
    // as attributes. Prefix: names carry their prefix as written, which is enough where only
    // local names matter.
    enum class Namespaces { Resolve, Prefix };

    enum class Result {
        Paused,  // the handler paused; parse() goes on from there
        Ended,   // the document is complete
        Failed,  // not well-formed, too large a tag or text, or the device failed
    };

    XmlParser(QIODevice& device, Handler& handler, Namespaces namespaces);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Parses until the handler pauses, the document ends or an error is found.
    Result parse();
    // From a handler's event: stops after this event.
    void pause() { paused_ = true; }
    // From a handler's startElement: no events for this element and its content (not even
    // its end).
    void skipElement();

private:
    enum class Scan { Done, More, Bad };
    // Prefixes are looked up by hash: a document with many declarations costs no more per
    // name. Each prefix has the URIs of its open declarations, the innermost last.
    struct PrefixHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using Uris = std::vector<std::string>;
    struct Binding {
        std::string prefix;
        size_t depth;
    };
    struct RawAttribute {
        std::string_view name;
        size_t value;  // offset in values_
    };

    bool fill();
    bool checkEncoding();
    Scan scan();
    Scan scanText(const char* p, const char* e);
    Scan scanStartTag(const char* p, const char* e);
    Scan scanEndTag(const char* p, const char* e);
    Scan scanDeclaration(std::string_view content);
    bool resolve(std::string_view qualified, bool attribute, XmlName& name) const;
    void characters(std::string_view raw);
    void endElement();

    QIODevice& device_;
    Handler& handler_;
    bool resolve_;
    std::string buffer_;
    size_t pos_ = 0;      // scanned up to here
    size_t end_ = 0;      // read up to here
    size_t checked_ = 0;  // checked as UTF-8 up to here
    bool eof_ = false;
    bool started_ = false;  // past a byte order mark
    bool rootSeen_ = false;
    // The open elements' qualified names, one after the other.
    std::string names_;
    std::vector<size_t> nameStarts_;
    std::unordered_map<std::string, Uris, PrefixHash, std::equal_to<>> prefixes_;
    std::vector<Binding> bindings_;  // the open declarations, in document order
    std::vector<RawAttribute> raw_;
    std::vector<XmlAttribute> attributes_;
    std::string values_;  // attribute values, each ended by a NUL
    std::string text_;
    size_t skipDepth_ = 0;  // while skipping: the depth of the skipped element
    bool paused_ = false;
    bool pendingEnd_ = false;  // an empty element whose start paused: its end comes next
    bool failed_ = false;
    bool ended_ = false;
};

}  // namespace hetong::exchange
