// Frame pacing: the frame wait on 16 ms boundaries of the clock, the pacing modes and the
// skip count, the script's timed waits, the debug pause with its step keys, and the built-ins
// of the frame-timing group that scripts call.
#pragma once
#include <atomic>
#include <cstdint>


// Set while the engine thread works; 0 only while it sleeps in a frame or script wait. The
// window thread's repaint waits for it.
extern std::atomic<int32_t> frameBusy;

// The pacing words. They are shared with script threads, which may wait too; each is an
// atomic so that a concurrent wait reads a whole value.
extern std::atomic<int32_t> pacingMode;          // 1, 2, 3: the frame wait waits; else not
extern std::atomic<int32_t> skipCount;           // frames the script should skip drawing, 0-15
extern std::atomic<uint32_t> frameStart;         // clock at the start of the last frame wait
extern std::atomic<uint32_t> frameEnd;           // clock at its end (or startFrameClockCmd)
extern std::atomic<uint32_t> waitBase;           // time base of waitUntilCmd
extern std::atomic<int32_t> pausedFlag;          // the debug pause is on; kept across runs
extern std::atomic<int32_t> pauseFrameCounter;   // frame waits made with the pause switch on

constexpr uint32_t kFramePeriod = 16;  // ms; frames end on each multiple of it
// Frame times that still count as on time, by pacing mode.
constexpr int32_t kPunctualFrame = 16;      // modes 1 and 2
constexpr int32_t kPunctualFrameLoose = 20;  // mode 3
constexpr int32_t kSkipCountLimit = 15;

// Title shown while the debug pause holds the game.
constexpr char kPauseTitle[] = "[PAUSE]";
constexpr int kPauseTitleSize = 256;

// Zeroes the pacing words once per engine thread, before its first run. The pause state and
// the pause frame counter are kept; the busy flag is set, for the engine thread is working.
void clearPacing();

// Sleeps to the next 16 ms boundary of the clock (modes 1-3; other
// modes only yield and return 0) and returns the time the frame's work took: from the end of
// the previous wait to the start of this one. Carries the debug pause (F1) and its step keys
// when the "pause" debug switch is on and a debugger or console is attached; a paused frame
// returns 0.
int32_t waitFrame(int32_t mode);

// The skip-count rule after a frame wait that returned r in the given mode; returns the new
// skip count's low 16 bits.
int32_t updateSkipCount(int32_t mode, int32_t r);
