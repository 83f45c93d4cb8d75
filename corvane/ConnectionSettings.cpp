#include <corvane/detail/ConnectionSettings.h>

#include <corvane/JID.h>

namespace corvane {

namespace {

// Servers refuse longer parts of an address (RFC 7622 3.1).
const std::size_t longestPart = 1023;

bool isLabelCharacter(char c) {
    auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || byte >= 0x80;
}

// Why name is not a DNS name of letters, digits, '-' and UTF-8 in labels
// parted by dots; "" when it is one. what names it in the sentence.
std::string hostNameProblem(const std::string& name, const char* what) {
    if (name.size() > longestPart) return std::string(what) + " is too long";
    std::size_t labelStart = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (i == labelStart) return std::string(what) + " '" + name + "' has an empty part between dots";
            labelStart = i + 1;
        } else if (!isLabelCharacter(name[i])) {
            return std::string(what) + " '" + name + "' has a character a host name cannot have";
        }
    }
    return "";
}

bool hasControlCharacter(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

std::string addressProblem(const Connection::Settings& settings) {
    if (settings.domain.empty()) return "the account's address has no domain";
    std::string problem = hostNameProblem(settings.domain, "the domain");
    if (!problem.empty()) return problem;
    if (settings.user.empty()) return "the account's address has no user name";
    if (settings.user.size() > longestPart) return "the user name is too long";
    if (!JID::isValidUser(settings.user))
        return "the user name '" + settings.user + "' has a space, a quote, ':', '/' or '@'";
    if (settings.resource.size() > longestPart) return "the resource is too long";
    if (hasControlCharacter(settings.resource)) return "the resource has a control character";
    return "";
}

std::string securityProblem(const Connection::Settings& settings, Connection::Tls how) {
    if (how != Connection::Tls::StartTls && how != Connection::Tls::Direct && how != Connection::Tls::UnsafePlaintext)
        return "the TLS policy " + std::to_string(static_cast<int>(how)) +
               " is none of StartTls, Direct, UnsafePlaintext";
    if (how == Connection::Tls::StartTls && settings.login != Session::Sasl)
        return "the legacy login methods do not start TLS: log in with Session::Sasl, or choose Tls::Direct "
               "(or, unsafely, Tls::UnsafePlaintext)";
    if (!settings.certificateName.empty()) {
        std::string problem = hostNameProblem(settings.certificateName, "the certificate name");
        if (!problem.empty()) return problem;
    }
    // The trust store is loaded here, so that a CA file that cannot be read
    // is reported before anything leaves; the TLS layer then finds it ready.
    return TlsClient::checkOptions(detail::tlsOptionsFor(settings, how == Connection::Tls::Direct));
}

}  // namespace

void Connection::Settings::setAddress(const std::string& jid) {
    const std::size_t at = jid.find('@');
    user = at == std::string::npos ? "" : jid.substr(0, at);
    const std::size_t hostStart = at == std::string::npos ? 0 : at + 1;
    const std::size_t slash = jid.find('/', hostStart);
    domain = jid.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
    resource = slash == std::string::npos ? "" : jid.substr(slash + 1);
}

TlsClient::Options detail::tlsOptionsFor(const Connection::Settings& settings, bool direct) {
    TlsClient::Options options;
    options.hostName = settings.certificateName.empty() ? settings.domain : settings.certificateName;
    options.caFile = settings.caFile;
    // XEP-0368: a server that serves several protocols on one port tells them apart by ALPN.
    if (direct) options.alpn = "xmpp-client";
    return options;
}

std::string detail::settingsProblem(const Connection::Settings& settings, Connection::Tls how) {
    std::string problem = addressProblem(settings);
    return problem.empty() ? securityProblem(settings, how) : problem;
}

}  // namespace corvane
