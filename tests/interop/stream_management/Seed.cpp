/*
 * Takes the seed from the environment or else from std::random_device, and prints it either way.
 */
#include "Seed.h"

#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

namespace interop {

std::uint32_t chooseSeed() {
    std::uint32_t seed = 0;
    // An empty variable counts as unset; text that does not start with a number makes std::stoul
    // throw.
    if (const char* given = std::getenv("INTEROP_SM_SEED"); given != nullptr && *given != '\0')
        seed = static_cast<std::uint32_t>(std::stoul(given));
    else
        seed = std::random_device()();
    std::cout << "stream management: seed " << seed << " (INTEROP_SM_SEED=" << seed << " repeats the choices)"
              << std::endl;
    return seed;
}

}  // namespace interop
