#include <corvane/Session.h>

#include <corvane/StanzaError.h>
#include <vastel/detail/sha1.h>

// Login ("jabber:iq:auth") and account registration ("jabber:iq:register").
// The requests are sent as plain text: outgoing path queries and
// sigTransmitPacket do not see credentials.

namespace corvane {

namespace {

// A hostile server could make the client hash for ever with a huge sequence.
const int maxZeroKnowledgeSequence = 100000;

int offeredSequence(const orlix::Element* offer) {
    return offer ? offer->getChildCDataAsInt("sequence", 0) : 0;
}

bool hasChildElement(const orlix::Element& element) {
    for (const orlix::Node* child : element)
        if (child->getType() == orlix::Node::ntElement) return true;
    return false;
}

}  // namespace

std::string Session::getDigest() const { return vastel::sha1Hex((sessionID + password).c_str()); }

// Answers that belong to a login of an earlier stream (after disconnect) or
// that arrive when the login is already done must not move the state.
bool Session::expectsLoginAnswer() const { return connState != Disconnected && connState != Connected; }

void Session::beginLogin() {
    orlix::Element iq = newRequest("get");
    const std::string id = iq.getAttrib("id");
    orlix::Element* query = iq.findElement("query");
    query->putAttrib("xmlns", "jabber:iq:auth");
    query->addElement("username", username, false);

    // The zero-knowledge hash needs the token and sequence of the answer, so
    // that method waits for it as the automatic choice does. The handler is
    // registered before the request leaves, so that an answer delivered from
    // inside sigTransmitXML still finds it.
    bool waitForOffer = authType == Automatic || authType == ZeroKnowledge;
    if (waitForOffer) registerIQ(id, sigc::mem_fun(*this, &Session::chooseAuthMethod));
    sigTransmitXML(iq.toString().c_str());
    if (!waitForOffer) sendLogin(authType, nullptr);
}

void Session::chooseAuthMethod(const orlix::Element& iq) {
    if (!expectsLoginAnswer()) return;

    const orlix::Element* offer = iq.findElement("query");
    AuthType method = authType;
    if (authType == Automatic) {
        method = Password;
        if (offer && offer->findElement("digest")) method = Digest;
        if (offer && offer->findElement("token") && offer->findElement("sequence")) method = ZeroKnowledge;
    }

    // Refused before anything is sent; the state stays Connecting, so a new
    // connect can try another method.
    if (method == ZeroKnowledge && connState == Connecting && offeredSequence(offer) > maxZeroKnowledgeSequence) {
        sigAuthError(-1, iq.toString().c_str());
        return;
    }
    sendLogin(method, offer);
}

void Session::sendLogin(AuthType method, const orlix::Element* offer) {
    // The server has said it takes no credential before TLS; the login was
    // refused when its features arrived.
    if (serverRequiresTls()) return;
    orlix::Element iq = newRequest("set");
    const std::string id = iq.getAttrib("id");
    orlix::Element* query = iq.findElement("query");
    query->addElement("username", username, false);
    query->addElement("resource", resource, false);

    if (connState == Registering) {
        query->putAttrib("xmlns", "jabber:iq:register");
        query->addElement("password", password, false);
        registerIQ(id, sigc::mem_fun(*this, &Session::onRegisterResult));
    } else if (connState == Connecting) {
        query->putAttrib("xmlns", "jabber:iq:auth");
        switch (method) {
            case Password:
                query->addElement("password", password, false);
                break;
            case Digest:
                query->addElement("digest", getDigest(), false);
                break;
            case ZeroKnowledge: {
                std::string hash = vastel::sha1Hex(password.c_str());
                std::string token = offer ? offer->getChildCData("token") : std::string();
                hash = vastel::sha1Hex((hash + token).c_str());
                for (int n = offeredSequence(offer); n > 0; --n) hash = vastel::sha1Hex(hash.c_str());
                query->addElement("hash", hash, false);
                break;
            }
            default:
                break;
        }
        registerIQ(id, sigc::mem_fun(*this, &Session::onLoginResult));
    }

    connState = Authenticating;
    sigTransmitXML(iq.toString().c_str());
}

void Session::loggedIn() {
    connState = Connected;
    sigConnected(*streamRoot);
    // A slot may have disconnected already.
    if (autoLogin && connState == Connected) rosterStore.fetch();
    delete streamRoot;
    streamRoot = nullptr;
}

void Session::onLoginResult(const orlix::Element& iq) {
    if (!expectsLoginAnswer()) return;

    if (iq.cmpAttrib("type", "result")) {
        // A server that does not take the credential may answer "result"
        // and repeat its offer; the stream is not logged in then.
        const orlix::Element* query = iq.findElement("query");
        if (query && query->cmpAttrib("xmlns", "jabber:iq:auth") && hasChildElement(*query)) {
            connState = Connecting;
            sigAuthError(-1, iq.toString().c_str());
            return;
        }
        loggedIn();
    } else if (iq.findElement("error")) {
        connState = Connecting;
        const StanzaError error(iq);
        sigAuthError(error.getCode(), error.getMessage().c_str());
    } else {
        sigAuthError(-1, iq.toString().c_str());
    }
}

void Session::onRegisterResult(const orlix::Element& iq) {
    if (!expectsLoginAnswer()) return;

    connState = Connecting;
    if (iq.cmpAttrib("type", "result")) {
        beginLogin();
    } else if (iq.findElement("error")) {
        const StanzaError error(iq);
        sigAuthError(error.getCode(), error.getMessage().c_str());
    }
}

}  // namespace corvane
