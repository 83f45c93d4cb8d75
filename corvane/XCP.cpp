#include <corvane/XCP.h>

namespace corvane {

XCP::XCP() = default;

XCP::XCP(const char* message) : message(message ? message : "") {}

}  // namespace corvane
