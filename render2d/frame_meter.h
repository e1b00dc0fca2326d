// The frame meter: counts presented frames and measures the rate every 30 of them.
#pragma once
#include <cstdint>

constexpr int32_t kMeterFrames = 30;      // frames per measurement
constexpr int32_t kMeterDrawEvery = 8;    // the meter text is drawn every 8th frame
constexpr int kMeterTextSize = 32;

struct FrameMeter {
  int32_t frames;        // presented since the last measurement
  uint32_t lastTime;     // clock at the last measurement
  uint32_t rate;         // last rate in tenths of frames per second
  char text[kMeterTextSize];  // "%d.%d|%dK" while the "fps" debug switch is on; else empty
  int32_t textLength;
};
extern FrameMeter frameMeter;

// Counts one presented frame; called after every presentation.
void countFrame();
// The meter back to its state at load (tests).
void resetFrameMeter();
