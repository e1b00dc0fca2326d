#include "shell/pacing.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/input.h"
#include "platform/window.h"
#include "script_object.h"
#include "shell_exports.h"
#include "ground/debug_settings.h"
#include "shell/diagnostics.h"

std::atomic<int32_t> frameBusy{1};
std::atomic<int32_t> pacingMode{0};
std::atomic<int32_t> skipCount{0};
std::atomic<uint32_t> frameStart{0};
std::atomic<uint32_t> frameEnd{0};
std::atomic<uint32_t> waitBase{0};
std::atomic<int32_t> pausedFlag{0};
std::atomic<int32_t> pauseFrameCounter{0};

namespace {

constexpr uint32_t kPauseHoldPoll = 100;  // ms between polls while F1 is still held
constexpr uint32_t kPausePoll = 16;       // ms per turn of the pause loop
constexpr int kPauseBlinkTurns = 16;      // the title blinks every 16 turns

bool keyDown(uint32_t key) { return (keyAsyncState(key) & KeyStateDown) != 0; }
bool keyPressed(uint32_t key) { return (keyAsyncState(key) & KeyStatePressed) != 0; }

bool debuggerAttached() {
  intptr_t d = funcDebugger.load();
  return d != kDebuggerSilent && d != kDebuggerEnding;
}

// The step divisor chosen by F5-F12 pressed since the last query (F5 = 1 ... F12 = 8; the
// highest wins), or 0. Every key is queried, so each press is taken once.
int32_t stepDivisor() {
  int32_t divisor = 0;
  for (uint32_t k = 0; k < 8; ++k)
    if (keyPressed(KeyF5 + k)) divisor = int32_t(k) + 1;
  return divisor;
}

// The debug pause: holds the frame until F1 ends it or a step key lets one frame through.
void pauseFrame(const char* savedTitle) {
  pausedFlag.store(1);
  windowSetText(hWndMain, kPauseTitle);
  while (keyDown(KeyF1)) clockSleep(kPauseHoldPoll);
  for (int32_t c = 0;; ++c) {
    if (c % kPauseBlinkTurns == 0) windowSetText(hWndMain, (c & kPauseBlinkTurns) ? "" : kPauseTitle);
    if (keyDown(KeyF1)) {
      while (keyDown(KeyF1)) clockSleep(0);
      pausedFlag.store(0);
      break;
    }
    // Both keys are queried so that a press of either is taken now.
    bool space = keyPressed(KeySpace);
    bool f2 = keyPressed(KeyF2);
    if (space || f2) break;
    int32_t divisor = stepDivisor();
    if (divisor > 0) {
      int32_t counter = pauseFrameCounter.load();
      if (counter % divisor == 0) {
        char name[32];
        std::snprintf(name, sizeof name, "$%06d%1d.bmp", counter, divisor);
        saveSnapshot(name, SnapshotShown);
      }
      break;
    }
    clockSleep(kPausePoll);
  }
  windowSetText(hWndMain, savedTitle);
}

}  // namespace

void clearPacing() {
  frameBusy.store(1);
  pacingMode.store(0);
  skipCount.store(0);
  frameStart.store(0);
  frameEnd.store(0);
  waitBase.store(0);
}

int32_t waitFrame(int32_t mode) {
  if (mode < 1 || mode > 3) {
    clockSleep(0);
    return 0;
  }
  const uint32_t start = clockTicks();
  frameStart.store(start);
  // The wait ends on the boundary itself. Ending a millisecond short of it would only make up
  // for a sleep that overshoots by that much; this clock's sleeps end within a fraction of a
  // millisecond, so a quick frame would start again inside that last millisecond and pass
  // its own wait without sleeping, many frames per period.
  const uint32_t sleepMs = kFramePeriod - start % kFramePeriod;

  if (debugSettings.pause) {
    char title[kPauseTitleSize] = {};
    windowGetText(hWndMain, title, sizeof title);
    pauseFrameCounter.fetch_add(1);
    if ((pausedFlag.load() || (keyAsyncState(KeyF1) & (KeyStateDown | KeyStatePressed))) && debuggerAttached()) {
      pauseFrame(title);
      frameEnd.store(start);
      return 0;
    }
  }

  frameBusy.store(0);
  clockSleep(sleepMs);
  frameBusy.store(1);
  const int32_t worked = int32_t(start - frameEnd.load());
  frameEnd.store(clockTicks());
  return worked;
}

int32_t updateSkipCount(int32_t mode, int32_t r) {
  bool punctual;
  switch (mode) {
    case 1:
    case 2:
      punctual = r <= kPunctualFrame;
      break;
    case 3:
      punctual = r <= kPunctualFrameLoose;
      break;
    case 4:
      punctual = true;
      break;
    default:
      punctual = false;
      r = 0;
      break;
  }
  int32_t count = skipCount.load();
  if (punctual) {
    if (count > 0) --count;
  } else {
    count = int32_t(uint32_t(count) + uint32_t(r / int32_t(kFramePeriod)));
    if (uint32_t(count) > uint32_t(kSkipCountLimit)) count = 0;
  }
  skipCount.store(count);
  return int32_t(uint32_t(count) & 0xFFFF);
}
