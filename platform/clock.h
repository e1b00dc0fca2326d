// The millisecond clock, sleeping and local time. A virtual clock for tests replaces the
// real one: sleeping then advances virtual time by the amount asked and returns at once.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start; wraps at 32 bits.
uint32_t clockTicks();
// Sleeps ms milliseconds (0 yields the processor).
void clockSleep(uint32_t ms);

struct LocalTime {
  int32_t year, month, day;  // month 1-12
  int32_t hour, minute, second, millisecond;
  int32_t weekday;  // 0 = Sunday
};
LocalTime clockLocalTime();

// Virtual clock: on = true starts it at start ms; off returns to the real clock.
void clockSetVirtual(bool on, uint32_t start = 0);
bool clockIsVirtual();
// Advances the virtual clock (wakes threads waiting for timers). Ignored on the real clock.
void clockAdvance(uint32_t ms);
