// corvane-client: a command-line Jabber client over TCP, built on corvane.
//
//   CORVANE_PASSWORD=secret corvane-client alice@example.org
//
// See usageText for the options and "help" for the commands.

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include <corvane/JID.h>

#include "Client.h"
#include "support/Arguments.h"
#include "support/Secret.h"

namespace {

using example::ClientOptions;

const char* const usageText =
    "usage: corvane-client [options] USER@SERVER[/RESOURCE]\n"
    "  --host HOST        connect to HOST instead of SERVER\n"
    "  --port PORT        the server's client port (5222)\n"
    "  --auth METHOD      automatic (default), password, digest or zero-knowledge\n"
    "  --register         register the account before logging in\n"
    "  --commands FILE    run the commands in FILE instead of standard input\n"
    "  --timeout SECONDS  longest wait for a login, an answer or a wait command (30)\n"
    "  --trace            show the XML traffic on standard error, credentials masked\n"
    "The password comes from the environment variable CORVANE_PASSWORD or is\n"
    "asked for on the terminal. Type \"help\" for the commands.\n";

corvane::Session::AuthType authType(const example::Arguments& args, const std::string& name) {
    if (name == "automatic") return corvane::Session::Automatic;
    if (name == "password") return corvane::Session::Password;
    if (name == "digest") return corvane::Session::Digest;
    if (name == "zero-knowledge") return corvane::Session::ZeroKnowledge;
    args.usage("unknown authentication method '" + name + "'");
}

ClientOptions parse(int argc, char** argv) {
    ClientOptions options;
    std::string jid;
    example::Arguments args(argc, argv, "corvane-client", usageText);
    while (args.next()) {
        const std::string& arg = args.current();
        if (args.connectionOption(options)) continue;
        if (arg == "--auth") {
            options.authType = authType(args, args.value());
        } else if (arg == "--register") {
            options.registerFirst = true;
        } else if (arg == "--commands") {
            options.commandFile = args.value();
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            args.usage("the password is never given on the command line; set CORVANE_PASSWORD");
        } else if (args.isOption()) {
            args.usage("unknown option " + arg);
        } else if (jid.empty()) {
            jid = arg;
        } else {
            args.usage("only one address may be given");
        }
    }
    options.user = corvane::JID::getUser(jid);
    options.server = corvane::JID::getHost(jid);
    if (options.user.empty() || options.server.empty()) {
        args.usage("give the account as USER@SERVER");
    }
    std::string resource = corvane::JID::getResource(jid);
    if (!resource.empty()) {
        options.resource = resource;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    ClientOptions options = parse(argc, argv);
    try {
        std::string password = example::readSecret("CORVANE_PASSWORD", "password");
        example::Client client(options, password);
        return client.run();
    } catch (const std::exception& e) {
        std::cerr << "corvane-client: " << e.what() << std::endl;
        return 1;
    }
}
