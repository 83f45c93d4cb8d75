/*
 * Checks addresses by scanning the text alone, without a lookup, and answers with a sentence for
 * the user, empty when nothing is wrong. addressProblem() splits the address and tests the user
 * name, lengths and resource before it hands the domain to domainProblem(), so only the first
 * problem is named.
 */
#include "Address.h"

#include <corvane/JID.h>
#include <vastel/CaseInsensitiveCmp.h>

namespace example {

namespace {

// The longest part of an address; servers refuse longer ones.
const std::size_t longestPart = 1023;

bool isLabelCharacter(char c) {
    auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || byte >= 0x80;
}

}  // namespace

std::string domainProblem(const std::string& domain) {
    if (domain.empty()) return "the server's name is missing";
    if (domain.size() > longestPart) return "the server's name is too long";
    std::size_t labelStart = 0;
    // i runs one past the last character, so that the end closes the last label as a dot does.
    // "a." is refused: the dot at 1 sets labelStart to 2, and i reaches 2 with nothing in between.
    for (std::size_t i = 0; i <= domain.size(); ++i) {
        if (i == domain.size() || domain[i] == '.') {
            if (i == labelStart) return "'" + domain + "' has an empty part between dots";
            labelStart = i + 1;
        } else if (!isLabelCharacter(domain[i])) {
            return "a server's name has no '" + std::string(1, domain[i]) + "'";
        }
    }
    return "";
}

std::string addressProblem(const std::string& address, const std::string& ownServer) {
    // Cut at the first '/' before looking for '@', since a resource may hold an '@' of its own.
    std::size_t slash = address.find('/');
    std::string bare = address.substr(0, slash);
    std::size_t at = bare.find('@');
    std::string user = at == std::string::npos ? "" : bare.substr(0, at);
    std::string domain = at == std::string::npos ? bare : bare.substr(at + 1);
    std::string resource = slash == std::string::npos ? "" : address.substr(slash + 1);
    std::string problem;
    if (at != std::string::npos && user.empty())
        problem = "the user name before '@' is missing";
    else if (at != std::string::npos && !corvane::JID::isValidUser(user))
        problem = "a user name has no spaces, quotes, ':', '/' or '@'";
    else if (user.size() > longestPart || resource.size() > longestPart)
        problem = "it is too long";
    else if (slash != std::string::npos && resource.empty())
        problem = "the resource after '/' is missing";
    else
        problem = domainProblem(domain);
    // Neither name sorting before the other means they are equal but for letter case.
    bool ownServerName =
        !vastel::CaseInsensitiveCmp::less(domain, ownServer) && !vastel::CaseInsensitiveCmp::less(ownServer, domain);
    if (problem.empty() && domain.find('.') == std::string::npos && !ownServerName)
        problem = "give USER@SERVER, or a server's full name such as example.org";
    return problem.empty() ? problem : "'" + address + "' is not an address: " + problem;
}

}  // namespace example
