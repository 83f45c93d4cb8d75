#pragma once

#include <cstdint>

namespace interop {

// The seed of a run's random choices: INTEROP_SM_SEED when set, a fresh one
// otherwise. Printed, so that a failing run can be repeated.
std::uint32_t chooseSeed();

}  // namespace interop
