#include "exchange/XmlParser.h"

#include <expat.h>

#include <QIODevice>
#include <cstring>
#include <new>

namespace hetong::exchange {

namespace {

// Between namespace URI and local name in the names of a resolving parser; expat refuses a
// URI that holds it.
constexpr char kUriSeparator = '\x01';
constexpr int kChunk = 65536;

XmlName split(const char* name, char separator) {
    const char* at = std::strchr(name, separator);
    if (!at) {
        return {std::string_view(), std::string_view(name)};
    }
    return {std::string_view(name, size_t(at - name)), std::string_view(at + 1)};
}

XML_Parser parserOf(void* p) {
    return static_cast<XML_Parser>(p);
}

}  // namespace

XmlName XmlAttributes::nameOf(const char* name) const {
    return split(name, separator_);
}

const char* XmlAttributes::value(std::string_view ns, std::string_view local) const {
    for (const char** a = list_; *a; a += 2) {
        const XmlName name = nameOf(a[0]);
        if (name.local == local && name.ns == ns) {
            return a[1];
        }
    }
    return nullptr;
}

XmlParser::XmlParser(QIODevice& device, Handler& handler, Namespaces namespaces)
    : device_(device),
      handler_(handler),
      separator_(namespaces == Namespaces::Resolve ? kUriSeparator : ':'),
      parser_(namespaces == Namespaces::Resolve ? XML_ParserCreateNS(nullptr, kUriSeparator)
                                                : XML_ParserCreate(nullptr)) {
    if (!parser_) {
        throw std::bad_alloc();
    }
    XML_Parser p = parserOf(parser_);
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    XML_SetStartDoctypeDeclHandler(p, onDoctype);
}

XmlParser::~XmlParser() {
    XML_ParserFree(parserOf(parser_));
}

XmlParser::Result XmlParser::parse() {
    XML_Parser p = parserOf(parser_);
    if (failed_) {
        return Result::Failed;
    }
    XML_Status status = XML_STATUS_OK;
    if (paused_) {
        paused_ = false;
        status = XML_ResumeParser(p);
    }
    while (status == XML_STATUS_OK && !final_) {
        void* buffer = XML_GetBuffer(p, kChunk);
        if (!buffer) {
            failed_ = true;
            return Result::Failed;
        }
        const qint64 n = device_.read(static_cast<char*>(buffer), kChunk);
        if (n < 0) {
            failed_ = true;
            return Result::Failed;
        }
        final_ = n == 0;
        status = XML_ParseBuffer(p, int(n), final_);
    }
    if (status == XML_STATUS_SUSPENDED) {
        paused_ = true;
        return Result::Paused;
    }
    if (status == XML_STATUS_ERROR) {
        failed_ = true;
        return Result::Failed;
    }
    return Result::Ended;
}

void XmlParser::pause() {
    XML_ParsingStatus status;
    XML_GetParsingStatus(parserOf(parser_), &status);
    if (status.parsing == XML_PARSING) {
        XML_StopParser(parserOf(parser_), XML_TRUE);
    }
}

void XmlParser::skipElement() {
    if (skipDepth_ == 0) {
        skipDepth_ = depth_;
    }
}

void XmlParser::onStart(void* self, const char* name, const char** attributes) {
    auto* x = static_cast<XmlParser*>(self);
    ++x->depth_;
    if (x->skipDepth_ == 0) {
        x->handler_.startElement(split(name, x->separator_),
                                 XmlAttributes(attributes, x->separator_));
    }
}

void XmlParser::onEnd(void* self, const char* name) {
    auto* x = static_cast<XmlParser*>(self);
    const int depth = x->depth_--;
    if (x->skipDepth_ == 0) {
        x->handler_.endElement(split(name, x->separator_));
    } else if (x->skipDepth_ == depth) {
        x->skipDepth_ = 0;
    }
}

void XmlParser::onText(void* self, const char* text, int length) {
    auto* x = static_cast<XmlParser*>(self);
    if (x->skipDepth_ == 0) {
        x->handler_.characters(std::string_view(text, size_t(length)));
    }
}

void XmlParser::onDoctype(void* self, const char*, const char*, const char*, int) {
    // Stopping for good: expat reports it as an error.
    XML_StopParser(parserOf(static_cast<XmlParser*>(self)->parser_), XML_FALSE);
}

}  // namespace hetong::exchange
