// Test controls of the headless backend: input injection, recorded message boxes, front
// buffers and the virtual clock. Injected input goes to the queue of the window's thread as
// the sdl backend would deliver it, and updates the polled key and pointer state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/window.h"

// Selects the headless backend when no backend was chosen yet (false when sdl was chosen),
// then resets it: recorded boxes and queued answers, key and pointer state, focus, cursor, the
// virtual clock (off). Windows and classes stay; tests destroy their own.
bool headlessReset();

void headlessClose(WindowId window);
// Key down with the modifiers held (HotKeyAlt/HotKeyControl/HotKeyShift): delivered as a hot
// key when one is registered for the combination, as MsgSysKeyDown with Alt held or for F10,
// else as MsgKeyDown. The modifier keys are down for the duration of the call's effect on the
// key state: they stay down until headlessKeyUp releases them.
void headlessKeyDown(WindowId window, uint32_t key, uint32_t modifiers = 0);
void headlessKeyUp(WindowId window, uint32_t key);
void headlessActivate(WindowId window, bool active);
// Size state change as the window manager reports it (updates the window's show state).
void headlessSize(WindowId window, uint32_t sizeType);
void headlessWheel(WindowId window, int32_t delta);
// Moves the pointer to client position (x, y) of the window and delivers MsgMouseMove.
void headlessMouseMove(WindowId window, int x, int y);
void headlessMouseButton(WindowId window, uint32_t buttonKey, bool down);
// The system's button swap (the mouse buttons exchanged); off after a reset.
void headlessSetButtonsSwapped(bool swapped);
// Joysticks: connects a device under the id (0..kJoystickSlots-1) with the buttons and axes
// given, centred; moves an axis (0 x, 1 y, 2 z, 3 r, 4 u, 5 v) to a value -32768..32767;
// presses or releases a button (0..31); disconnects it. The reset disconnects all.
void headlessJoystickConnect(int32_t id, uint32_t buttons, uint32_t axes = 2);
void headlessJoystickAxis(int32_t id, uint32_t axis, int32_t value);
void headlessJoystickButton(int32_t id, uint32_t button, bool down);
void headlessJoystickDisconnect(int32_t id);
// Delivers MsgHotKey with the id directly.
void headlessHotKey(WindowId window, int32_t id);
// Delivers a system command (SysCmd*).
void headlessSysCommand(WindowId window, uint32_t command);

struct RecordedBox {
  WindowId owner;
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
  uint32_t style;
};
// Boxes shown since the last reset, oldest first.
std::vector<RecordedBox> headlessBoxes();
// Queues the answer of a coming box; without a queued answer a box answers BoxAnswerOk.
void headlessQueueBoxAnswer(int32_t answer);

// Renders frames of the audio mixer (16-bit stereo, 44,100 Hz) and returns the samples, left
// and right interleaved; notifications crossed fire inside the call.
std::vector<int16_t> headlessAudioRender(uint32_t frames);

// Times windowBringToFront raised the window (also from another process).
uint32_t headlessRaiseCount(WindowId window);
