#pragma once

#include <string>

namespace example {

// Why address is not one the example programs send to, or "" when it is:
// USER@DOMAIN or DOMAIN, either with an optional /RESOURCE.  A domain is a
// host name of letters, digits, '-' and UTF-8, its labels parted by dots.  A
// domain of one label (such as "not") names no server anyone can reach and is
// accepted only when it is ownServer, the server the program logged in to
// ("localhost", say); matching ignores ASCII letter case.
std::string addressProblem(const std::string& address, const std::string& ownServer);

// Why domain is not a host name as addressProblem takes it, or "" when it is
// one; a single label is accepted here.
std::string domainProblem(const std::string& domain);

}  // namespace example
