#pragma once

#include <string_view>

class QIODevice;

namespace hetong::exchange {

// An element or attribute name: its namespace and its local name. The namespace is the URI
// when the parser resolves namespaces, else the prefix; empty when the name has none.
struct XmlName {
    std::string_view ns;
    std::string_view local;
};

// The attributes of an element's start, valid during the event only.
class XmlAttributes {
public:
    XmlAttributes(const char** list, char separator) : list_(list), separator_(separator) {}
    // The value of an attribute; nullptr when the element has no such attribute.
    const char* value(std::string_view ns, std::string_view local) const;
    const char* value(std::string_view local) const { return value({}, local); }
    // Calls f(name, value) for each attribute.
    template <typename F>
    void forEach(F f) const {
        for (const char** a = list_; *a; a += 2) {
            f(nameOf(a[0]), a[1]);
        }
    }

private:
    XmlName nameOf(const char* name) const;
    const char** list_;
    char separator_;
};

// The XML layer of the workbook readers: expat, fed from a device in chunks and giving its
// events to a handler. The handler may pause the parser (to give one row at a time) and may
// skip the element just started with everything in it. Texts are UTF-8; the text of one
// element may come in several pieces. A document type declaration is refused: workbook parts
// never have one, and it is where entity tricks live.
class XmlParser {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void startElement(const XmlName& name, const XmlAttributes& attributes) = 0;
        virtual void endElement(const XmlName& name) = 0;
        virtual void characters(std::string_view text) = 0;
    };

    // Resolve: names carry their namespace URI (checked: every prefix must be declared).
    // Prefix: names carry their prefix as written, which is cheaper where only local names
    // matter.
    enum class Namespaces { Resolve, Prefix };

    enum class Result {
        Paused,  // the handler paused; parse() goes on from there
        Ended,   // the document is complete
        Failed,  // not well-formed XML, or the device failed
    };

    XmlParser(QIODevice& device, Handler& handler, Namespaces namespaces);
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Parses until the handler pauses, the document ends or an error is found.
    Result parse();
    // From a handler's event: stops after this event.
    void pause();
    // From a handler's startElement: no events for this element and its content (not even
    // its end).
    void skipElement();

private:
    static void onStart(void* self, const char* name, const char** attributes);
    static void onEnd(void* self, const char* name);
    static void onText(void* self, const char* text, int length);
    static void onDoctype(void* self, const char*, const char*, const char*, int);

    QIODevice& device_;
    Handler& handler_;
    char separator_;
    void* parser_;
    int depth_ = 0;
    int skipDepth_ = 0;  // while skipping: the depth of the skipped element
    bool paused_ = false;
    bool final_ = false;  // the whole document has been given to expat
    bool failed_ = false;
};

}  // namespace hetong::exchange
