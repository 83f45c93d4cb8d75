#pragma once

#include <exception>
#include <string>
#include <vector>

#include <orlix/Element.h>
#include <orlix/ElementStreamEventListener.h>

struct XML_ParserStruct;

namespace orlix {

/// Turns bytes pushed in arbitrary pieces into the events of one XML stream:
/// the root as soon as its start tag is read, each complete child of the
/// root, and the end of the root. Tokenizing is done by expat.
class CORVANE_API ElementStream {
public:
    /// The exceptions of the stream, thrown by value.
    struct exception {
        /// Malformed input: expat's error number and its message for it.
        struct ParserError {
            int code;             ///< expat's XML_Error value
            std::string message;  ///< expat's text for the code
        };
        /// parseAtOnce met the end of the text before the root's end tag.
        struct IncompleteParse {};
    };

    /// listener is not owned and must outlive the stream.
    explicit ElementStream(ElementStreamEventListener* listener);
    ElementStream(const ElementStream&) = delete;
    ElementStream& operator=(const ElementStream&) = delete;
    /// Deletes the partly read elements; calls no listener.
    virtual ~ElementStream();

    /// Makes the stream ready for a new document, discarding any partly read
    /// element. Called from inside a listener, it takes effect when the
    /// running push returns, and the rest of that push's bytes are dropped.
    void reset();

    /// Feeds len bytes; every listener call they cause happens before push
    /// returns. Throws exception::ParserError on malformed input, and again on
    /// every later push until reset(). An exception thrown by the listener
    /// leaves push as it is; the bytes after it are parsed by the next push.
    void push(const char* data, long len);

    /// Parses one whole document and returns a new root holding every child
    /// element and text directly inside the root; the caller owns it. Throws
    /// exception::IncompleteParse when the root's end tag is missing and
    /// passes exception::ParserError on.
    static Element* parseAtOnce(const char* text);

private:
    struct Callbacks;
    friend struct Callbacks;

    void createParser();
    void discardState();
    void feed(const char* data, long len);
    void parse(const char* data, int len, bool resuming);
    bool ignoringCallbacks() const { return listenerFailure || resetPending; }
    void failFromListener();

    XML_ParserStruct* parser = nullptr;
    bool parserCreated = false;
    std::vector<Element*> elementStack;
    bool documentStarted = false;
    bool documentEnded = false;
    ElementStreamEventListener* listener;

    // What a listener threw; kept until expat has returned to push.
    std::exception_ptr listenerFailure;
    // Bytes pushed while the parser was suspended after a listener threw.
    std::string backlog;
    bool suspended = false;
    bool parsing = false;
    bool resetPending = false;
};

}  // namespace orlix
