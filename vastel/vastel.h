#pragma once

// Small utilities shared by the protocol classes.
#include <vastel/CaseInsensitiveCmp.h>
#include <vastel/Diagnostics.h>
#include <vastel/TimeStamp.h>
#include <vastel/ValueIterator.h>
