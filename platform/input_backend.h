// The input service as a backend implements it (sdl/sdl_input.cpp, headless/headless_input.cpp),
// and the input a backend reports.
#pragma once
#include <cstdint>

#include "platform/input.h"

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // Puts the process-wide cursor and pointer requests on screen (takeCursorChange,
  // takePointerWarp). Runs on the backend thread.
  virtual void applyCursor() = 0;
};

// Input as a backend reports it: updates the polled state and posts the messages.
void deliverKeyDown(WindowId window, uint32_t key, uint32_t modifiers);
void deliverKeyUp(WindowId window, uint32_t key);
void deliverChar(WindowId window, uint32_t ch);
void deliverMouseMove(WindowId window, int clientX, int clientY);
void deliverMouseButton(WindowId window, uint32_t buttonKey, bool down);
void deliverWheel(WindowId window, int32_t delta);
void deliverHotKey(WindowId window, int32_t id);

// Polled state alone, for input that reaches no window of ours.
void keySetDown(uint32_t key, bool down);
void inputReset();
// A pointer warp the backend thread still has to do: true with the position once.
bool takePointerWarp(int* x, int* y);
// A cursor change the backend thread still has to show: true with the cursor once.
bool takeCursorChange(CursorId* cursor);
// Drops the hot keys of a window that goes; called with the window table's lock held.
void dropWindowHotKeys(WindowId window);
