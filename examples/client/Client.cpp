#include "Client.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <boost/asio/post.hpp>
#include <unistd.h>

#include <orlix/ElementStream.h>

namespace example {

using corvane::Session;

namespace {

// Both lookups below read this table, so a method left out of it prints as "unknown" and cannot be
// chosen by name.
const struct {
    const char* name;
    Session::AuthType method;
} authMethods[] = {
    {"sasl", Session::Sasl},     {"automatic", Session::Automatic},          {"password", Session::Password},
    {"digest", Session::Digest}, {"zero-knowledge", Session::ZeroKnowledge},
};

}  // namespace

std::string authMethodName(Session::AuthType method) {
    for (const auto& entry : authMethods)
        if (entry.method == method) return entry.name;
    return "unknown";
}

// Writes method only on a match; when the result is false the caller's value is unchanged.
bool authMethodNamed(const std::string& name, Session::AuthType& method) {
    for (const auto& entry : authMethods) {
        if (name == entry.name) {
            method = entry.method;
            return true;
        }
    }
    return false;
}

namespace {

corvane::asio::Client::Settings transportSettings(const ClientOptions& options, const std::string& password) {
    corvane::asio::Client::Settings settings;
    corvane::Connection::Settings& connection = settings.connection;
    connection.user = options.user;
    connection.domain = options.server;
    connection.resource = options.resource;
    connection.password = password;
    connection.login = options.authType;
    connection.caFile = options.caFile;
    connection.registerAccount = options.registerFirst;
    // The legacy logins never start TLS.
    if (options.directTls)
        connection.tls = corvane::Connection::Tls::Direct;
    else if (options.allowPlaintext || options.authType != Session::Sasl)
        connection.tls = corvane::Connection::Tls::UnsafePlaintext;
    // A place given by the user, or direct TLS (whose port the SRV records of
    // plain connections do not say), skips the SRV look-up.
    if (!options.host.empty() || !options.port.empty() || options.directTls) {
        settings.host = options.host.empty() ? options.server : options.host;
        settings.port = static_cast<std::uint16_t>(options.port.empty() ? (options.directTls ? 5223 : 5222)
                                                                        : std::stoi(options.port));
    }
    settings.dns.servers = options.dnsServers;
    // One try: a failure ends the run with its reason.
    settings.reconnect = false;
    // The server gets a moment to close its stream after ours.
    settings.closeWait = std::chrono::seconds(3);
    return settings;
}

// After a failure the closing tag still leaves, but nothing is waited for
// beyond what writing it takes.
constexpr std::chrono::milliseconds failureGrace{250};

}  // namespace

Client::Client(const ClientOptions& settings, const std::string& password)
    : options(settings),
      trace(std::cerr, options.trace),
      transport(io, transportSettings(options, password)),
      connection(transport.connection()),
      session(connection.session()),
      input(io, [this](const char* data, std::size_t len) { takeInput(data, len); }),
      deadlineTimer(io),
      graceTimer(io),
      commands(options.script),
      inputEnded(options.scripted),
      inputIsTerminal(!options.scripted && ::isatty(STDIN_FILENO) == 1) {
    transport.sigStopped.connect(sigc::mem_fun(*this, &Client::onStopped));
    // The trace shows the XML, never the TLS records.
    session.sigTransmitXML.connect([this](const char* text) { trace.sent(text); });
    session.sigReceiveXML.connect([this](const char* text) {
        trace.received(text, static_cast<long>(std::strlen(text)));
        afterEvents();
    });
    session.sigConnected.connect(sigc::mem_fun(*this, &Client::onConnected));
    session.sigOtherStanza.connect(sigc::mem_fun(*this, &Client::onOtherStanza));
    session.sigAuthError.connect(sigc::mem_fun(*this, &Client::onAuthError));
    session.sigRoster.connect(sigc::mem_fun(*this, &Client::onRoster));
    session.sigMessage.connect(sigc::mem_fun(*this, &Client::onMessage));
    session.sigPresence.connect(sigc::mem_fun(*this, &Client::onPresence));
    session.sigPresenceRequest.connect(sigc::mem_fun(*this, &Client::onPresenceRequest));
    session.sigUnsubscribed.connect(sigc::mem_fun(*this, &Client::onUnsubscribed));
    session.sigVersionRequest.connect(sigc::mem_fun(*this, &Client::onVersionRequest));
    session.roster().sigItemAdded.connect(sigc::mem_fun(*this, &Client::onItemAdded));
    session.roster().sigItemChanged.connect(sigc::mem_fun(*this, &Client::onItemChanged));
    session.roster().sigItemRemoving.connect(sigc::mem_fun(*this, &Client::onItemRemoving));
}

int Client::run() {
    waitFor(Wait::Login, "", options.timeoutSeconds);
    transport.start();
    if (!inputEnded) input.start();
    io.run();
    // The session is never left to notice its own destruction: a stream the
    // transport still holds (the grace after a failure ran out) is closed.
    if (!connection.isEnded()) connection.stop();
    if (loggedIn) std::cout << "* logged out" << std::endl;
    return failure.status();
}

// What the session reported is dealt with once its push is over, from the
// loop: commands then send outside the session's signals, and a legacy
// login failure is worded with the stanzas that came with it.
void Client::afterEvents() {
    if (settling) return;
    settling = true;
    boost::asio::post(io, [this] {
        settling = false;
        reportLoginFailure();
        runCommands();
    });
}

void Client::takeInput(const char* data, std::size_t len) {
    if (quitting) return;
    if (len == 0) {
        if (!partialLine.empty()) {
            takeInputLine(partialLine);
            partialLine.clear();
        }
        inputEnded = true;
        afterEvents();
        return;
    }
    partialLine.append(data, len);
    std::size_t end;
    while (!quitting && (end = partialLine.find('\n')) != std::string::npos) {
        std::string line = partialLine.substr(0, end);
        partialLine.erase(0, end + 1);
        takeInputLine(line);
    }
    afterEvents();
}

// Piped commands are a script: the first one that is not a command ends the
// run, before it or any later one is sent.  At a terminal the user just
// types the line again.
void Client::takeInputLine(const std::string& line) {
    // Counted before parsing, and for empty lines too, so that the number in an error message is
    // the line's position in the input, starting at 1.
    ++inputLines;
    try {
        commands.push_back(Command::parse(line, options.server));
    } catch (const Command::Invalid& e) {
        if (inputIsTerminal)
            std::cerr << "corvane-client: " << e.what() << std::endl;
        else
            fail("standard input:" + std::to_string(inputLines) + ": " + e.what());
    }
}

void Client::waitFor(Wait what, const std::string& jid, int seconds) {
    wait = what;
    waitJID = jid;
    deadline = Clock::now() + std::chrono::seconds(seconds);
    deadlineTimer.expires_at(deadline);
    deadlineTimer.async_wait([this](const boost::system::error_code& error) {
        if (error) return;  // a later wait took its place
        checkDeadline();
        afterEvents();
    });
}

bool Client::waitIsOver() {
    switch (wait) {
        case Wait::Nothing:
            return true;
        case Wait::Online:
            return session.presenceDB().available(waitJID);
        case Wait::Message:
        case Wait::Request: {
            Addresses& seen = wait == Wait::Message ? unreadMessages : requests;
            auto found = seen.find(waitJID);
            if (found == seen.end()) return false;
            seen.erase(found);
            return true;
        }
        case Wait::Subscribed: {
            if (!session.roster().containsJID(waitJID)) return false;
            auto s = session.roster()[waitJID].getSubsType();
            return s == corvane::Roster::To || s == corvane::Roster::Both;
        }
        case Wait::Login:
        case Wait::Roster:
        case Wait::Answer:
        case Wait::Pause:
            return false;  // ended by the event itself or by the clock
    }
    return false;
}

void Client::checkDeadline() {
    if (wait == Wait::Nothing || Clock::now() < deadline) return;
    switch (wait) {
        case Wait::Pause:
            wait = Wait::Nothing;
            break;
        case Wait::Login:
            fail("no login after " + std::to_string(options.timeoutSeconds) + " seconds");
            break;
        case Wait::Roster:
            fail("the server sent no roster");
            break;
        case Wait::Online:
            fail("timed out waiting for " + waitJID + " to come online");
            break;
        case Wait::Message:
            fail("timed out waiting for a message from " + waitJID);
            break;
        case Wait::Request:
            fail("timed out waiting for a request from " + waitJID);
            break;
        case Wait::Subscribed:
            fail("timed out waiting for " + waitJID + " to allow our subscription");
            break;
        case Wait::Answer:
            fail("timed out waiting for an answer from " + waitJID);
            break;
        case Wait::Nothing:
            break;
    }
}

// Returns to its caller and does not end the loop by itself. Callers that cannot wait for an
// orderly logout must also set finished or leave the loop.
void Client::fail(const std::string& message) {
    failure.report(message);
    quit();
}

void Client::quit() {
    if (quitting) return;
    quitting = true;
    commands.clear();
    input.stop();
    deadlineTimer.cancel();
    if (stopped) {
        finish();
        return;
    }
    // The transport closes our stream and gives the server a moment to
    // close its own; after a failure (a silent server, say) there is
    // nothing to wait for but the closing tag's leaving.
    transport.stop();
    if (failure.happened()) {
        graceTimer.expires_after(failureGrace);
        graceTimer.async_wait([this](const boost::system::error_code& error) {
            if (!error) finish();
        });
    }
}

void Client::finish() {
    finished = true;
    io.stop();
}

// --- events from the transport ------------------------------------------------

void Client::onStopped(const corvane::asio::Client::Stop& stop) {
    using Reason = corvane::asio::Client::Stop::Reason;
    stopped = true;
    if (stop.reason == Reason::StreamEnded && stop.ending.kind != corvane::Ending::Kind::ClosedByApplication)
        fail(endReason(stop.ending));
    else if (stop.reason != Reason::Stopped && stop.reason != Reason::StreamEnded)
        fail(describe(stop));
    if (quitting) finish();
}

std::string Client::endReason(const corvane::Ending& ending) const {
    using Kind = corvane::Ending::Kind;
    std::string reason = corvane::describe(ending);
    if (ending.kind == Kind::NoSafeLogin && !options.allowPlaintext && ending.text == "the server offers no TLS")
        reason += " (--allow-plaintext logs in without it, unsafely)";
    if (ending.kind == Kind::Certificate && options.caFile.empty())
        reason += " (--ca-file names the authority that issued it)";
    return reason;
}

// --- events from the session --------------------------------------------------

void Client::onConnected(const orlix::Element&) {
    if (connection.isEncrypted())
        std::cout << "* encrypted with " << connection.tlsProtocol() << ", the certificate of " << options.server
                  << " verified" << std::endl;
    else
        std::cout << "* not encrypted: anyone on the way can read and change what is sent" << std::endl;
    if (options.registerFirst)
        std::cout << "* registered the account " << options.user << '@' << options.server << std::endl;
    std::cout << "* logged in as " << session.getLocalJID() << std::endl;
    loggedIn = true;
    session << corvane::Presence("", corvane::Presence::Available, corvane::Presence::Online, "", "0");
    // Commands wait for the roster, so that they see the contacts.
    waitFor(Wait::Roster, "", options.timeoutSeconds);
}

void Client::onRoster(const orlix::Element&) {
    // A roster that arrives during another wait must not end it; clearing a Logout wait, for
    // example, would remove the limit on the time the logout may take.
    if (wait == Wait::Roster) {
        std::cout << "* " << session.roster().size() << (session.roster().size() == 1 ? " contact" : " contacts")
                  << " in the roster" << std::endl;
        wait = Wait::Nothing;
    }
}

// The legacy logins run on the stream before any TLS; its features tell
// whether the server requires TLS, which they do not do.
void Client::onOtherStanza(const orlix::Element& stanza) {
    if (stanza.getName() != "stream:features" || options.authType == Session::Sasl) return;
    const orlix::Element* startTls = stanza.findElement("starttls");
    tlsRequired = startTls != nullptr && startTls->cmpAttrib("xmlns", "urn:ietf:params:xml:ns:xmpp-tls") &&
                  startTls->findElement("required") != nullptr;
}

// A legacy login failure leaves the stream open for another try, so it is no
// end of the connection: the client words it itself. The session reports it
// while it reads the stanza that caused it, before the stanza's own signals:
// the features that explain it reach onOtherStanza only afterwards, so the
// wording waits until the push is over. The Sasl login's failures end the
// connection, and onStopped words them.
void Client::onAuthError(int code, const char* text) {
    if (options.authType == Session::Sasl || loginFailed) return;
    loginFailed = true;
    loginErrorCode = code;
    loginErrorText = text;
    afterEvents();  // also for a failure found before anything was received
}

void Client::reportLoginFailure() {
    if (!loginFailed || failure.happened()) return;
    const int code = loginErrorCode;
    const std::string& text = loginErrorText;
    if (code == -1 && text.compare(0, 1, "<") != 0) {
        fail((options.registerFirst ? "cannot register or log in: " : "cannot log in: ") + loginProblem(text));
        return;
    }
    std::string reason = options.registerFirst ? "registration or login refused" : "login refused";
    if (code == -1)
        reason += ": " + unacceptedLogin(text.c_str());
    else if (text.empty())
        reason += code > 0 ? " (error " + std::to_string(code) + ")" : ": the server gave no reason";
    else
        reason += (code > 0 ? " (error " + std::to_string(code) + "): " : ": ") + text;
    fail(reason);
}

// The answer is the server's whole iq; without an error in it, its login
// offer tells what went wrong.
std::string Client::unacceptedLogin(const char* answer) const {
    std::unique_ptr<orlix::Element> iq;
    try {
        iq.reset(orlix::ElementStream::parseAtOnce(answer));
    } catch (...) {
        // The parser's exceptions are no std::exception.
        return "the server's answer cannot be read";
    }
    // The pointer refers into the tree that iq owns. It is null when the answer has no query
    // child, which then counts as offering no method.
    const orlix::Element* query = iq->findElement("query");
    std::vector<Session::AuthType> offered;
    if (query != nullptr && query->findElement("password")) offered.push_back(Session::Password);
    if (query != nullptr && query->findElement("digest")) offered.push_back(Session::Digest);
    // This login needs both values, so one without the other does not count as an offer.
    if (query != nullptr && query->findElement("token") && query->findElement("sequence"))
        offered.push_back(Session::ZeroKnowledge);
    std::string offer;
    // Password and digest children give "it offers: password, digest".
    for (Session::AuthType method : offered) offer += (offer.empty() ? "" : ", ") + authMethodName(method);
    offer = offer.empty() ? "it offers none of the methods of --auth" : "it offers: " + offer;
    bool chosenIsOffered = std::find(offered.begin(), offered.end(), options.authType) != offered.end();
    // Automatic names no single method and is not put in the list, so it has to be exempted or it
    // would be reported as not offered.
    if (options.authType != Session::Automatic && !chosenIsOffered)
        return "the server does not offer the " + authMethodName(options.authType) + " login (" + offer + ")";
    return "the server answered without logging in (" + offer + ")";
}

// The session words its own findings in terms of its interface; where the
// server's offer explains them, the client says what to do in its options.
// A legacy login gives a sentence when the server requires TLS, and when it
// refuses to send a credential that would give the password away (which says
// why already).
std::string Client::loginProblem(const std::string& sentence) const {
    if (!tlsRequired) return sentence;
    return "the server requires TLS, which the " + authMethodName(options.authType) +
           " login does not do: log in with --auth sasl (the default)";
}

}  // namespace example
