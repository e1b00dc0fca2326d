// The engine's polled input: the input state of the run, the poll with its pointer mapping and
// key mask, key-state queries, the next input event, and the joysticks with their calibration.
// The one-slot event words are shared with the window thread (the main window fills
// inputEventWord and windowActive) and with the button update (buttonEventWord).
#pragma once
#include <atomic>
#include <cstdint>

#include "include/input_state.h"
#include "platform/window.h"

extern std::atomic<uint32_t> inputEventWord;
extern std::atomic<uint32_t> buttonEventWord;
extern std::atomic<int32_t> windowActive;

extern InputState inputState;                    // zeroed at every run's start
extern JoystickCalib joystickCalib[kJoysticks];  // kept for the life of the process

// Zeroes inputState (start of every engine run). Always 0.
int initInputRun(WindowId window);

// One sample into *state: the cursor, converted by the mapping (PointerMapClient: to window's
// client area; PointerMapScreen: as it is; else x' = (x - ox) * sx / 100, the same for y); while
// active, the key mask and the button words (left and right follow the logical buttons). 1
// when the converted position lies inside 800 x 600; else 0 with the button words cleared.
// Inactive: 0, the key mask 0 and the button words as they were.
int32_t pollInput(PointerState* state, WindowId window, bool active, int32_t mode, int32_t ox, int32_t oy,
                  int32_t sx, int32_t sy);

// The key-state query of a selector 1..0x3FE: 0 while inactive unless kKeyStateAnyTime is set;
// with kKeyStateThread the key's state with its toggle bit, else its asynchronous state;
// sign-extended from 16 bits (down reads negative).
int32_t inputKeyState(uint32_t selector, bool active);

// The next input event: a button released between the last two polls (when the last poll found
// the pointer on the screen; reported again until the next poll), else buttonEventWord, else
// inputEventWord; a word read is cleared. 0 when nothing waits.
uint32_t getInputKey();

// Calibrates joystick id (0..7) for the device's ranges and maps its buttons: every entry to
// the device's own button, then entry i to the low byte of list[i] for i below count and the
// device's button count. The device's button count, or -1 (bad id, no device).
int32_t initJoystick(int32_t id, const int32_t* list, int32_t count);

// Reads joystick id: direction bits (JoystickDown...), button bits by the calibration's map
// (entry k sets bit k, and 16 + k for k < 16) and the axis positions whose outputs are given.
// 0; -1 without a direction or buttons output; -2 when the joystick cannot be read (bad id, no
// device; direction and buttons then 0).
int32_t readJoystick(uint32_t* x, uint32_t* direction, uint32_t* buttons, int32_t id, uint32_t* y, uint32_t* z,
                     uint32_t* r, uint32_t* u, uint32_t* v);
