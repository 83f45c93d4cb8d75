#pragma once

// Marks the classes and functions that make up the library's interface; every
// other symbol stays hidden inside the shared object.
#if defined(CORVANE_BUILDING)
#define CORVANE_API __attribute__((visibility("default")))
#else
#define CORVANE_API
#endif
