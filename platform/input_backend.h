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

// Joysticks as a backend reports them: a device takes a slot (0..kJoystickSlots-1) when it
// connects; axis values are -32768..32767 (axis 0 x, 1 y, 2 z, 3 r, 4 u, 5 v).
void deliverJoystickAdded(int32_t slot, uint32_t buttons, uint32_t axes);
void deliverJoystickRemoved(int32_t slot);
void deliverJoystickAxis(int32_t slot, uint32_t axis, int32_t value);
void deliverJoystickButton(int32_t slot, uint32_t button, bool down);
// The first slot no device holds, or -1.
int32_t joystickFreeSlot();
// The button swap the backend reports.
void setMouseButtonsSwapped(bool swapped);

// Polled state alone, for input that reaches no window of ours.
void keySetDown(uint32_t key, bool down);
void inputReset();
// A pointer warp the backend thread still has to do: true with the position once.
bool takePointerWarp(int* x, int* y);
// A cursor change the backend thread still has to show: true with the cursor once.
bool takeCursorChange(CursorId* cursor);
// Drops the hot keys of a window that goes; called with the window table's lock held.
void dropWindowHotKeys(WindowId window);
