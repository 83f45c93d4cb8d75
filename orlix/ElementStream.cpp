#include <orlix/ElementStream.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include <expat.h>

namespace orlix {

void ElementStreamEventListener::onCDATA(CDATA* text) { delete text; }

// expat calls into C++ through these. None lets an exception pass back into
// expat: what a listener throws is stored, the parser is suspended, and push
// rethrows once expat has returned. Callbacks that expat still makes after
// the suspension, or after a reset from a listener, are ignored.
struct ElementStream::Callbacks {
    static void XMLCALL start(void* userData, const XML_Char* name, const XML_Char** attribs) {
        auto* stream = static_cast<ElementStream*>(userData);
        if (stream->ignoringCallbacks()) return;
        try {
            if (!stream->documentStarted) {
                auto* root = new Element(name, attribs);
                stream->documentStarted = true;
                stream->listener->onDocumentStart(root);
            } else if (stream->elementStack.empty()) {
                stream->elementStack.push_back(new Element(name, attribs));
            } else {
                stream->elementStack.push_back(stream->elementStack.back()->addElement(name, attribs));
            }
        } catch (...) {
            stream->failFromListener();
        }
    }

    static void XMLCALL end(void* userData, const XML_Char*) {
        auto* stream = static_cast<ElementStream*>(userData);
        if (stream->ignoringCallbacks()) return;
        try {
            if (stream->elementStack.empty()) {
                stream->listener->onDocumentEnd();
                stream->documentEnded = true;
            } else if (stream->elementStack.size() == 1) {
                // Off the stack before the call: from here on the listener owns it.
                Element* element = stream->elementStack.back();
                stream->elementStack.pop_back();
                stream->listener->onElement(element);
            } else {
                stream->elementStack.pop_back();
            }
        } catch (...) {
            stream->failFromListener();
        }
    }

    // expat has already replaced every reference, so the text is stored as
    // it arrives; a second unescaping pass would change CDATA sections.
    static void XMLCALL text(void* userData, const XML_Char* data, int len) {
        auto* stream = static_cast<ElementStream*>(userData);
        if (stream->ignoringCallbacks()) return;
        try {
            if (!stream->elementStack.empty())
                stream->elementStack.back()->addCDATA(data, len, false);
            else
                stream->listener->onCDATA(new CDATA(data, static_cast<std::size_t>(len), false));
        } catch (...) {
            stream->failFromListener();
        }
    }
};

ElementStream::ElementStream(ElementStreamEventListener* listener) : listener(listener) { reset(); }

ElementStream::~ElementStream() {
    discardState();
    if (parserCreated) XML_ParserFree(parser);
}

void ElementStream::reset() {
    if (parsing) {
        // The running parse still uses the parser: stop it and let push
        // finish the reset once expat has returned.
        resetPending = true;
        XML_StopParser(parser, XML_FALSE);
        return;
    }
    discardState();
    createParser();
}

void ElementStream::discardState() {
    documentStarted = false;
    documentEnded = false;
    if (!elementStack.empty()) delete elementStack.front();  // the others are its descendants
    elementStack.clear();
    backlog.clear();
    suspended = false;
    listenerFailure = nullptr;
}

void ElementStream::createParser() {
    if (parserCreated) {
        XML_ParserFree(parser);
        parserCreated = false;
    }
    parser = XML_ParserCreate(nullptr);
    if (!parser) throw std::bad_alloc();
    parserCreated = true;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &Callbacks::start, &Callbacks::end);
    XML_SetCharacterDataHandler(parser, &Callbacks::text);
}

void ElementStream::failFromListener() {
    listenerFailure = std::current_exception();
    XML_StopParser(parser, XML_TRUE);
}

void ElementStream::push(const char* data, long len) {
    if (len <= 0) return;
    if (!suspended) {
        feed(data, len);
        return;
    }
    // A listener threw during an earlier push: expat still holds the rest of
    // those bytes, and the new ones wait behind them.
    backlog.append(data, static_cast<std::size_t>(len));
    parse(nullptr, 0, true);
    std::string pending;
    pending.swap(backlog);
    feed(pending.data(), static_cast<long>(pending.size()));
}

// Hands the bytes to expat in pieces it can take; what is left when a
// listener suspends the parser goes to the backlog for the next push.
void ElementStream::feed(const char* data, long len) {
    while (len > 0) {
        int piece = static_cast<int>(std::min<long>(len, INT_MAX));
        try {
            parse(data, piece, false);
        } catch (...) {
            if (suspended) backlog.assign(data + piece, static_cast<std::size_t>(len - piece));
            throw;
        }
        data += piece;
        len -= piece;
    }
}

void ElementStream::parse(const char* data, int len, bool resuming) {
    parsing = true;
    XML_Status status = resuming ? XML_ResumeParser(parser) : XML_Parse(parser, data, len, 0);
    parsing = false;
    suspended = status == XML_STATUS_SUSPENDED;

    std::exception_ptr failure = listenerFailure;
    listenerFailure = nullptr;
    if (resetPending) {
        resetPending = false;
        discardState();
        createParser();
        if (failure) std::rethrow_exception(failure);
        return;
    }
    if (failure) std::rethrow_exception(failure);
    if (status == XML_STATUS_ERROR) {
        backlog.clear();
        XML_Error code = XML_GetErrorCode(parser);
        throw exception::ParserError{static_cast<int>(code), XML_ErrorString(code)};
    }
}

namespace {

// Collects a whole document under its root for parseAtOnce.
class AtOnceListener : public ElementStreamEventListener {
public:
    AtOnceListener() : stream(this) {}
    // Deletes whatever was not handed out, also a finished document that
    // failed afterwards (content after the root's end tag).
    ~AtOnceListener() override { delete root; }

    void onDocumentStart(Element* element) override { root = element; }
    void onElement(Element* element) override { root->appendChild(element); }
    void onCDATA(CDATA* text) override { root->appendChild(text); }
    void onDocumentEnd() override { finished = true; }

    bool finished = false;
    Element* root = nullptr;
    ElementStream stream;
};

}  // namespace

Element* ElementStream::parseAtOnce(const char* text) {
    AtOnceListener collector;
    collector.stream.push(text, static_cast<long>(std::strlen(text)));
    if (!collector.finished) throw exception::IncompleteParse();
    Element* root = collector.root;
    collector.root = nullptr;
    return root;
}

}  // namespace orlix
