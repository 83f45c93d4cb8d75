#include <corvane/JID.h>

#include <vastel/CaseInsensitiveCmp.h>

namespace corvane {

std::string JID::getUser(const std::string& jid) { return jid.substr(0, jid.find('@')); }

std::string JID::getHost(const std::string& jid) {
    std::string::size_type at = jid.find('@');
    std::string::size_type slash = jid.find('/');
    if (at == std::string::npos) return jid.substr(0, slash);
    // A "/" before the "@" belongs to a resource that holds the "@", so the
    // host runs to the end.
    if (slash == std::string::npos || slash < at) return jid.substr(at + 1);
    return jid.substr(at + 1, slash - at - 1);
}

std::string JID::getResource(const std::string& jid) {
    std::string::size_type slash = jid.find('/');
    return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}

std::string JID::getUserHost(const std::string& jid) { return jid.substr(0, jid.find('/')); }

bool JID::isValidUser(const std::string& user) {
    return !user.empty() && user.find_first_of(" @/'\":") == std::string::npos;
}

bool JID::isValidHost(const std::string& host) {
    return !host.empty() && host.find_first_of(" @/'\"") == std::string::npos;
}

int JID::compare(const std::string& a, const std::string& b) {
    // The presence store compares every stored resource of a contact with
    // each presence received, so the parts are compared where they lie.
    const std::string_view viewA(a), viewB(b);
    const std::size_t slashA = viewA.find('/'), slashB = viewB.find('/');
    const std::string_view bareA = viewA.substr(0, slashA), bareB = viewB.substr(0, slashB);
    if (vastel::CaseInsensitiveCmp::less(bareA, bareB)) return -1;
    if (vastel::CaseInsensitiveCmp::less(bareB, bareA)) return 1;
    const std::string_view resourceA = slashA == std::string_view::npos ? std::string_view() : viewA.substr(slashA + 1);
    const std::string_view resourceB = slashB == std::string_view::npos ? std::string_view() : viewB.substr(slashB + 1);
    return resourceA.compare(resourceB);
}

}  // namespace corvane
