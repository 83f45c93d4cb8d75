/*
 * Keeps an exception's message text, storing an empty string for null.
 */
#include <corvane/XCP.h>

namespace corvane {

XCP::XCP() = default;

XCP::XCP(const char* text) : message(text ? text : "") {}

}  // namespace corvane
