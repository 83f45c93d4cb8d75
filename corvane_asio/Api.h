#pragma once

// Marks the classes and functions of the transport library's interface; every
// other symbol stays hidden inside its shared object.
#if defined(CORVANE_ASIO_BUILDING)
#define CORVANE_ASIO_API __attribute__((visibility("default")))
#else
#define CORVANE_ASIO_API
#endif
