// The front buffer of a top-level window: 800 x 600 pixels of 32 bits, bytes B, G, R, A.
// Any thread copies pixels into it; the copy wakes the window's thread, which puts the buffer
// on screen while it waits for or peeks messages (the engine thread never touches the screen).
#pragma once
#include <cstdint>

#include "platform/window.h"

constexpr int kFrontWidth = 800;
constexpr int kFrontHeight = 600;

// Copies a width x height rectangle from src (pitch in bytes between rows) to (dx, dy) of the
// window's front buffer, clipped to the buffer. False when the window has no front buffer.
bool frontBufferCopy(WindowId window, int dx, int dy, const void* src, int srcPitch, int width, int height);
// Fills a rectangle with one pixel value (clipped).
bool frontBufferFill(WindowId window, int x, int y, int width, int height, uint32_t pixel);
// Puts the buffer on screen again as it stands (a repaint). False when there is none.
bool frontBufferShow(WindowId window);
// Copies the whole buffer (kFrontWidth * kFrontHeight pixels) out.
bool frontBufferRead(WindowId window, uint32_t* out);
// Number of times the buffer was put on screen (tests and frame meters).
uint32_t frontBufferPresents(WindowId window);
