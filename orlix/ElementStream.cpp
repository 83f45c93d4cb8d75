#include <orlix/ElementStream.h>

#include <algorithm>
#include <climits>
#include <cctype>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>

#include <expat.h>

#include <orlix/detail/UnfinishedToken.h>

// expat 2.6, and the security updates of older releases that carry its fix,
// hold back the bytes that follow an unfinished token until there are twice
// as many as before, also bytes that finish a stanza, which would then wait
// for the next push. The stream holds bytes back itself, only those that
// cannot finish the token, and turns expat's own deferral off where expat has
// it. Weak, so that the library still loads with an expat that lacks it.
extern "C" XML_Bool XML_SetReparseDeferralEnabled(XML_Parser parser, XML_Bool enabled);
#pragma weak XML_SetReparseDeferralEnabled

namespace orlix {

void ElementStreamEventListener::onCDATA(CDATA* text) { delete text; }

namespace {

// The most bytes handed to expat in one call while nothing is held back: a
// stanza that crosses a limit is caught within this many bytes of input, and
// the cost of the call itself is lost in the parsing.
constexpr std::size_t pieceSize = std::size_t{64} * 1024;
// expat takes the length of a piece as an int.
constexpr std::size_t largestPiece = INT_MAX / 2;
// expat keeps every element and attribute name it reads until the document
// ends, so a stream of stanzas of new names would grow without bound. Once
// it has read this many, the stream starts expat afresh between stanzas.
constexpr std::size_t namesPerParser = 65536;

using ParserError = ElementStream::exception::ParserError;

}  // namespace

// Byte positions count from the start of the document the current parser
// reads, as expat's own do.
struct ElementStream::Input {
    // Bytes pushed and not handed to expat yet, oldest first, from queueFront
    // on: bytes held back, bytes pushed from inside a listener call, and what
    // a listener exception left of a push.
    std::string queue;
    std::size_t queueFront = 0;

    // The parser was stopped: what expat still reports is not read.
    bool stopped = false;
    // A listener threw: expat holds the rest of the bytes it was given.
    bool suspended = false;
    // reset() was called during the running push.
    bool resetPending = false;
    // What expat still reported, within the same token, after a listener
    // threw: the end of an empty element (where its end tag ends), or the
    // rest of a text that expat converted from another encoding and hands
    // over in pieces. It is delivered, in order, when the stream resumes.
    struct Deferred {
        long long end = -1;  // -1 for text
        std::string text;
    };
    std::deque<Deferred> deferred;
    // The error the stream broke with; set until reset(), and pushes are
    // dropped meanwhile.
    std::optional<ParserError> failure;

    long long handed = 0;
    // Where the current parser's first byte would stand in the document: a
    // parser started afresh reads a copy of the root's start tag first.
    long long base = 0;
    std::size_t namesRead = 0;
    std::string rootName;
    // Whether a new parser reads the rest of the document as the old one
    // would: the text is UTF-8 and has no document type.
    bool renewable = true;
    // The copy of the root's start tag is being read.
    bool priming = false;
    // Where the child of the root being read began or, between children,
    // where the last event ended.
    long long unitStart = 0;
    // The document has a document type, so entity references can be
    // replaced by text and elements, and attributes can get defaults: then
    // what that child holds beyond its own bytes of input is counted too.
    bool doctype = false;
    long long expanded = 0;
    // The text expat reported for the markup at textEvent: more than that
    // markup's bytes is the replacement text of an entity reference.
    long long textEvent = -1;
    long long textLength = 0;
    // The first byte of the token expat has not finished (handed when there
    // is none), and how far `token` has read it.
    long long tokenStart = 0;
    long long scannedTo = 0;
    detail::UnfinishedToken token;

    std::size_t queued() const { return queue.size() - queueFront; }
    // A queue that held a long run of bytes gives its memory back.
    void clearQueue() {
        if (queue.capacity() > pieceSize)
            std::string().swap(queue);
        else
            queue.clear();
        queueFront = 0;
    }
};

// The push being parsed. It lives on push's stack, so what must outlast a
// listener call that destroys the stream lives here.
struct ElementStream::Frame {
    Frame(ElementStream& owner, const char* bytes, std::size_t len) : stream(owner), data(bytes), left(len) {
        stream.frame = this;
    }
    ~Frame() {
        if (!destroyed)
            stream.frame = nullptr;
        else if (orphan)
            XML_ParserFree(orphan);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Whether a listener call destroyed the stream; what the listener threw
    // after that leaves the push all the same.
    bool gone() const {
        if (destroyed && listenerFailure) std::rethrow_exception(listenerFailure);
        return destroyed;
    }

    ElementStream& stream;
    // The pushed bytes that are neither handed to expat nor queued.
    const char* data;
    std::size_t left;
    bool destroyed = false;
    // The parser of a stream destroyed while expat was running on it.
    XML_Parser orphan = nullptr;
    // What a listener threw; kept until expat has returned.
    std::exception_ptr listenerFailure;
};

// expat calls into C++ through these. None lets an exception pass back into
// expat: what a listener throws is stored, the parser is suspended, and push
// rethrows once expat has returned. Callbacks that expat still makes after
// the parser was stopped are ignored, except those that finish the token it
// is in (the end of an empty element, which expat reports right after its
// start, and the rest of a converted text): they wait for the resumption.
// A listener may destroy the stream, so nothing touches it after such a call.
struct ElementStream::Callbacks {
    template <typename Step>
    static void guarded(void* userData, Step step) {
        auto* stream = static_cast<ElementStream*>(userData);
        if (!stream || stream->input->stopped || stream->input->priming) return;
        Frame* running = stream->frame;
        try {
            step(*stream);
        } catch (...) {
            running->listenerFailure = std::current_exception();
            if (!running->destroyed) stream->stop(true);
        }
    }

    static void XMLCALL start(void* userData, const XML_Char* name, const XML_Char** attribs) {
        guarded(
            userData, [&](ElementStream& stream) { stream.startElement(name, attribs); });
    }

    static void XMLCALL end(void* userData, const XML_Char*) {
        auto* stream = static_cast<ElementStream*>(userData);
        if (stream && stream->suspending()) stream->input->deferred.push_back({stream->eventEnd(), {}});
        guarded(userData, [](ElementStream& target) { target.endElement(-1); });
    }

    static void XMLCALL text(void* userData, const XML_Char* data, int len) {
        auto* stream = static_cast<ElementStream*>(userData);
        if (stream && stream->suspending()) {
            auto& deferred = stream->input->deferred;
            if (deferred.empty() || deferred.back().end >= 0) deferred.emplace_back();
            deferred.back().text.append(data, static_cast<std::size_t>(len));
        }
        guarded(userData, [&](ElementStream& target) { target.characterData(data, len); });
    }

    // Everything without an event of its own: comments, processing
    // instructions, the declarations of the prolog. Only counted.
    static void XMLCALL other(void* userData, const XML_Char*, int) {
        guarded(
            userData, [](ElementStream& stream) { stream.otherMarkup(); });
    }

    static void XMLCALL doctype(void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        guarded(
            userData, [](ElementStream& stream) { stream.input->doctype = true; });
    }

    // Counted like other markup; an encoding other than UTF-8 is noted.
    static void XMLCALL declaration(void* userData, const XML_Char*, const XML_Char* encoding, int) {
        guarded(
            userData,
            [encoding](ElementStream& stream) {
                if (encoding && !isUtf8(encoding)) stream.input->renewable = false;
                stream.otherMarkup();
            });
    }

    static bool isUtf8(const char* name) {
        const char* utf8 = "utf-8";
        for (; *name && *utf8; ++name, ++utf8)
            if (std::tolower(static_cast<unsigned char>(*name)) != *utf8) return false;
        return !*name && !*utf8;
    }
};

ElementStream::ElementStream(ElementStreamEventListener* eventListener)
    : listener(eventListener), input(std::make_unique<Input>()) {
    reset();
}

ElementStream::~ElementStream() {
    discardTree();
    if (frame) {
        frame->destroyed = true;
        if (parserCreated) {
            // expat may still be running on the parser: it reports nothing
            // more and is freed once the push is back from expat.
            XML_StopParser(parser, XML_FALSE);
            XML_SetUserData(parser, nullptr);
            frame->orphan = parser;
        }
        return;
    }
    if (parserCreated) XML_ParserFree(parser);
}

void ElementStream::reset() {
    input->clearQueue();
    if (frame) {
        // The running parse still uses the parser: stop it and let the push
        // start the new document once expat has returned.
        input->resetPending = true;
        frame->left = 0;
        if (parserCreated) stop(false);
        return;
    }
    discardState();
    createParser();
}

void ElementStream::discardTree() {
    if (!elementStack.empty()) delete elementStack.front();  // the others are its descendants
    elementStack.clear();
    nodes = 0;
}

void ElementStream::discardState() {
    documentStarted = false;
    documentEnded = false;
    discardTree();
    Input& in = *input;
    in.stopped = false;
    in.suspended = false;
    in.resetPending = false;
    in.doctype = false;
    in.deferred.clear();
    in.failure.reset();
    in.handed = in.unitStart = in.expanded = in.tokenStart = in.scannedTo = in.textLength = in.base = 0;
    in.namesRead = 0;
    in.rootName.clear();
    in.renewable = true;
    in.priming = false;
    in.textEvent = -1;
    in.token.forget();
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
    // The expanding variant leaves entity references to be replaced as before.
    XML_SetDefaultHandlerExpand(parser, &Callbacks::other);
    XML_SetStartDoctypeDeclHandler(parser, &Callbacks::doctype);
    XML_SetXmlDeclHandler(parser, &Callbacks::declaration);
    if (XML_SetReparseDeferralEnabled) XML_SetReparseDeferralEnabled(parser, XML_FALSE);
}

// Listener events.

inline long long ElementStream::position() const {
    const long long index = XML_GetCurrentByteIndex(parser);
    return index < 0 ? -1 : index + input->base;
}

inline long long ElementStream::eventEnd() const { return position() + XML_GetCurrentByteCount(parser); }

inline bool ElementStream::fits(long long end) const {
    const Input& in = *input;
    return !maxElementSize || end - in.unitStart + in.expanded <= static_cast<long long>(maxElementSize);
}

// Inside an element the size is checked at its end and after every parse
// call, so one stanza holds at most a piece more than the limit; only what
// a document type lets grow without its bytes of input is checked at once.
void ElementStream::startElement(const char* name, const char** attribs) {
    Input& in = *input;
    if (!documentStarted) {
        const long long end = eventEnd();
        if (!withinSize(end)) return;
        auto* root = new Element(name, attribs);
        documentStarted = true;
        in.rootName = name;
        in.unitStart = end;
        listener->onDocumentStart(root);
        return;
    }
    if (maxDepth && elementStack.size() >= maxDepth) {
        stopWith({ParserError::ElementTooDeep,
                  "element deeper than the maximum depth of " + std::to_string(maxDepth) + " levels"});
        return;
    }
    if (in.doctype) {
        // A tag from an entity's text, or with attribute values longer than
        // the tag, holds more than its bytes of input.
        long long described = static_cast<long long>(std::strlen(name)) + 2;
        for (const char** attrib = attribs; *attrib; ++attrib)
            described += static_cast<long long>(std::strlen(*attrib));
        in.expanded += std::max(0LL, described - XML_GetCurrentByteCount(parser));
        if (!withinSize(eventEnd())) return;
    }
    std::size_t added = 1;
    for (const char** attrib = attribs; *attrib; attrib += 2) ++added;
    in.namesRead += added;
    if (!withinNodes(added)) return;
    elementStack.push_back(elementStack.empty() ? new Element(name, attribs)
                                                : elementStack.back()->addElement(name, attribs));
}

// resumedAt: where an end tag that waited for the resumption ends, or -1.
void ElementStream::endElement(long long resumedAt) {
    if (elementStack.size() > 1) {
        elementStack.pop_back();
        return;
    }
    const long long end = resumedAt >= 0 ? resumedAt : eventEnd();
    if (resumedAt < 0 && !withinSize(end)) return;
    if (elementStack.empty()) {
        documentEnded = true;
        listener->onDocumentEnd();
        return;
    }
    // Off the stack before the call: from here on the listener owns it.
    Element* element = elementStack.back();
    elementStack.pop_back();
    nodes = 0;
    input->unitStart = end;
    input->expanded = 0;
    listener->onElement(element);
}

// expat has already replaced every reference, so the text is stored as it
// arrives; a second unescaping pass would change CDATA sections.
void ElementStream::characterData(const char* data, int len) {
    Input& in = *input;
    if (elementStack.empty()) {
        in.unitStart = std::max(in.unitStart, eventEnd());
        listener->onCDATA(new CDATA(data, static_cast<std::size_t>(len), false));
        return;
    }
    if (in.doctype) {
        const long long event = position();
        const long long markup = XML_GetCurrentByteCount(parser);
        if (event != in.textEvent) {
            in.textEvent = event;
            in.textLength = 0;
        }
        const long long excess = std::max(0LL, in.textLength - markup);
        in.textLength += len;
        in.expanded += std::max(0LL, in.textLength - markup) - excess;
        if (!withinSize(event + markup)) return;
    }
    Element& parent = *elementStack.back();
    // Text joins a text node that ends the element; otherwise it is a new node.
    const bool newNode = parent.empty() || (*std::prev(parent.end()))->getType() != Node::ntCDATA;
    if (newNode && !withinNodes(1)) return;
    parent.addCDATA(data, len, false);
}

void ElementStream::otherMarkup() {
    const long long end = eventEnd();
    if (!withinSize(end)) return;
    if (documentStarted && elementStack.empty()) input->unitStart = end;
}

bool ElementStream::suspending() const {
    return input->stopped && frame->listenerFailure && !input->resetPending && !input->failure;
}

void ElementStream::stop(bool resumable) {
    input->stopped = true;
    XML_StopParser(parser, resumable ? XML_TRUE : XML_FALSE);
}

// Limits.

ParserError ElementStream::sizeError() const {
    return {ParserError::ElementTooLarge,
            "element larger than the maximum element size of " + std::to_string(maxElementSize) + " bytes"};
}

bool ElementStream::withinSize(long long end) {
    if (fits(end)) return true;
    stopWith(sizeError());
    return false;
}

bool ElementStream::tooManyNodes() {
    stopWith({ParserError::ElementTooManyNodes,
              "element of more than the maximum of " + std::to_string(maxNodes) + " nodes"});
    return false;
}

// Inside a callback: the tree goes at once, the rest once expat has returned.
void ElementStream::stopWith(const ParserError& error) {
    input->failure = error;
    discardTree();
    stop(false);
}

void ElementStream::fail(const ParserError& error) {
    discardTree();
    if (parserCreated) {
        XML_ParserFree(parser);
        parserCreated = false;
        parser = nullptr;
    }
    Input& in = *input;
    in.clearQueue();
    in.suspended = false;
    in.deferred.clear();
    in.failure = error;
    frame->left = 0;
    throw error;
}

// Pushing.

void ElementStream::push(const char* data, long len) {
    const std::size_t count = len > 0 ? static_cast<std::size_t>(len) : 0;
    Input& in = *input;
    if (frame) {
        // From inside a listener call: the running push parses these bytes
        // once it has parsed those pushed before them.
        if (count > 0) in.queue.append(data, count);
        return;
    }
    // A broken stream was reported when it broke; what follows is not read.
    if (in.failure || (count == 0 && !in.suspended)) return;

    Frame running(*this, data, count);
    if (in.queued() > 0 && count > 0) {
        // Bytes held back come first; the new ones join them.
        in.queue.append(data, count);
        running.left = 0;
    }
    try {
        run(running);
    } catch (...) {
        if (!running.destroyed) {
            if (in.resetPending) {
                discardState();
                createParser();
            } else {
                keepRest(running);
            }
        }
        throw;
    }
    if (!running.destroyed) keepRest(running);
}

// The pushed bytes not handed over go before those queued meanwhile.
void ElementStream::keepRest(Frame& running) {
    if (running.left == 0) return;
    Input& in = *input;
    in.queue.insert(in.queueFront, running.data, running.left);
    running.left = 0;
}

void ElementStream::run(Frame& running) {
    for (;;) {
        Input& in = *input;
        if (in.resetPending) {
            discardState();
            createParser();
        }
        if (in.suspended) {
            if (!resume(running)) return;
            continue;
        }
        if (in.queueFront == in.queue.size()) {
            in.clearQueue();
        } else if (in.queueFront >= pieceSize && 2 * in.queueFront >= in.queue.size()) {
            in.queue.erase(0, in.queueFront);
            in.queueFront = 0;
        }

        const bool fromQueue = running.left == 0;
        const char* bytes = fromQueue ? in.queue.data() + in.queueFront : running.data;
        const std::size_t available = fromQueue ? in.queued() : running.left;
        if (available == 0) return;
        if (mayRenewParser()) renewParser();
        const std::size_t count = amountToHand(bytes, available);
        if (count == 0) {
            // Held back; bytes queued meanwhile come after them and may finish the token.
            if (fromQueue || in.queued() == 0) return;
            keepRest(running);
            continue;
        }
        if (!handOver(running, bytes, count, fromQueue)) return;
    }
}

// How many of the next bytes to give expat now: all of them, unless they
// can neither finish the token expat holds unfinished nor break it; those
// wait until they are as many as expat holds of the token, so that expat
// reads each token a bounded number of times however it is split.
std::size_t ElementStream::amountToHand(const char* bytes, std::size_t available) {
    Input& in = *input;
    const long long unfinished = in.handed - in.tokenStart;
    if (unfinished == 0 || !in.token.known()) return std::min(available, pieceSize);

    // Scan on where the last call stopped, up to one byte past the room left
    // in the element, which the bytes would cross.
    std::size_t scanned = static_cast<std::size_t>(in.scannedTo - in.handed);
    std::size_t end = available;
    long long room = 0;
    if (maxElementSize) {
        room = static_cast<long long>(maxElementSize) - (in.handed - in.unitStart + in.expanded);
        if (room < 0) fail(sizeError());
        end = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(available), room + 1));
    }
    if (scanned < end) scanned += in.token.scan(bytes + scanned, end - scanned);
    in.scannedTo = in.handed + static_cast<long long>(scanned);
    if (!in.token.known()) return std::min(available, std::max(scanned + 1, pieceSize));
    if (maxElementSize && static_cast<long long>(scanned) > room) fail(sizeError());
    return static_cast<long long>(available) >= unfinished ? std::min(available, largestPiece) : 0;
}

bool ElementStream::handOver(Frame& running, const char* bytes, std::size_t count, bool fromQueue) {
    Input& in = *input;
    void* buffer = XML_GetBuffer(parser, static_cast<int>(count));
    if (!buffer) throw std::bad_alloc();
    std::memcpy(buffer, bytes, count);
    const long long chunkStart = in.handed;
    const std::size_t queueOffset = in.queueFront;
    // UTF-16 shows in the first two bytes; a new parser would take it for UTF-8.
    for (std::size_t i = 0; chunkStart + static_cast<long long>(i) < 2 && i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0 || c == 0xFE || c == 0xFF) in.renewable = false;
    }
    if (fromQueue) {
        in.queueFront += count;
    } else {
        running.data += count;
        running.left -= count;
    }
    in.handed += static_cast<long long>(count);

    const XML_Status status = XML_ParseBuffer(parser, static_cast<int>(count), XML_FALSE);
    if (running.gone()) return false;
    if (!settle(running, status)) return true;
    // Bytes queued by a listener may have moved the queue, not its content.
    followToken(fromQueue ? in.queue.data() + queueOffset : bytes, chunkStart, count);
    if (!fits(in.handed)) fail(sizeError());
    return true;
}

// Goes on where a listener exception stopped: what expat reported after it
// first, then the bytes expat still holds. Each deferred event leaves the
// queue before it is delivered, so a listener that throws again is not given
// it twice.
bool ElementStream::resume(Frame& running) {
    Input& in = *input;
    while (!in.deferred.empty()) {
        Input::Deferred next = std::move(in.deferred.front());
        in.deferred.pop_front();
        if (next.end >= 0)
            endElement(next.end);
        else
            characterData(next.text.data(), static_cast<int>(next.text.size()));
        if (running.destroyed) return false;
        if (in.resetPending) return true;
    }
    in.suspended = false;
    in.stopped = false;
    const XML_Status status = XML_ResumeParser(parser);
    if (running.gone()) return false;
    if (!settle(running, status)) return true;
    followToken(nullptr, in.handed, 0);
    if (!fits(in.handed)) fail(sizeError());
    return true;
}

// What a parse call left: false when the stream starts over, an exception
// for a listener's or a parser error.
bool ElementStream::settle(Frame& running, int status) {
    Input& in = *input;
    if (running.listenerFailure) {
        if (!in.resetPending) in.suspended = status == XML_STATUS_SUSPENDED;
        std::rethrow_exception(running.listenerFailure);
    }
    if (in.resetPending) return false;
    if (in.failure) fail(*in.failure);
    if (status == XML_STATUS_ERROR) {
        XML_Error code = XML_GetErrorCode(parser);
        fail({static_cast<int>(code), XML_ErrorString(code)});
    }
    return true;
}

// Between stanzas, with nothing unfinished in expat, once it has read many
// names.
bool ElementStream::mayRenewParser() const {
    const Input& in = *input;
    return in.namesRead >= namesPerParser && documentStarted && !documentEnded && elementStack.empty() &&
           in.renewable && !in.doctype && !in.stopped && !in.suspended && in.deferred.empty() && !in.failure &&
           in.tokenStart == in.handed;
}

// A new parser, brought to where the old one stood by a copy of the root's
// start tag (which reports nothing), reads on from the next byte.
void ElementStream::renewParser() {
    Input& in = *input;
    createParser();
    const std::string opening = "<" + in.rootName + ">";
    in.priming = true;
    const XML_Status status = XML_Parse(parser, opening.data(), static_cast<int>(opening.size()), XML_FALSE);
    in.priming = false;
    if (status != XML_STATUS_OK) throw std::bad_alloc();  // a name expat read before is well-formed
    in.base = in.handed - static_cast<long long>(opening.size());
    in.namesRead = 0;
}

// After a parse call expat's position is the first byte of the token it has
// not finished. A token that began in the bytes just handed over is read
// from its start; one that began earlier and goes on has been read already.
void ElementStream::followToken(const char* chunk, long long chunkStart, std::size_t count) {
    Input& in = *input;
    const long long start = position();
    const bool same = start == in.tokenStart && start < chunkStart;
    if (start < 0 || start > in.handed) {
        in.tokenStart = in.scannedTo = in.handed;
        in.token.forget();
        return;
    }
    if (same) return;
    in.tokenStart = start;
    in.scannedTo = in.handed;
    if (start == in.handed) return;
    if (!chunk || start < chunkStart) {
        in.token.forget();
        return;
    }
    const auto offset = static_cast<std::size_t>(start - chunkStart);
    in.token.restart(!documentStarted);
    in.token.scan(chunk + offset, count - offset);
}

namespace {

// Collects a whole document under its root for parseAtOnce.
class AtOnceListener : public ElementStreamEventListener {
public:
    AtOnceListener() : stream(this) {
        stream.setMaxElementSize(0);
        stream.setMaxDepth(0);
    }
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
