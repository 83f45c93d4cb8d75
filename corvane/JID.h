#pragma once

#include <string>

#include <vastel/Api.h>

namespace corvane {

/// Operations on JIDs held as plain `user@host/resource` texts. "@" and "/" are
/// each searched from the start of the whole text; nothing is trimmed,
/// lower-cased or normalised.
class CORVANE_API JID {
public:
    JID() = delete;

    /// Everything before the first "@"; the whole text when there is none.
    static std::string getUser(const std::string& jid);
    /// The host part. Without "@" it is the text before the first "/" (all of
    /// it without "/"); with "@" it is the text after it, up to a "/" that
    /// follows the "@" or to the end.
    static std::string getHost(const std::string& jid);
    /// Everything after the first "/"; "" when there is none.
    static std::string getResource(const std::string& jid);
    /// The bare JID: everything before the first "/"; the whole text without one.
    static std::string getUserHost(const std::string& jid);
    /// False for "" and for a text holding a space, "@", "/", "'", '"' or ":".
    static bool isValidUser(const std::string& user);
    /// As isValidUser, but ":" is allowed (a host may carry a port).
    static bool isValidHost(const std::string& host);
    /// Three-way order: the bare JIDs ignoring ASCII letter case, then the
    /// resources exactly. A JID without resource orders before the same bare
    /// JID with one.
    static int compare(const std::string& a, const std::string& b);
};

}  // namespace corvane
