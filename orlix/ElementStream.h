#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <orlix/Element.h>
#include <orlix/ElementStreamEventListener.h>

struct XML_ParserStruct;

namespace orlix {

/// Turns bytes pushed in arbitrary pieces into the events of one XML stream:
/// the root as soon as its start tag is read, each complete child of the
/// root, and the end of the root. Tokenizing is done by expat.
///
/// Limits. A child of the root (a stanza) may take at most
/// getMaxElementSize() bytes of input, nest at most getMaxDepth() levels
/// deep and hold at most getMaxNodes() nodes (elements, attributes and runs
/// of text); the root's start tag, with everything before it, counts as one
/// element, and so does a comment or processing instruction between stanzas.
/// Text produced by entity references and attribute values longer than their
/// start tag (both need a document type declaration) count with their
/// expanded length. An element that crosses a limit is a parser error, and
/// the memory it held is freed at once. Under the defaults (10 MiB, 1024
/// levels, 450,000 nodes) the most one unfinished stanza was measured to
/// hold is about 110 MiB: 450,000 empty elements of distinct names (expat
/// keeps each new name besides the tree) followed by one text filling the
/// rest of the 10 MiB. Nodes cost about 150 to 240 bytes each; text,
/// attribute values and unfinished tokens at most about 3 bytes per byte.
/// A roster of 50,000 contacts in two groups each, or a vCard with a photo
/// of several MiB, passes. Between stanzas nothing of them stays: expat
/// keeps every name it reads until the document ends, so once it has read
/// 65,536 the stream starts it afresh between two stanzas (for a UTF-8
/// document without a document type), which no event shows.
///
/// Cost. However the input is split, parsing costs time linear in its
/// length: bytes that can neither finish nor break the token expat has begun
/// (a long tag, comment, processing instruction, reference or literal) are
/// held back until they can, or until they are as many as expat already
/// holds of it, so expat never reads the same token again and again. Such
/// held bytes are still within the element being read: no stanza whose end
/// a push contains waits for a later push. A malformed byte inside a held
/// run may be reported by a later push, at the latest by the one that
/// finishes or doubles the run.
///
/// Re-entrance. Bytes pushed while a push is being parsed (from a listener,
/// or from a slot the listener calls) are queued and parsed, in order, right
/// after the bytes pushed before them, before the outer push returns; the
/// inner push returns at once. The stream may be destroyed from inside a
/// listener call: the push that made the call then returns without touching
/// it again.
class CORVANE_API ElementStream {
public:
    /// The exceptions of the stream, thrown by value.
    struct exception {
        /// Malformed input: expat's error number and its message for it, or
        /// one of the limit codes below and a text naming the limit.
        struct ParserError {
            /// code of an element larger than getMaxElementSize()
            static constexpr int ElementTooLarge = -1;
            /// code of an element deeper than getMaxDepth()
            static constexpr int ElementTooDeep = -2;
            /// code of an element of more nodes than getMaxNodes()
            static constexpr int ElementTooManyNodes = -3;

            int code;             ///< expat's XML_Error value, or a limit code
            std::string message;  ///< expat's text for the code, or the limit's
        };
        /// parseAtOnce met the end of the text before the root's end tag.
        struct IncompleteParse {};
    };

    /// The element size limit of a new stream: 10 MiB, room for a roster of
    /// 50,000 contacts or a vCard with a photo of several MiB.
    static constexpr std::size_t defaultMaxElementSize = std::size_t{10} * 1024 * 1024;
    /// The depth limit of a new stream.
    static constexpr std::size_t defaultMaxDepth = 1024;
    /// The node limit of a new stream: room for a roster of 50,000 contacts
    /// in two groups each (eight nodes per contact).
    static constexpr std::size_t defaultMaxNodes = 450000;

    /// eventListener is not owned and must outlive the stream.
    explicit ElementStream(ElementStreamEventListener* eventListener);
    ElementStream(const ElementStream&) = delete;
    ElementStream& operator=(const ElementStream&) = delete;
    /// Deletes the partly read elements; calls no listener. Called from
    /// inside a listener call, it ends the running push as well.
    virtual ~ElementStream();

    /// Makes the stream ready for a new document, discarding any partly read
    /// element and clearing a parser error; the limits stay. Called from
    /// inside a listener, it takes effect when the running parse returns:
    /// the rest of the bytes pushed until then are dropped, and bytes pushed
    /// after the call are parsed as the start of the new document.
    void reset();

    /// Feeds len bytes; every listener call they cause happens before push
    /// returns. Throws exception::ParserError on malformed input or a
    /// crossed limit, once: a broken stream is reported a single time, and
    /// every later push until reset() returns at once without reading its
    /// bytes, so that a peer that goes on sending costs nothing more.
    /// An exception thrown by the listener leaves push as it is; the bytes
    /// after it are parsed by the next push, also a push of no bytes, which
    /// otherwise does nothing. Called from inside a listener call, it queues
    /// the bytes and returns (see the class comment).
    void push(const char* data, long len);

    /// Limits every child of the root to bytes of input; 0 lifts the limit.
    /// It applies from the next byte parsed on, also to an element already
    /// begun.
    void setMaxElementSize(std::size_t bytes) { maxElementSize = bytes; }
    /// The element size limit in bytes; 0 for none.
    std::size_t getMaxElementSize() const { return maxElementSize; }
    /// Limits how deep a child of the root nests: 1 allows only childless
    /// elements; 0 lifts the limit. It applies from the next start tag on.
    void setMaxDepth(std::size_t levels) { maxDepth = levels; }
    /// The depth limit in levels; 0 for none.
    std::size_t getMaxDepth() const { return maxDepth; }
    /// Limits how many nodes a child of the root holds: each element (the
    /// child itself included), each attribute and each run of text between
    /// two tags counts as one; 0 lifts the limit. It applies from the next
    /// node on, also to an element already begun.
    void setMaxNodes(std::size_t count) { maxNodes = count; }
    /// The node limit; 0 for none.
    std::size_t getMaxNodes() const { return maxNodes; }

    /// Parses one whole document and returns a new root holding every child
    /// element and text directly inside the root; the caller owns it. The
    /// document is the caller's own text, so no limit applies. Throws
    /// exception::IncompleteParse when the root's end tag is missing and
    /// passes exception::ParserError on.
    static Element* parseAtOnce(const char* text);

private:
    struct Callbacks;
    friend struct Callbacks;
    struct Input;
    struct Frame;

    void createParser();
    void discardState();
    void discardTree();

    // The events, from expat's callbacks.
    long long position() const;
    long long eventEnd() const;
    bool suspending() const;
    void stop(bool resumable);
    void startElement(const char* name, const char** attribs);
    void endElement(long long resumedAt);
    void characterData(const char* data, int len);
    void otherMarkup();

    // The limits.
    bool fits(long long end) const;
    exception::ParserError sizeError() const;
    bool withinSize(long long end);
    // Counted for every node a stanza gains: the common case stays inline.
    bool withinNodes(std::size_t added) {
        nodes += added;
        return !maxNodes || nodes <= maxNodes || tooManyNodes();
    }
    bool tooManyNodes();
    void stopWith(const exception::ParserError& error);
    [[noreturn]] void fail(const exception::ParserError& error);

    // Handing the pushed bytes to expat.
    void keepRest(Frame& running);
    void run(Frame& running);
    std::size_t amountToHand(const char* bytes, std::size_t available);
    bool handOver(Frame& running, const char* bytes, std::size_t count, bool fromQueue);
    bool resume(Frame& running);
    bool settle(Frame& running, int status);
    void followToken(const char* chunk, long long chunkStart, std::size_t count);
    bool mayRenewParser() const;
    void renewParser();

    XML_ParserStruct* parser = nullptr;
    bool parserCreated = false;
    std::vector<Element*> elementStack;
    bool documentStarted = false;
    bool documentEnded = false;
    ElementStreamEventListener* listener;

    std::size_t maxElementSize = defaultMaxElementSize;
    std::size_t maxDepth = defaultMaxDepth;
    std::size_t maxNodes = defaultMaxNodes;
    // The nodes of the child of the root being read.
    std::size_t nodes = 0;
    // The bytes not yet parsed and what is known of those expat holds.
    std::unique_ptr<Input> input;
    // The running push, while there is one.
    Frame* frame = nullptr;
};

}  // namespace orlix
