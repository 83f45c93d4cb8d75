#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <corvane/detail/SaslCrypto.h>

#include "support/SessionFixture.h"

namespace test {

// The stream header of a server that speaks XMPP 1.0, with the stream id id.
std::string xmppServerHeader(const std::string& id);
// The three texts of the client's XMPP 1.0 stream header to "host".
extern const std::vector<std::string> xmppClientHeader;

// <stream:features> holding children.
std::string features(const std::string& children);
// The STARTTLS feature, marked <required/> or not.
std::string startTlsFeature(bool required);
// The SASL feature listing the mechanisms in this order.
std::string mechanismsFeature(const std::vector<std::string>& names);
// The RFC 3921 session feature, marked <optional/> or not.
std::string sessionFeature(bool optional);
extern const char* const bindFeature;
// The server's result to the bind request id, binding jid.
std::string bound(const std::string& id, const std::string& jid);

// The log line of a stanza that reaches sigOtherStanza: "other " and the
// stanza as the session serialises it.
std::string other(const std::string& stanza);

// An element of the SASL namespace holding text (base64 as given).
std::string sasl(const std::string& name, const std::string& text);
extern const char* const startTlsRequest;
extern const char* const tlsProceed;

// The SCRAM-SHA-1 exchange of RFC 5802 section 5 in base64, as it travels.
namespace rfc5802 {
extern const char* const clientFirst;
extern const char* const serverFirst;
extern const char* const clientFinal;
extern const char* const serverFinal;
}  // namespace rfc5802

// The session of SessionFixture logging in with Session::Sasl as "user"
// with the password "pencil" and the resource "work" on "host"; its SCRAM
// client nonce is the one of RFC 5802 section 5. sigStartTls is logged as
// "start-tls", and answered at once with tlsStarted() when tlsAtOnce is set.
class XmppFixture : public SessionFixture {
protected:
    XmppFixture();
    ~XmppFixture() override;

    // connect() and the server's first stream header (id s1); the log is
    // emptied.
    void openXmpp(bool createAccount = false);
    // openXmpp() and STARTTLS up to the server's second stream header (s2);
    // the next id is j0; the log is emptied.
    void openEncrypted(bool createAccount = false);
    // openEncrypted() and the SCRAM-SHA-1 exchange of RFC 5802 up to the
    // server's third stream header (s3); the log is emptied.
    void authenticate();

    bool tlsAtOnce = false;
    // The resource asked for at connect().
    std::string resource = "work";

private:
    corvane::detail::NonceSource previousNonce;
};

// The fixture with its steps open to the scenarios of a table, played from
// outside the test body. sigEnded is logged too, as endLine gives it.
class XmppScenario : public XmppFixture {
public:
    XmppScenario();
    using XmppFixture::authenticate;
    using XmppFixture::open;
    using XmppFixture::openEncrypted;
    using XmppFixture::openXmpp;
    using XmppFixture::serve;
    using XmppFixture::take;
    using XmppFixture::testling;
};

// "ended", the kind's number, the condition and the text in brackets, and
// the legacy code.
std::string endLine(const corvane::Ending& ending);

// The same fixture with the server's bytes pushed whole, byte by byte and
// in pieces of seven bytes.
class XmppTranscript : public XmppFixture, public ::testing::WithParamInterface<std::size_t> {
protected:
    XmppTranscript() { chunk = GetParam(); }
};

}  // namespace test
