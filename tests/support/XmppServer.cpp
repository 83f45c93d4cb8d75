/*
 * Supplies the server's half of an XMPP login as ready-made texts and walks a session through it
 * to fixed points. openXmpp(), openEncrypted() and authenticate() each build on the one before and
 * end by emptying the log, so a test sees just what happens afterwards. The nonce source is
 * replaced while a fixture lives, which makes the client's SCRAM messages repeatable.
 */
#include "support/XmppServer.h"

#include <memory>

#include <orlix/ElementStream.h>

namespace test {

namespace {

// The canned challenge and success belong to an exchange begun with this nonce; with a random one
// the session could not match them to its own first message.
std::string rfc5802Nonce() { return "fyko+d2lbbFgONRv9qkxdawL"; }

}  // namespace

std::string xmppServerHeader(const std::string& id) {
    return "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
           "id='" +
           id + "' from='host' version='1.0' xml:lang='en'>";
}

const std::vector<std::string> xmppClientHeader = {
    "<stream:stream to='", "host",
    "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>"};

std::string features(const std::string& children) { return "<stream:features>" + children + "</stream:features>"; }

std::string startTlsFeature(bool required) {
    return std::string("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'>") + (required ? "<required/>" : "") +
           "</starttls>";
}

// An empty list gives a mechanisms element without children.
std::string mechanismsFeature(const std::vector<std::string>& names) {
    std::string feature = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
    for (const std::string& name : names) feature += "<mechanism>" + name + "</mechanism>";
    return feature + "</mechanisms>";
}

std::string sessionFeature(bool optional) {
    return std::string("<session xmlns='urn:ietf:params:xml:ns:xmpp-session'>") + (optional ? "<optional/>" : "") +
           "</session>";
}

// A const pointer at namespace scope is local to its file by default; the extern declaration in
// the header is what lets tests link to it.
const char* const bindFeature = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>";

std::string bound(const std::string& id, const std::string& jid) {
    return "<iq id='" + id + "' type='result'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + jid +
           "</jid></bind></iq>";
}

// Parsing and serialising again makes the expected line follow the library's own output format
// instead of the spelling used in the test.
std::string other(const std::string& stanza) {
    std::unique_ptr<orlix::Element> element(orlix::ElementStream::parseAtOnce(stanza.c_str()));
    return "other " + element->toString();
}

// The text goes in unescaped, which suits base64 but not text containing markup characters.
std::string sasl(const std::string& name, const std::string& text) {
    return "<" + name + " xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + text + "</" + name + ">";
}

const char* const startTlsRequest = "<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
const char* const tlsProceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";

namespace rfc5802 {
const char* const clientFirst = "biwsbj11c2VyLHI9ZnlrbytkMmxiYkZnT05Sdjlxa3hkYXdM";
const char* const serverFirst =
    "cj1meWtvK2QybGJiRmdPTlJ2OXFreGRhd0wzcmZjTkhZSlkxWlZ2V1ZzN2oscz1RU1hDUitRNnNlazhiZjkyLGk9NDA5Ng==";
const char* const clientFinal =
    "Yz1iaXdzLHI9ZnlrbytkMmxiYkZnT05Sdjlxa3hkYXdMM3JmY05IWUpZMVpWdldWczdqLHA9djBYOHYzQnoyVDBDSkdiSlF5RjBYK0hJNFRzPQ==";
const char* const serverFinal = "dj1ybUY5cHFWOFM3c3VBb1pXamE0ZEpSa0ZzS1E9";
}  // namespace rfc5802

// The call returns the source it replaces, and the destructor puts that one back for whatever runs
// next.
XmppFixture::XmppFixture() : previousNonce(corvane::detail::replaceNonceSource(&rfc5802Nonce)) {
    testling.sigStartTls.connect([this] {
        // Logged before tlsStarted(), so anything the session does in response appears after this
        // line. tlsAtOnce is read when the signal fires, so a test can set it after construction.
        log.push_back("start-tls");
        if (tlsAtOnce) testling.tlsStarted();
    });
}

XmppFixture::~XmppFixture() { corvane::detail::replaceNonceSource(previousNonce); }

XmppScenario::XmppScenario() {
    testling.sigEnded.connect([this](const corvane::Ending& ending) { log.push_back(endLine(ending)); });
}

// The brackets keep empty fields visible: kind 2 with condition "conflict", no text and code 0
// gives "ended 2 [conflict] [] 0".
std::string endLine(const corvane::Ending& ending) {
    return "ended " + std::to_string(static_cast<int>(ending.kind)) + " [" + ending.condition + "] [" + ending.text +
           "] " + std::to_string(ending.legacyCode);
}

void XmppFixture::openXmpp(bool createAccount) {
    // The RFC's proofs are computed from "user" and "pencil", so changing either breaks
    // authenticate(). The resource is read here, so a test must change it before this call.
    testling.connect("host", corvane::Session::Sasl, "user", resource, "pencil", createAccount, true);
    serve(xmppServerHeader("s1"));
    log.clear();
}

void XmppFixture::openEncrypted(bool createAccount) {
    openXmpp(createAccount);
    serve(features(startTlsFeature(true)));
    serve(tlsProceed);
    testling.tlsStarted();
    // XMPP starts a new stream once TLS is up, hence another header with a new id.
    serve(xmppServerHeader("s2"));
    log.clear();
}

void XmppFixture::authenticate() {
    openEncrypted();
    // SCRAM-SHA-1 is the only mechanism offered, so the replies below fit what the session picks.
    serve(features(mechanismsFeature({"SCRAM-SHA-1"})));
    serve(sasl("challenge", rfc5802::serverFirst));
    serve(sasl("success", rfc5802::serverFinal));
    // Successful SASL restarts the stream as well, so the server opens a third one.
    serve(xmppServerHeader("s3"));
    log.clear();
}

}  // namespace test
