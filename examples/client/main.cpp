// corvane-client: a command-line Jabber client, built on corvane and its
// Boost.Asio transport.
//
//   CORVANE_PASSWORD=secret corvane-client alice@example.org
//
// See usageText for the options and "help" for the commands.

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <corvane/JID.h>
#include <corvane_asio/Resolver.h>

#include "Client.h"
#include "support/Address.h"
#include "support/Arguments.h"
#include "support/Secret.h"

namespace {

using example::ClientOptions;

// --host, --port, --timeout and --trace have no branch in parse: they are left to
// connectionOption. An option added to parse needs its line here as well.
const char* const usageText =
    "usage: corvane-client [options] USER@SERVER[/RESOURCE]\n"
    "  --host HOST        connect to HOST instead of the place that the DNS SRV\n"
    "                     records of SERVER name (SERVER itself without records)\n"
    "  --port PORT        the server's client port (5222; 5223 with --direct-tls);\n"
    "                     with --host, --port or --direct-tls no SRV look-up is made\n"
    "  --dns-server HOST:PORT  ask this name server instead of the system's (may\n"
    "                     be given more than once)\n"
    "  --auth METHOD      sasl (default): TLS, then SASL, as today's servers want;\n"
    "                     or a legacy jabber:iq:auth login, never encrypted:\n"
    "                     automatic, password, digest or zero-knowledge\n"
    "  --ca-file FILE     trust the certificate authorities in FILE (PEM) for the\n"
    "                     server's certificate instead of the system's\n"
    "  --direct-tls       TLS from the first byte (XEP-0368) instead of STARTTLS\n"
    "  --allow-plaintext  UNSAFE: log in with sasl over an unencrypted connection\n"
    "                     when the server offers no TLS\n"
    "  --register         register the account before logging in\n"
    "  --commands FILE    run the commands in FILE instead of standard input\n"
    "  --timeout SECONDS  longest wait for a login, an answer or a wait command (30)\n"
    "  --trace            show the XML traffic on standard error, credentials masked\n"
    "The server's certificate must be issued for SERVER, also where --host or an\n"
    "SRV record names another place. The password comes from the environment\n"
    "variable CORVANE_PASSWORD or is asked for on the terminal. The commands come\n"
    "from standard input (a terminal, a pipe or a file); type \"help\" for them.\n";

// The resolver's own check, made before the password is asked for: "" when
// the name servers can be used.
std::string nameServerProblem(const std::vector<std::string>& servers) {
    // No name servers given means the system's are used, so there is nothing to check.
    if (servers.empty()) return "";
    // The context is never run, so no look-up starts here. It only has to exist before the
    // Resolver and outlive it.
    boost::asio::io_context io;
    corvane::asio::Resolver::Settings settings;
    settings.servers = servers;
    try {
        // Built for the exception its constructor throws on settings it cannot use; the object
        // itself is dropped at once.
        corvane::asio::Resolver check(io, settings);
    } catch (const std::runtime_error& e) {
        // Returned as text rather than thrown on, so that parse can hand it to args.usage like its
        // other complaints. Exceptions that are not a runtime_error pass through to main.
        return std::string("--dns-server: ") + e.what();
    }
    return "";
}

// Read whole before anything happens, so that a mistake on its last line
// does not leave the account half changed.
void loadScript(ClientOptions& options, const std::string& fileName) {
    std::ifstream file(fileName);
    if (!file) throw std::runtime_error("cannot read the commands in " + fileName);
    // Every address in the script is checked against options.server, so parse has to fill that in
    // before it calls this. A bad line throws Command::Invalid, which is a runtime_error and ends
    // in main's catch.
    options.script = example::readScript(file, fileName, options.server);
    // A file without commands may leave the script empty, so this flag, not the size of the deque,
    // tells that a script was given.
    options.scripted = true;
}

// Works in two steps: the loop only collects what was given, and the checks that involve several
// options come after it, so the order on the command line does not matter. Mistakes in the
// arguments go to args.usage; files that cannot be read are thrown to main.
ClientOptions parse(int argc, char** argv) {
    ClientOptions options;
    std::string jid;
    std::string commandFile;
    example::Arguments args(argc, argv, "corvane-client", usageText);
    while (args.next()) {
        const std::string& arg = args.current();
        if (args.connectionOption(options)) continue;
        if (arg == "--auth") {
            std::string name = args.value();
            if (!example::authMethodNamed(name, options.authType))
                args.usage("unknown authentication method '" + name + "'");
        } else if (arg == "--ca-file") {
            options.caFile = args.value();
        } else if (arg == "--dns-server") {
            options.dnsServers.push_back(args.value());
        } else if (arg == "--direct-tls") {
            options.directTls = true;
        } else if (arg == "--allow-plaintext") {
            options.allowPlaintext = true;
        } else if (arg == "--register") {
            options.registerFirst = true;
        } else if (arg == "--commands") {
            // Only the name is kept for now: the account's server, needed to check the script, may
            // come later on the command line.
            commandFile = args.value();
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            // Matches the option alone and with "=value" attached. It has to stand before the
            // isOption branch, which would call it merely unknown.
            args.usage("the password is never given on the command line; set CORVANE_PASSWORD");
        } else if (args.isOption()) {
            args.usage("unknown option " + arg);
        } else if (jid.empty()) {
            jid = arg;
        } else {
            args.usage("only one address may be given");
        }
    }
    // Holds for the final method, so "--ca-file x --auth digest" is refused just like "--auth
    // digest --ca-file x".
    if (options.authType != corvane::Session::Sasl &&
        (!options.caFile.empty() || options.allowPlaintext || options.directTls)) {
        // One option is named even when several clash: with --direct-tls and --allow-plaintext
        // both given, the complaint names --direct-tls.
        const char* option = !options.caFile.empty() ? "--ca-file"
                             : options.directTls     ? "--direct-tls"
                                                     : "--allow-plaintext";
        args.usage(std::string(option) + " goes with --auth sasl: the legacy logins use no TLS");
    }
    if (options.directTls && options.allowPlaintext)
        args.usage("--allow-plaintext and --direct-tls exclude each other: direct TLS is never unencrypted");
    // The login needs a user name, so a bare server name is turned down before the address is
    // taken apart.
    if (jid.find('@') == std::string::npos) args.usage("give the account as USER@SERVER");
    options.user = corvane::JID::getUser(jid);
    options.server = corvane::JID::getHost(jid);
    std::string problem = example::addressProblem(jid, options.server);
    if (!problem.empty()) args.usage(problem);
    std::string resource = corvane::JID::getResource(jid);
    // An address without a resource keeps the default from ClientOptions.
    if (!resource.empty()) options.resource = resource;
    std::string dnsProblem = nameServerProblem(options.dnsServers);
    if (!dnsProblem.empty()) args.usage(dnsProblem);
    // Comes after options.server is set and the address has passed its check, because the script's
    // addresses are measured against that server.
    if (!commandFile.empty()) loadScript(options, commandFile);
    // Opened again only once the server has agreed to TLS, long after the
    // password was asked for.
    if (!options.caFile.empty() && !std::ifstream(options.caFile))
        throw std::runtime_error("cannot read the certificate authorities in " + options.caFile);
    return options;
}

}  // namespace

// Exit status 1 stands for an exception caught here; otherwise the status is the one run()
// returns. The /dev/null opened first lands on descriptor 0 when that is closed, since open takes
// the lowest free number, and reading it gives the end of input at once.
int main(int argc, char** argv) {
    // A closed standard input would leave its number to the first file the
    // program opens, which would then be read as commands.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) ::open("/dev/null", O_RDONLY);
    try {
        ClientOptions options = parse(argc, argv);
        // Asked for only after parse has accepted the arguments and read the script, so nobody
        // types a password just to be told of a mistyped option.
        std::string password = example::readSecret("CORVANE_PASSWORD", "password");
        example::Client client(options, password);
        return client.run();
    } catch (const std::exception& e) {
        std::cerr << "corvane-client: " << e.what() << std::endl;
        return 1;
    }
}
