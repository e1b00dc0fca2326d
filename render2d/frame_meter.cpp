#include "render2d/frame_meter.h"

#include <cstdio>

#include "platform/clock.h"
#include "ground/debug_settings.h"

FrameMeter frameMeter{};

namespace {
// Texture memory is reported by the 3D device while one exists; none exists here yet.
uint32_t availableTextureKiB() { return 0; }
}  // namespace

void countFrame() {
  FrameMeter& m = frameMeter;
  if (++m.frames >= kMeterFrames) {
    const uint32_t now = clockTicks();
    uint32_t elapsed = now - m.lastTime;
    if (elapsed == 0) elapsed = 1;
    m.lastTime = now;
    m.rate = uint32_t(m.frames) * 10000u / elapsed;
    if (debugSettings.fps) {
      int n = std::snprintf(m.text, sizeof m.text, "%u.%u|%uK", m.rate / 10, m.rate % 10, availableTextureKiB());
      m.textLength = n < 0 ? 0 : (n < kMeterTextSize ? n : kMeterTextSize - 1);
    }
    m.frames = 0;
  }
  // The meter text goes to the title area every 8th frame while the "fps" switch is on. The
  // window layer has no text drawing of its own yet, so the text is only kept up to date.
}

void resetFrameMeter() { frameMeter = FrameMeter{}; }
