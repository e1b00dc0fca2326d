// The processor's time-stamp counter.
#pragma once
#include <cstdint>

// Cycles counted by the processor since an arbitrary start.
uint64_t cycleCount();
