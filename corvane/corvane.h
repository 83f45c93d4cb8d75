#pragma once

// The whole public interface of the library.
#include <orlix/orlix.h>
#include <vastel/vastel.h>
