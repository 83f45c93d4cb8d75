#include <corvane/DiscoDB.h>

namespace corvane {

DiscoDB::DiscoDB(Session& session) : session(session) {}

DiscoDB::~DiscoDB() = default;

}  // namespace corvane
