#include "Client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <orlix/ElementStream.h>

namespace example {

using corvane::Session;

namespace {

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

corvane::Connection::Settings connectionSettings(const ClientOptions& options, const std::string& password) {
    corvane::Connection::Settings settings;
    settings.user = options.user;
    settings.domain = options.server;
    settings.resource = options.resource;
    settings.password = password;
    settings.login = options.authType;
    settings.caFile = options.caFile;
    settings.registerAccount = options.registerFirst;
    // The legacy logins never start TLS.
    if (options.directTls)
        settings.tls = corvane::Connection::Tls::Direct;
    else if (options.allowPlaintext || options.authType != Session::Sasl)
        settings.tls = corvane::Connection::Tls::UnsafePlaintext;
    return settings;
}

}  // namespace

Client::Client(const ClientOptions& settings, const std::string& password)
    : options(settings),
      socket(options.host.empty() ? options.server : options.host, options.port),
      trace(std::cerr, options.trace),
      connection(connectionSettings(options, password)),
      session(connection.session()),
      commands(options.script),
      inputEnded(options.scripted),
      inputIsTerminal(!options.scripted && ::isatty(STDIN_FILENO) == 1) {
    connection.sigToNetwork.connect(sigc::mem_fun(*this, &Client::toServer));
    connection.sigEnded.connect(sigc::mem_fun(*this, &Client::onEnded));
    // The trace shows the XML, never the TLS records.
    session.sigTransmitXML.connect([this](const char* text) { trace.sent(text); });
    session.sigReceiveXML.connect(
        [this](const char* text) { trace.received(text, static_cast<long>(std::strlen(text))); });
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

    waitFor(Wait::Login, "", options.timeoutSeconds);
    connection.start();
}

int Client::run() {
    reportLoginFailure();  // one found before anything was sent
    while (!finished) {
        runCommands();
        if (finished) break;
        pollfd fds[2];
        nfds_t count = 0;
        if (socket.isOpen()) fds[count++] = pollfd{socket.descriptor(), POLLIN, 0};
        bool readsInput = !inputEnded && !quitting;
        if (readsInput) fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
        int ready = ::poll(fds, count, pollTimeout());
        if (ready < 0 && errno != EINTR) {
            fail(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (ready > 0 && socket.isOpen() && fds[0].revents != 0) receive();
        if (ready > 0 && readsInput && fds[count - 1].revents != 0) readInput();
        checkDeadline();
    }
    // The session is never left to notice its own destruction.
    connection.stop();
    socket.close();
    if (loggedIn) std::cout << "* logged out" << std::endl;
    return failure.status();
}

void Client::receive() {
    char buffer[4096];
    long n;
    try {
        n = socket.receive(buffer, sizeof buffer);
    } catch (const std::exception& e) {
        socket.close();
        connection.transportClosed(e.what());
        finished = true;
        return;
    }
    if (n == 0) {
        connection.transportClosed(writeFailure.empty() ? "the server closed the connection" : writeFailure);
        finished = true;
        return;
    }
    connection.push(buffer, static_cast<std::size_t>(n));
    reportLoginFailure();
}

void Client::readInput() {
    char buffer[1024];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (!partialLine.empty()) {
            takeInputLine(partialLine);
            partialLine.clear();
        }
        inputEnded = true;
        return;
    }
    partialLine.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while (!quitting && (end = partialLine.find('\n')) != std::string::npos) {
        std::string line = partialLine.substr(0, end);
        partialLine.erase(0, end + 1);
        takeInputLine(line);
    }
}

// Piped commands are a script: the first one that is not a command ends the
// run, before it or any later one is sent.  At a terminal the user just
// types the line again.
void Client::takeInputLine(const std::string& line) {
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
        case Wait::Logout:
            return false;  // ended by the event itself or by the clock
    }
    return false;
}

int Client::pollTimeout() const {
    if (wait == Wait::Nothing) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

void Client::checkDeadline() {
    if (wait == Wait::Nothing || Clock::now() < deadline) return;
    switch (wait) {
        case Wait::Pause:
            wait = Wait::Nothing;
            break;
        case Wait::Logout:
            finished = true;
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

void Client::fail(const std::string& message) {
    failure.report(message);
    quit();
}

void Client::quit() {
    if (quitting) return;
    quitting = true;
    commands.clear();
    if (connection.isEnded() || !socket.isOpen()) {
        finished = true;
        return;
    }
    // Close our stream and give the server a moment to close its own; after
    // a failure (a silent server, say) there is nothing to wait for.
    const bool failed = failure.happened();
    connection.stop();
    if (failed)
        finished = true;
    else
        waitFor(Wait::Logout, "", 3);
}

// --- events from the connection -----------------------------------------------

void Client::toServer(const char* data, std::size_t len) {
    if (!writeFailure.empty() || !socket.isOpen()) return;
    try {
        socket.send(data, len);
    } catch (const std::exception& e) {
        // The server may have closed the connection after saying why (a
        // stream error): read on until it ends, and report what it said.
        writeFailure = e.what();
    }
}

void Client::onEnded(const corvane::Ending& ending) {
    using Kind = corvane::Ending::Kind;
    if (ending.kind == Kind::ClosedByApplication) return;  // our own logout
    std::string reason = corvane::describe(ending);
    if (ending.kind == Kind::NoSafeLogin && !options.allowPlaintext && ending.text == "the server offers no TLS")
        reason += " (--allow-plaintext logs in without it, unsafely)";
    if (ending.kind == Kind::Certificate && options.caFile.empty())
        reason += " (--ca-file names the authority that issued it)";
    fail(reason);
    finished = true;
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
// connection, and onEnded words them.
void Client::onAuthError(int code, const char* text) {
    if (options.authType == Session::Sasl || loginFailed) return;
    loginFailed = true;
    loginErrorCode = code;
    loginErrorText = text;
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
    const orlix::Element* query = iq->findElement("query");
    std::vector<Session::AuthType> offered;
    if (query != nullptr && query->findElement("password")) offered.push_back(Session::Password);
    if (query != nullptr && query->findElement("digest")) offered.push_back(Session::Digest);
    if (query != nullptr && query->findElement("token") && query->findElement("sequence"))
        offered.push_back(Session::ZeroKnowledge);
    std::string offer;
    for (Session::AuthType method : offered) offer += (offer.empty() ? "" : ", ") + authMethodName(method);
    offer = offer.empty() ? "it offers none of the methods of --auth" : "it offers: " + offer;
    bool chosenIsOffered = std::find(offered.begin(), offered.end(), options.authType) != offered.end();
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
