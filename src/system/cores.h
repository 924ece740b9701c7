// How many processor cores the process may run on: its CPU affinity, not
// the machine's count.
#pragma once

#include <cstdint>

int32_t usableCores();
