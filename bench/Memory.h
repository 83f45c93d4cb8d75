#pragma once

#include <string>

#include "Scenario.h"

namespace bench {

// Pushes megabytes of stanzas through each memory target (or the one named
// only) and prints the resident size along the way.
void runMemory(const Context& context, const std::string& only, double megabytes);

}  // namespace bench
