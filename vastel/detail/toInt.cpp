#include <vastel/detail/toInt.h>

#include <climits>
#include <cstdlib>

namespace vastel {

int toInt(const std::string& text, int defaultValue) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol saturates at the long range, so clamping its result is enough.
    long value = std::strtol(start, &end, 10);
    if (end == start) return defaultValue;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace vastel
