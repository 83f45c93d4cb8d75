#pragma once

#include <string>

#include <vastel/Api.h>

namespace corvane {

/// Base of the library's lookup exceptions: one message text, thrown by value
/// and caught by reference. Subclasses add nothing but their type.
class CORVANE_API XCP {
public:
    /// An empty message.
    XCP();
    /// A null text is taken as the empty one.
    explicit XCP(const char* text);
    /// A copy of the message.
    XCP(const XCP&) = default;
    /// Copies the other exception's message.
    XCP& operator=(const XCP&) = default;

    /// The message; "" when none was given.
    const std::string& getMessage() const { return message; }

private:
    std::string message;
};

/// For callers that have to refuse an operation they do not provide; the
/// library itself never throws it.
class CORVANE_API XCP_NotImplemented : public XCP {
public:
    /// A null text is taken as the empty one.
    explicit XCP_NotImplemented(const char* text) : XCP(text) {}
};

}  // namespace corvane
