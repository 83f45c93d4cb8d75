#include <corvane/Session.h>

#include <corvane/StanzaError.h>
#include <vastel/detail/sha1.h>

// Login ("jabber:iq:auth") and account registration ("jabber:iq:register").
// The requests are sent as plain text: outgoing path queries and
// sigTransmitPacket do not see credentials. Their answers come from the server
// for the account: without "from", in the account's name or the server's
// (RequestTracker).

namespace corvane {

namespace {

// A hostile server could make the client hash for ever with a huge sequence.
const int maxZeroKnowledgeSequence = 100000;

// Why a credential is not sent, for sigAuthError.
const char* const noSafeMethod = "no safe login method offered: the password is not sent in plain text";
const char* const noStreamID = "the server's stream has no id: no digest or hash is sent";
const char* const noSequence = "zero-knowledge sequence below 1: no hash is sent";

int offeredSequence(const orlix::Element* offer) { return offer ? offer->getChildCDataAsInt("sequence", 0) : 0; }

bool hasChildElement(const orlix::Element& element) {
    for (const orlix::Node* child : element)
        if (child->getType() == orlix::Node::ntElement) return true;
    return false;
}

}  // namespace

std::string Session::getDigest() const { return vastel::sha1Hex((sessionID + password).c_str()); }

// Answers that belong to a login of an earlier stream (after disconnect), that
// arrive when the login is already done or after a stream error must not move
// the state.
bool Session::loginUnderWay() const { return !closed && connState != Disconnected && connState != Connected; }

void Session::beginLogin() {
    orlix::Element iq = newRequest("get", std::string(), "jabber:iq:auth");
    iq.findElement("query")->addElement("username", username, false);

    // The zero-knowledge hash needs the token and sequence of the answer, so
    // that method waits for it as the automatic choice does.
    bool waitForOffer = authType == Automatic || authType == ZeroKnowledge;
    sendRequest(iq, waitForOffer ? Handler(sigc::mem_fun(*this, &Session::chooseAuthMethod)) : Handler());
    if (!waitForOffer) sendLogin(authType, nullptr);
}

void Session::chooseAuthMethod(const orlix::Element& iq) {
    if (!loginUnderWay()) return;

    const orlix::Element* offer = iq.findElement("query");
    const AuthType method = authType == Automatic ? safestOffered(offer) : authType;

    // Refused before anything is sent; the state stays Connecting, so a new
    // connect can try another method.
    if (method == ZeroKnowledge && connState == Connecting && offeredSequence(offer) > maxZeroKnowledgeSequence) {
        sigAuthError(-1, iq.toString().c_str());
        return;
    }
    sendLogin(method, offer);
}

Session::AuthType Session::safestOffered(const orlix::Element* offer) const {
    // The legacy login runs on an unencrypted stream, so the plain password
    // is never chosen for the caller: whoever can rewrite the offer (leaving
    // out the digest, say) would read it.
    if (offer && offer->findElement("token") && offer->findElement("sequence") && !refusalOf(ZeroKnowledge, offer))
        return ZeroKnowledge;
    if (offer && offer->findElement("digest") && !refusalOf(Digest, offer)) return Digest;
    return Automatic;
}

const char* Session::refusalOf(AuthType method, const orlix::Element* offer) const {
    switch (method) {
        case Automatic:
            return noSafeMethod;
        case Digest:
        case ZeroKnowledge:
            // Without the server's stream id a digest is the same on every
            // stream, a value to replay; neither it nor the hash chain goes
            // out on such a stream.
            if (sessionID.empty()) return noStreamID;
            // The hash at sequence 0 is the chain's seed, from which every
            // later hash of the chain follows.
            if (method == ZeroKnowledge && offeredSequence(offer) < 1) return noSequence;
            return nullptr;
        default:
            return nullptr;
    }
}

void Session::sendLogin(AuthType method, const orlix::Element* offer) {
    // A slot of the request before may have closed the session. The server
    // may have said it takes no credential before TLS; the login was refused
    // when its features arrived.
    if (!loginUnderWay() || serverRequiresTls()) return;
    // Refused before anything is sent; the state stays Connecting, so a new
    // connect can try another method.
    if (connState == Connecting) {
        if (const char* reason = refusalOf(method, offer)) {
            sigAuthError(-1, reason);
            return;
        }
    }
    const char* ns = connState == Registering ? "jabber:iq:register" : connState == Connecting ? "jabber:iq:auth" : "";
    orlix::Element iq = newRequest("set", std::string(), ns);
    orlix::Element* query = iq.findElement("query");
    query->addElement("username", username, false);
    query->addElement("resource", resource, false);

    Handler answer;
    if (connState == Registering) {
        query->addElement("password", password, false);
        answer = sigc::mem_fun(*this, &Session::onRegisterResult);
    } else if (connState == Connecting) {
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
        answer = sigc::mem_fun(*this, &Session::onLoginResult);
    }

    connState = Authenticating;
    sendRequest(iq, answer);
}

void Session::loggedIn() {
    connState = Connected;
    sigConnected(*streamRoot);
    // A slot may have disconnected already.
    if (loginOnStart && connState == Connected) rosterStore.fetch();
    delete streamRoot;
    streamRoot = nullptr;
}

void Session::onLoginResult(const orlix::Element& iq) {
    if (!loginUnderWay()) return;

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
    if (!loginUnderWay()) return;

    connState = Connecting;
    if (iq.cmpAttrib("type", "result")) {
        beginLogin();
    } else if (iq.findElement("error")) {
        const StanzaError error(iq);
        sigAuthError(error.getCode(), error.getMessage().c_str());
    }
}

}  // namespace corvane
