// Frame pacing words shared with the window thread.
#pragma once
#include <atomic>
#include <cstdint>

// Set while the engine thread works on a frame; 0 only while it sleeps in a frame or
// script wait. The window thread's repaint waits for it.
extern std::atomic<int32_t> frameBusy;

// Zeroes the pacing words (once per engine thread, before the first run).
void clearPacing();
