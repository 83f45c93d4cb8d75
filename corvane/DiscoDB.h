#pragma once

#include <sigc++/sigc++.h>

#include <vastel/Api.h>

namespace corvane {

class Session;

// The cache of service-discovery answers that every Session owns. It lives
// exactly as long as its session and registers nothing with it at
// construction.
class CORVANE_API DiscoDB : public sigc::trackable {
public:
    explicit DiscoDB(Session& session);
    DiscoDB(const DiscoDB&) = delete;
    DiscoDB& operator=(const DiscoDB&) = delete;
    virtual ~DiscoDB();

private:
    Session& session;
};

}  // namespace corvane
