#pragma once

#include <cstddef>
#include <string>

#include <vastel/Api.h>

namespace corvane {

/// Hides the credentials in the XML traffic of a session, so that it can be
/// logged. This is the way to log what a session sends and receives: give
/// every text of sigTransmitXML to one TraceMask and every text of
/// sigReceiveXML to another, in order, and log what mask() returns:
/// \code
/// corvane::TraceMask sent, received;
/// session.sigTransmitXML.connect([&](const char* text) { log << "SEND " << sent.mask(text) << '\n'; });
/// session.sigReceiveXML.connect([&](const char* text) { log << "RECV " << received.mask(text) << '\n'; });
/// \endcode
///
/// The content of these elements is replaced by "***": every "password"
/// (the jabber:iq:auth and jabber:iq:register password, and any other, such
/// as a room's), "digest" and "hash" (the jabber:iq:auth digest and
/// zero-knowledge hash), whatever their namespace; the component's
/// "handshake"; and "auth", "response", "challenge" and "success" that declare
/// the SASL namespace "urn:ietf:params:xml:ns:xmpp-sasl" themselves (their
/// base64 text may carry a password). The namespace is read as the parser
/// reads it, character and entity references replaced; one that an entity
/// of a document type may make (a reference other than the five predefined
/// entities and characters) counts as the SASL namespace. Markup is never
/// changed, only the text inside such an element (CDATA sections included;
/// an empty element has nothing to hide) and the values of entity
/// declarations, whose text the parser may read as any element, a
/// credential included. A text without credentials or entity declarations
/// comes back byte for byte.
///
/// One mask follows one direction of one connection as a stream: a credential
/// element may be split over several texts, as received bytes often are, and
/// its content is hidden in each of them, each piece showing its own "***".
/// Nothing is held back: mask() returns at once what stands for the text it
/// was given (except, inside a credential, the one or two characters that may
/// start the end of a CDATA section, comment or processing instruction, which
/// are shown with the next text). Start a new connection with reset().
class CORVANE_API TraceMask {
public:
    /// Ready for the start of a connection.
    TraceMask() = default;

    /// The text with the content of every credential element replaced by
    /// "***"; the state between texts is kept for the next call.
    std::string mask(const std::string& text);
    /// Forgets what earlier texts left open (an unfinished tag or credential).
    void reset() { *this = TraceMask(); }

private:
    enum class State { Content, TagName, Tag, Special };

    // Reads a quoted attribute value the way the stream parser does,
    // references replaced and white space normalised, a byte at a time.
    class ValueReader {
    public:
        // A new value; at most keep bytes of it are kept, which is all a
        // comparison with a text of that length needs.
        void start(std::size_t keep);
        // The next byte between the quotes.
        void add(char c);
        // Whether the parser may read the value as text: it does when the
        // value reads so, and it may when a reference the reader cannot
        // resolve (an entity of a document type, a malformed one) is in it.
        bool mayRead(const std::string& text) const;

    private:
        void append(const std::string& bytes);
        void resolve();

        std::string value;
        std::size_t kept = 0;
        bool tooLong = false;
        bool unsure = false;
        bool inReference = false;
        // The reference after '&', leading zeros of a number left out.
        std::string reference;
    };

    void onContent(char c, std::string& shown);
    void onTagName(char c, std::string& shown);
    void onTag(char c, std::string& shown);
    void onSpecial(char c, std::string& shown);
    void startTag();
    void endTag();
    void startSpecial(char endWith, std::size_t endLength);
    void show(char c, std::string& shown);
    void hide(std::string& shown);

    State state = State::Content;
    // How deep inside a credential element the text is; 0 outside.
    std::size_t secretDepth = 0;
    // Whether what this call has shown so far ends in "***".
    bool hidden = false;

    // The tag being read: its name (not read further once longer than any
    // name that matters), the attribute being read, and whether the tag
    // declares the SASL namespace for its own prefix.
    std::string tagName;
    bool tagNameTooLong = false;
    std::string attributeName;
    bool attributeNameDone = false;
    char quote = 0;
    bool readingDeclaration = false;
    ValueReader declaration;
    bool declaresSasl = false;
    bool emptyElement = false;

    // A comment, CDATA section or processing instruction ends with endCount
    // times endChar followed by '>'; endSeen counts the endChar just read.
    char endChar = 0;
    std::size_t endCount = 0;
    std::size_t endSeen = 0;
    bool specialHidden = false;
};

}  // namespace corvane
