/*
 * Reads the processor's time-stamp counter through the compiler's rdtsc intrinsic.
 */
#include "platform/cycle_counter.h"

#include <x86intrin.h>

uint64_t cycleCount() { return __rdtsc(); }
