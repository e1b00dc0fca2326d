// Key codes, polled input, hot keys and the cursor. The key numbering is the engine's: scripts
// see these values. Key state is process-wide and fed by the backend from the window thread;
// any thread reads it.
#pragma once
#include <cstdint>

#include "platform/window.h"

using CursorId = uintptr_t;

enum KeyCode : uint32_t {
  KeyMouseLeft = 0x01,
  KeyMouseRight = 0x02,
  KeyCancel = 0x03,
  KeyMouseMiddle = 0x04,
  KeyMouseX1 = 0x05,
  KeyMouseX2 = 0x06,
  KeyBackspace = 0x08,
  KeyTab = 0x09,
  KeyClear = 0x0C,
  KeyEnter = 0x0D,
  KeyShift = 0x10,
  KeyControl = 0x11,
  KeyAlt = 0x12,
  KeyPause = 0x13,
  KeyCapsLock = 0x14,
  KeyEscape = 0x1B,
  KeySpace = 0x20,
  KeyPageUp = 0x21,
  KeyPageDown = 0x22,
  KeyEnd = 0x23,
  KeyHome = 0x24,
  KeyLeft = 0x25,
  KeyUp = 0x26,
  KeyRight = 0x27,
  KeyDown = 0x28,
  KeyPrintScreen = 0x2C,
  KeyInsert = 0x2D,
  KeyDelete = 0x2E,
  Key0 = 0x30,  // '0'-'9': 0x30-0x39
  Key9 = 0x39,
  KeyA = 0x41,  // 'A'-'Z': 0x41-0x5A
  KeyZ = 0x5A,
  KeyPad0 = 0x60,  // keypad digits 0x60-0x69
  KeyPad9 = 0x69,
  KeyPadMultiply = 0x6A,
  KeyPadAdd = 0x6B,
  KeyPadSubtract = 0x6D,
  KeyPadDecimal = 0x6E,
  KeyPadDivide = 0x6F,
  KeyF1 = 0x70,  // F1-F12: 0x70-0x7B
  KeyF2 = 0x71,
  KeyF5 = 0x74,
  KeyF10 = 0x79,
  KeyF12 = 0x7B,
  KeyNumLock = 0x90,
  KeyScrollLock = 0x91,
  KeyLeftShift = 0xA0,
  KeyRightShift = 0xA1,
  KeyLeftControl = 0xA2,
  KeyRightControl = 0xA3,
  KeyLeftAlt = 0xA4,
  KeyRightAlt = 0xA5,
  KeySemicolon = 0xBA,
  KeyEquals = 0xBB,
  KeyComma = 0xBC,
  KeyMinus = 0xBD,
  KeyPeriod = 0xBE,
  KeySlash = 0xBF,
  KeyBackquote = 0xC0,
  KeyLeftBracket = 0xDB,
  KeyBackslash = 0xDC,
  KeyRightBracket = 0xDD,
  KeyQuote = 0xDE,
};

// State bits of a key query.
enum : uint16_t { KeyStateDown = 0x8000, KeyStatePressed = 0x0001, KeyStateToggled = 0x0001 };

// Asynchronous state of a key (0-255): KeyStateDown while it is down, KeyStatePressed when it
// went down since the previous query of that key (the query clears it). Other keys give 0.
uint16_t keyAsyncState(uint32_t key);
// The key's state without clearing anything: KeyStateDown while down, KeyStateToggled when it
// has been pressed an odd number of times.
uint16_t keyState(uint32_t key);

// Pointer position in screen coordinates, and in the client coordinates of a window.
void pointerGetScreen(int* x, int* y);
bool pointerSetScreen(int x, int y);
bool pointerGetClient(WindowId window, int* x, int* y);
bool pointerSetClient(WindowId window, int x, int y);
// True when the system exchanges the left and right buttons. KeyMouseLeft and KeyMouseRight
// are the physical buttons; with the swap on, the logical (primary) button is KeyMouseRight.
// The sdl backend reports buttons as the window system has already mapped them and never
// swaps; the headless backend swaps when a test asks (headlessSetButtonsSwapped).
bool mouseButtonsSwapped();

// ---------------------------------------------------------------------------------------------
// Key injection

// Flags of an injected key event.
enum : uint32_t { KeyInjectExtended = 0x1, KeyInjectUp = 0x2 };
// Injects a key (0-255) as if typed: the focused window gets the key messages (with the
// modifiers currently held), and the key state changes; without a focused window only the
// key state changes. Any thread.
void keyInject(uint32_t key, uint32_t flags);

// ---------------------------------------------------------------------------------------------
// Joysticks

// Joystick ids 0..kJoystickSlots-1, given to devices in the order they connect. Axes run from
// 0 to 65535 (centre 32768), buttons are bits 0..31.
constexpr int kJoystickSlots = 16;
constexpr uint32_t kJoystickAxisMax = 65535;
struct JoystickCaps {
  uint32_t xMin, xMax, yMin, yMax;
  uint32_t buttons;  // number of buttons, 0..32
  uint32_t axes;     // number of axes, 0..6
};
struct JoystickPosition {
  uint32_t x, y, z, r, u, v;  // axes a device lacks stay at the centre
  uint32_t buttons;           // bit n: button n is down
};
// False when no joystick is connected under the id.
bool joystickCaps(int32_t id, JoystickCaps* out);
bool joystickRead(int32_t id, JoystickPosition* out);

// ---------------------------------------------------------------------------------------------
// Hot keys

enum : uint32_t { HotKeyAlt = 1, HotKeyControl = 2, HotKeyShift = 4 };
// A key pressed with exactly these modifiers reaches the window as MsgHotKey instead of a key
// message. False when the id or the combination is taken.
bool hotKeyRegister(WindowId window, int32_t id, uint32_t modifiers, uint32_t key);
bool hotKeyUnregister(WindowId window, int32_t id);

// ---------------------------------------------------------------------------------------------
// Cursor

// The arrow cursor (never 0). 0 stands for "no cursor" (hidden).
CursorId cursorArrow();
// Shows the given cursor over the windows; returns the one set before.
CursorId cursorSet(CursorId cursor);
CursorId cursorGet();
