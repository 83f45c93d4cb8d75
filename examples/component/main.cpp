// corvane-echo-component: a Jabber server component, built on corvane, that
// answers every message sent to it with the same text reversed.
//
//   CORVANE_COMPONENT_SECRET=secret corvane-echo-component --port 5347 echo.example.org

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include <poll.h>

#include <corvane/ComponentSession.h>
#include <corvane/Message.h>

#include "support/Address.h"
#include "support/Arguments.h"
#include "support/Socket.h"
#include "support/Failure.h"
#include "support/Secret.h"
#include "support/StreamError.h"
#include "support/Trace.h"

namespace {

// The connection options with a component's defaults. host and port are members of the base, so
// they are set in the constructor body instead of by initializers here.
struct Options : example::ConnectionOptions {
    Options() {
        host = "localhost";
        port = "5347";
    }

    std::string name;
    long count = 0;  // answer this many messages, then leave; 0: until stopped
};

const char* const usageText =
    "usage: corvane-echo-component [options] [NAME]\n"
    "  --host HOST        the server's address (localhost)\n"
    "  --port PORT        the server's component port (5347)\n"
    "  --count N          leave after answering N messages\n"
    "  --timeout SECONDS  longest wait for the handshake (30)\n"
    "  --trace            show the XML traffic on standard error, credentials masked\n"
    "Without NAME the name comes from the environment variable CORVANE_COMPONENT.\n"
    "The shared secret comes from the environment variable\n"
    "CORVANE_COMPONENT_SECRET or is asked for on the terminal.\n";

Options parse(int argc, char** argv) {
    Options options;
    example::Arguments args(argc, argv, "corvane-echo-component", usageText);
    while (args.next()) {
        const std::string& arg = args.current();
        if (args.connectionOption(options)) continue;
        // The range starts at 1 because 0 is the mark for no limit.
        if (arg == "--count")
            options.count = args.number(1, 1000000000, "a number of messages");
        else if (args.isOption())
            args.usage("unknown option " + arg);
        else if (options.name.empty())
            options.name = arg;
        else
            args.usage("only one component name may be given");
    }
    // A name on the command line wins over the environment. The null test is needed because a
    // std::string must not be assigned from a null pointer.
    if (options.name.empty() && std::getenv("CORVANE_COMPONENT") != nullptr)
        options.name = std::getenv("CORVANE_COMPONENT");
    // Also reached when the variable is set but empty.
    if (options.name.empty()) args.usage("give the component's name or set CORVANE_COMPONENT");
    std::string problem = example::domainProblem(options.name);
    if (!problem.empty()) args.usage("'" + options.name + "' is not a component's name: " + problem);
    return options;
}

// Reversed by characters, not bytes, so that UTF-8 text stays valid.
std::string reversed(const std::string& text) {
    // Goes from the end to the front and copies one whole character at a time. For "aé", bytes 61
    // C3 A9, the first round steps back from A9 to C3 and appends C3 A9, the second appends 61,
    // which gives "éa".
    std::string result;
    std::size_t end = text.size();
    while (end > 0) {
        // Each round takes at least one byte, so the loop ends on malformed text too. Bytes of the
        // form 10xxxxxx continue a character, and the step back passes over them until it meets
        // the first byte or the start of the text.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        result.append(text, start, end - start);
        end = start;
    }
    return result;
}

// The type a signal handler may write to; volatile makes run() read it afresh in each round.
volatile std::sig_atomic_t stopRequested = 0;

// Does no more than set the flag, since little else is allowed in a signal handler. run() does the
// leaving.
void requestStop(int) { stopRequested = 1; }

// Ties the session, which deals in XML, to the socket, which deals in bytes. receive() pushes what
// arrives into the session, whose signals call the handlers below; what the session wants sent
// comes back through onTransmit. As a sigc::trackable, the object has its slots disconnected when
// it is destroyed.
class EchoComponent : public sigc::trackable {
public:
    EchoComponent(const Options& settings, const std::string& secret)
        : options(settings), connection(options.host, options.port), trace(std::cerr, options.trace) {
        // The handlers are connected before session.connect, since whatever that sends has to find
        // onTransmit in place.
        session.sigTransmitXML.connect(sigc::mem_fun(*this, &EchoComponent::onTransmit));
        session.sigConnected.connect(sigc::mem_fun(*this, &EchoComponent::onConnected));
        session.registerXPath("/message", sigc::mem_fun(*this, &EchoComponent::onMessage));
        session.sigStreamError.connect(sigc::mem_fun(*this, &EchoComponent::onStreamError));
        session.connect(options.host, options.name, secret);
    }

    int run() {
        // Fixed once for the whole handshake, so data trickling in does not extend it. The steady
        // clock is not moved when the system time is set.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
        // A failure that is only held does not end the loop; a reported one does.
        while (connection.isOpen() && !failure.reported() && !stopRequested &&
               (options.count == 0 || answered < options.count)) {
            // Waits without limit once connected: the timeout applies to the handshake alone.
            int timeout = -1;
            if (session.getState() != corvane::ComponentSession::Connected) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                // Must be caught before poll, which takes a negative timeout as no limit. Less
                // than a millisecond left is cut to 0 and counts as over.
                if (left.count() <= 0) {
                    failure.report("no handshake after " + std::to_string(options.timeoutSeconds) + " seconds");
                    break;
                }
                timeout = static_cast<int>(left.count());
            }
            pollfd p{connection.descriptor(), POLLIN, 0};
            int ready = ::poll(&p, 1, timeout);
            // A signal makes poll fail with EINTR, which is no failure: the loop goes round and
            // sees stopRequested. A result of 0 needs no branch either, as the next round finds
            // the deadline passed. A hang-up also counts as ready, and receive() then finds the
            // end.
            if (ready < 0 && errno != EINTR)
                failure.report(std::string("poll failed: ") + std::strerror(errno));
            else if (ready > 0)
                receive();
        }
        // A session the server's stream end or stream error has ended has
        // closed its own stream already.
        if (connection.isOpen() && session.getState() != corvane::ComponentSession::Disconnected) session.disconnect();
        // Comes after session.disconnect, which may itself send through onTransmit and leave a
        // failure held, and before the outcome is read.
        failure.settle();
        if (!failure.happened()) {
            std::cout << "* left after answering " << answered << (answered == 1 ? " message" : " messages")
                      << std::endl;
        }
        return failure.status();
    }

private:
    void receive() {
        char buffer[4096];
        // Stays 0 when receive throws, so a read error takes the same path as the end of the
        // connection, with its reason added in brackets.
        long n = 0;
        std::string problem;
        try {
            n = connection.receive(buffer, sizeof buffer);
        } catch (const std::exception& e) {
            problem = std::string(" (") + e.what() + ")";
        }
        if (n == 0) {
            // A write that failed before says more than the end of the connection.
            if (failure.happened()) return;
            // The parentheses make problem follow either wording; without them it would be added
            // to the second one only.
            failure.report((session.getState() == corvane::ComponentSession::Connected
                                ? "the server closed the connection"
                                : "the server refused the handshake") +
                           problem);
            return;
        }
        // Traced before the push, which may send answers at once, so that the trace shows a stanza
        // ahead of its answer.
        trace.received(buffer, n);
        // The piece goes in as it came, whether or not it ends where a stanza does. It is at most
        // 4096 bytes, so the cast to int loses nothing.
        session.push(buffer, static_cast<int>(n));
    }

    void onTransmit(const char* text) {
        // Before the send, so that the trace also shows text whose sending fails.
        trace.sent(text);
        try {
            connection.send(text);
        } catch (const std::exception& e) {
            // What is still to be read of the server's stream may say why the
            // connection went away (a stream error): read on until it ends.
            failure.hold(e.what());
        }
    }

    void onConnected() { std::cout << "* connected as " << options.name << std::endl; }

    void onStreamError(const std::string& condition, const std::string& text) {
        // Reporting ends the loop in run(), so the connection closing afterwards does not hide the
        // reason the server gave.
        failure.report(example::streamErrorReason(condition, text));
    }

    void onMessage(const orlix::Element& element) {
        corvane::Message message(element);
        if (message.getType() == corvane::Message::Error || message.getBody().empty())
            return;  // never answer an error, or the two sides could echo forever
        corvane::Message answer = message.replyTo(reversed(message.getBody()));
        // A component may be written to at many addresses in its domain, and a server does not
        // fill in the sender for it, so the answer comes from the very address the message was
        // sent to.
        answer.setFrom(message.getTo());
        session << answer;
        ++answered;
        std::cout << "echoed to " << message.getFrom() << ": " << answer.getBody() << std::endl;
    }

    // Has to stay ahead of connection and trace: members are initialized in the order they are
    // declared, and both are built from it.
    Options options;
    corvane::ComponentSession session;
    example::Socket connection;
    example::Trace trace;
    example::Failure failure{"corvane-echo-component"};
    long answered = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parse(argc, argv);
    struct sigaction stop {};
    // The flags stay zero from the initializer. With the handler in place, SIGINT and SIGTERM no
    // longer kill the program but let run() close the stream and give its status.
    stop.sa_handler = requestStop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    try {
        std::string secret = example::readSecret("CORVANE_COMPONENT_SECRET", "component secret");
        EchoComponent component(options, secret);
        return component.run();
    } catch (const std::exception& e) {
        // Gets what is thrown before the loop, such as by readSecret or while the component is
        // built, and whatever run() does not turn into a reported failure.
        std::cerr << "corvane-echo-component: " << e.what() << std::endl;
        return 1;
    }
}
