// The polled input: one pointer sample, the state the poll keeps (current and previous sample),
// the key mask bits, the inputCtrl selectors, and the joystick calibration records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "key.h"

// Bits of the key mask: set when the key or button is down at the poll. Bits 0 and 12 stay 0.
enum : uint32_t {
  InputMaskSpace = 0x2,
  InputMaskEscape = 0x4,
  InputMaskReturn = 0x8,  // only while Alt is up
  InputMaskDown = 0x10,
  InputMaskUp = 0x20,
  InputMaskRight = 0x40,
  InputMaskLeft = 0x80,
  InputMaskTab = 0x100,       // Tab with Shift up
  InputMaskShiftTab = 0x200,  // Tab with Shift down
  InputMaskPageDown = 0x400,
  InputMaskPageUp = 0x800,
  InputMaskShift = 0x2000,
  InputMaskAlt = 0x4000,
  InputMaskControl = 0x8000,
  InputMaskMouseLeft = 0x10000,  // the physical buttons
  InputMaskMouseRight = 0x20000,
  InputMaskMouseMiddle = 0x40000,
  InputMaskMouseX1 = 0x80000,
  InputMaskMouseX2 = 0x100000,
};

// The six button words of a sample, in order; the last is only ever cleared.
enum : int { ButtonLeft, ButtonRight, ButtonMiddle, ButtonX1, ButtonX2, ButtonSpare, kButtonWords };

// One sample of the pointer, buttons and keys.
struct PointerState {
  int32_t screenX, screenY;    // the cursor on the screen
  int32_t x, y;                // the cursor in game coordinates
  uint16_t button[kButtonWords];  // asynchronous key states: bit 15 down, bit 0 pressed since last asked
  uint32_t keyMask;            // InputMask* bits
};
static_assert(sizeof(PointerState) == 32);
static_assert(offsetof(PointerState, button) == 16);
static_assert(offsetof(PointerState, keyMask) == 28);

// The polled input of an engine run: the pointer mapping it polls with is the screen set-up's
// (screenScale, set by the sys statement's screen modes).
struct InputState {
  PointerState current;
  PointerState previous;  // current as it was before the last poll
  int32_t onScreen;       // the last poll found the converted position inside 800 x 600
};
static_assert(sizeof(InputState) == 68);

// Pointer mapping modes of the poll.
enum : int32_t { PointerMapClient = 0, PointerMapScreen = 1 };  // others: origin and scale

// Calibration of one joystick: the direction thresholds and the map from the engine's button
// numbers to the device's (255: no button).
constexpr int kJoysticks = 8;
constexpr int kJoystickMapSize = 32;
constexpr uint8_t kNoJoystickButton = 255;
struct JoystickCalib {
  uint32_t xLow, xHigh;
  uint32_t yLow, yHigh;
  uint8_t buttonMap[kJoystickMapSize];
};
static_assert(sizeof(JoystickCalib) == 48);

// Direction bits of a joystick read.
enum : uint32_t { JoystickDown = 0x10, JoystickUp = 0x20, JoystickRight = 0x40, JoystickLeft = 0x80 };

// inputCtrl selectors. Key states are asked with a selector 1..0x3FE instead: the key in the low
// byte, 0x100 to read it even while the window is inactive, 0x200 for the thread's key state.
enum : uint32_t {
  InputKeyUpdate = key("UPDATE"),
  InputKeyPosX = key("POSX"),
  InputKeyPosY = key("POSY"),
  InputKeyPosXL = key("POSX/L"),
  InputKeyPosYL = key("POSY/L"),
  InputKeyKey = key("KEY"),
  InputKeyKeyL = key("KEY/L"),
  InputKeyLBtn = key("LBTN"),  // also the click codes getInputKey returns
  InputKeyRBtn = key("RBTN"),
  InputKeyMBtn = key("MBTN"),
  InputKey1Btn = key("1BTN"),
  InputKey2Btn = key("2BTN"),
  InputKey3Btn = key("3BTN"),
  InputKeyLBtnL = key("LBTN/L"),
  InputKeyRBtnL = key("RBTN/L"),
  InputKeyMBtnL = key("MBTN/L"),
  InputKey1BtnL = key("1BTN/L"),
  InputKey2BtnL = key("2BTN/L"),
  InputKey3BtnL = key("3BTN/L"),
  InputKeySetPos = key("SETPOS"),
  InputKeyIniJo = key("INI/JO"),
  InputKeyGetPad = key("GETPAD"),
  InputKeyGetKey = key("GETKEY"),
  InputKeySndKey = key("SNDKEY"),
};
constexpr uint32_t kInputKeyStateFirst = 1, kInputKeyStateLast = 0x3FE;
constexpr uint32_t kKeyStateAnyTime = 0x100, kKeyStateThread = 0x200;

// sendKey modes; another mode value is taken as the key event flags themselves.
enum : uint32_t {
  SendKeyExtUp = key("EXTUP"),    // key up of an extended key
  SendKeyKeyUp = key("KEYUP"),    // key up
  SendKeyExtend = key("EXTEND"),  // extended key down
};
