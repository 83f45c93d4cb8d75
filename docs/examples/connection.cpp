// The connection object's ends and settings.

#include <iostream>
#include <string>
#include <vector>

#include <corvane/Connection.h>

namespace {

// The guide's code (docs/guide.md), taken out of it by docs/CMakeLists.txt.
#include "connection/ends.inc"
#include "connection/resumption.inc"

}  // namespace

// Compiled, not run.
int main() {
    corvane::Connection connection(directTls("juliet@example.org/balcony", "secret"));
    reportEnds(connection);
    std::string saved;
    resumeFrom(connection, saved);
    watchResumption(connection, saved);
    return connection.isEnded() ? 1 : 0;
}
