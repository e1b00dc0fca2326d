// Input of the sdl backend: keys and buttons in the engine's numbering, keyboard, text and mouse
// events turned into key state and messages, and the cursor and pointer warps put on screen.
#include "platform/sdl/sdl_backend.h"
#include "platform/text_codec.h"

#include <algorithm>

namespace {

// Freed by the SdlInput destructor. applyCursor uses it only when it is non-null, so a cursor
// change before the first screen window exists only shows or hides whatever cursor SDL has.
SDL_Cursor* arrow = nullptr;  // the one cursor shape drawn; made with the first screen window

// Letters and digits go by keycode, the symbol the current layout puts on the key; every other key
// goes by scancode, its physical position. For example, SDLK_c gives KeyA + 2. Left and right
// modifiers collapse to one code here, and sideKey supplies the side-specific one. Unmapped keys
// give 0, which callers drop.
uint32_t keyFromSdl(const SDL_Keysym& k) {
  if (k.sym >= SDLK_a && k.sym <= SDLK_z) return KeyA + uint32_t(k.sym - SDLK_a);
  if (k.sym >= SDLK_0 && k.sym <= SDLK_9) return Key0 + uint32_t(k.sym - SDLK_0);
  SDL_Scancode s = k.scancode;
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return KeyF1 + uint32_t(s - SDL_SCANCODE_F1);
  // SDL numbers keypad 1 to 9 in a row but puts keypad 0 after them, so 0 is handled in the switch
  // below. For example, KP_5 gives KeyPad0 + 1 + 4 = KeyPad0 + 5.
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return KeyPad0 + 1 + uint32_t(s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_KP_0: return KeyPad0;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return KeyEnter;
    case SDL_SCANCODE_ESCAPE: return KeyEscape;
    case SDL_SCANCODE_SPACE: return KeySpace;
    case SDL_SCANCODE_BACKSPACE: return KeyBackspace;
    case SDL_SCANCODE_TAB: return KeyTab;
    case SDL_SCANCODE_LEFT: return KeyLeft;
    case SDL_SCANCODE_UP: return KeyUp;
    case SDL_SCANCODE_RIGHT: return KeyRight;
    case SDL_SCANCODE_DOWN: return KeyDown;
    case SDL_SCANCODE_PAGEUP: return KeyPageUp;
    case SDL_SCANCODE_PAGEDOWN: return KeyPageDown;
    case SDL_SCANCODE_HOME: return KeyHome;
    case SDL_SCANCODE_END: return KeyEnd;
    case SDL_SCANCODE_INSERT: return KeyInsert;
    case SDL_SCANCODE_DELETE: return KeyDelete;
    case SDL_SCANCODE_PRINTSCREEN: return KeyPrintScreen;
    case SDL_SCANCODE_PAUSE: return KeyPause;
    case SDL_SCANCODE_CAPSLOCK: return KeyCapsLock;
    case SDL_SCANCODE_NUMLOCKCLEAR: return KeyNumLock;
    case SDL_SCANCODE_SCROLLLOCK: return KeyScrollLock;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return KeyShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return KeyControl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return KeyAlt;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyPadMultiply;
    case SDL_SCANCODE_KP_PLUS: return KeyPadAdd;
    case SDL_SCANCODE_KP_MINUS: return KeyPadSubtract;
    case SDL_SCANCODE_KP_PERIOD: return KeyPadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return KeyPadDivide;
    case SDL_SCANCODE_SEMICOLON: return KeySemicolon;
    case SDL_SCANCODE_EQUALS: return KeyEquals;
    case SDL_SCANCODE_COMMA: return KeyComma;
    case SDL_SCANCODE_MINUS: return KeyMinus;
    case SDL_SCANCODE_PERIOD: return KeyPeriod;
    case SDL_SCANCODE_SLASH: return KeySlash;
    case SDL_SCANCODE_GRAVE: return KeyBackquote;
    case SDL_SCANCODE_LEFTBRACKET: return KeyLeftBracket;
    case SDL_SCANCODE_BACKSLASH: return KeyBackslash;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyRightBracket;
    case SDL_SCANCODE_APOSTROPHE: return KeyQuote;
    default: return 0;
  }
}

// A second code for a modifier key, so both the generic state (KeyShift) and the side state
// (KeyLeftShift) are kept. Gives 0 for any key that is not a modifier.
uint32_t sideKey(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_LSHIFT: return KeyLeftShift;
    case SDL_SCANCODE_RSHIFT: return KeyRightShift;
    case SDL_SCANCODE_LCTRL: return KeyLeftControl;
    case SDL_SCANCODE_RCTRL: return KeyRightControl;
    case SDL_SCANCODE_LALT: return KeyLeftAlt;
    case SDL_SCANCODE_RALT: return KeyRightAlt;
    default: return 0;
  }
}

// The KMOD_ALT, KMOD_CTRL and KMOD_SHIFT masks cover both sides, so either Alt key sets HotKeyAlt.
uint32_t modifiersFromSdl(uint16_t mod) {
  uint32_t m = 0;
  if (mod & KMOD_ALT) m |= HotKeyAlt;
  if (mod & KMOD_CTRL) m |= HotKeyControl;
  if (mod & KMOD_SHIFT) m |= HotKeyShift;
  return m;
}

// Any other button, such as a sixth one, gives 0 and is dropped.
uint32_t buttonKey(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return KeyMouseLeft;
    case SDL_BUTTON_RIGHT: return KeyMouseRight;
    case SDL_BUTTON_MIDDLE: return KeyMouseMiddle;
    case SDL_BUTTON_X1: return KeyMouseX1;
    case SDL_BUTTON_X2: return KeyMouseX2;
    default: return 0;
  }
}

// An open joystick or game controller and the slot it reports to. A game controller is read
// through its standard layout (buttons A, B, X, Y, left and right shoulder, back, start, left
// and right stick; axes left x, left y, the triggers as one z axis, right y, right x); its
// joystick events are ignored then.
struct OpenPad {
  // SDL's instance id, which joystick and controller events carry in their which field.
  SDL_JoystickID instance;
  // The engine's slot, taken from joystickFreeSlot when the pad opens.
  int32_t slot;
  // Null for a plain joystick. When it is set, joystick belongs to it and is closed through
  // SDL_GameControllerClose.
  SDL_GameController* controller;
  SDL_Joystick* joystick;
  // Last value of each trigger, kept so the shared z axis can be computed from both.
  int32_t leftTrigger, rightTrigger;
};
// Only the first padCount entries are live, and they are in no order, because closePad moves the
// last entry into the gap.
OpenPad pads[kJoystickSlots];
int padCount = 0;

// The counts reported for a game controller. They match the indices 0 to 9 from controllerButton
// and 0 to 4 from controllerAxis.
constexpr uint32_t kControllerButtons = 10;
constexpr uint32_t kControllerAxes = 5;

// Linear search by instance id. Gives null for a device that was never opened, for example when
// its open failed or the table was full.
OpenPad* findPad(SDL_JoystickID instance) {
  for (int k = 0; k < padCount; ++k)
    if (pads[k].instance == instance) return &pads[k];
  return nullptr;
}

// deviceIndex is SDL's device index from the added event, not an instance id. The function returns
// without reporting anything when the table is full, no slot is free or the open fails. For a
// plain joystick, the button count is clamped to 0..32 and the axis count to 0..6 before they are
// reported.
void openPad(int deviceIndex) {
  if (padCount >= kJoystickSlots) return;
  int32_t slot = joystickFreeSlot();
  if (slot < 0) return;
  // Zero-initialised so that controller stays null when the device is not a game controller.
  OpenPad p{};
  p.slot = slot;
  if (SDL_IsGameController(deviceIndex)) p.controller = SDL_GameControllerOpen(deviceIndex);
  if (p.controller) {
    p.joystick = SDL_GameControllerGetJoystick(p.controller);
  } else {
    p.joystick = SDL_JoystickOpen(deviceIndex);
    if (!p.joystick) return;
  }
  p.instance = SDL_JoystickInstanceID(p.joystick);
  if (findPad(p.instance)) {  // already open: drop the extra reference
    if (p.controller) SDL_GameControllerClose(p.controller); else SDL_JoystickClose(p.joystick);
    return;
  }
  // The pad is stored before it is reported, so the pad is already in the table while
  // deliverJoystickAdded runs.
  pads[padCount++] = p;
  if (p.controller)
    deliverJoystickAdded(slot, kControllerButtons, kControllerAxes);
  else
    deliverJoystickAdded(slot, uint32_t(std::clamp(SDL_JoystickNumButtons(p.joystick), 0, 32)),
                         uint32_t(std::clamp(SDL_JoystickNumAxes(p.joystick), 0, 6)));
}

// Reports the removal before closing the device. After the move, p points at a different pad (or
// at itself when it was the last entry), so callers must not use it again.
void closePad(OpenPad* p) {
  deliverJoystickRemoved(p->slot);
  if (p->controller)
    SDL_GameControllerClose(p->controller);
  else
    SDL_JoystickClose(p->joystick);
  *p = pads[--padCount];
}

// Buttons outside the standard layout, such as the d-pad or guide, give -1 and padEvent drops
// them.
int32_t controllerButton(uint8_t b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return 0;
    case SDL_CONTROLLER_BUTTON_B: return 1;
    case SDL_CONTROLLER_BUTTON_X: return 2;
    case SDL_CONTROLLER_BUTTON_Y: return 3;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 4;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 5;
    case SDL_CONTROLLER_BUTTON_BACK: return 6;
    case SDL_CONTROLLER_BUTTON_START: return 7;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 8;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 9;
    default: return -1;
  }
}

// SDL reports each trigger as 0..32767, so z spans -32767..32767. For example, the left trigger
// fully down with the right released gives z = 32767, and both fully down gives 0.
void controllerAxis(OpenPad* p, uint8_t axis, int32_t value) {
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: deliverJoystickAxis(p->slot, 0, value); return;
    case SDL_CONTROLLER_AXIS_LEFTY: deliverJoystickAxis(p->slot, 1, value); return;
    case SDL_CONTROLLER_AXIS_RIGHTY: deliverJoystickAxis(p->slot, 3, value); return;
    case SDL_CONTROLLER_AXIS_RIGHTX: deliverJoystickAxis(p->slot, 4, value); return;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: p->leftTrigger = value; break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: p->rightTrigger = value; break;
    default: return;
  }
  // The triggers share z: the left one pulls it up, the right one down.
  deliverJoystickAxis(p->slot, 2, p->leftTrigger - p->rightTrigger);
}

// SDL sends raw joystick events for a game controller too, so the controller checks below make
// each input report once. Added events carry a device index, while removed and input events carry
// an instance id.
void padEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_JOYDEVICEADDED: openPad(e.jdevice.which); return;
    case SDL_JOYDEVICEREMOVED:
      if (OpenPad* p = findPad(e.jdevice.which)) closePad(p);
      return;
    case SDL_JOYAXISMOTION:
      if (OpenPad* p = findPad(e.jaxis.which); p && !p->controller) deliverJoystickAxis(p->slot, e.jaxis.axis, e.jaxis.value);
      return;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (OpenPad* p = findPad(e.jbutton.which); p && !p->controller)
        deliverJoystickButton(p->slot, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN);
      return;
    case SDL_CONTROLLERAXISMOTION:
      if (OpenPad* p = findPad(e.caxis.which); p && p->controller) controllerAxis(p, e.caxis.axis, e.caxis.value);
      return;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      OpenPad* p = findPad(e.cbutton.which);
      int32_t b = controllerButton(e.cbutton.button);
      if (p && p->controller && b >= 0) deliverJoystickButton(p->slot, uint32_t(b), e.type == SDL_CONTROLLERBUTTONDOWN);
      return;
    }
    default: return;
  }
}

// The destructor frees the cursor and closes every open pad, reporting each removal.
class SdlInput final : public InputBackend {
 public:
  ~SdlInput() override {
    if (arrow) SDL_FreeCursor(arrow);
    arrow = nullptr;
    while (padCount > 0) closePad(&pads[padCount - 1]);
  }

  // Runs only on the video thread. Cursor id 0 hides the cursor, and any other id shows the single
  // arrow. A pending pointer warp is applied in global screen coordinates.
  void applyCursor() override {
    if (!sdlOnThread()) return;
    CursorId c;
    if (takeCursorChange(&c)) {
      if (c == 0) {
        SDL_ShowCursor(SDL_DISABLE);
      } else {
        if (arrow) SDL_SetCursor(arrow);
        SDL_ShowCursor(SDL_ENABLE);
      }
    }
    int x, y;
    if (takePointerWarp(&x, &y)) SDL_WarpMouseGlobal(x, y);
  }
};

}  // namespace

std::unique_ptr<InputBackend> makeSdlInputBackend() { return std::make_unique<SdlInput>(); }

void sdlPrepareCursor() {
  // Created once; later calls keep the existing cursor.
  if (!arrow) arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
}

// For a key, the side state is set even when the key maps to no engine code or no engine window.
// For example, right shift sets KeyRightShift down and then delivers KeyShift. A key or button on
// no known window only updates key state and sends no message. A key-up carries no modifiers.
void sdlInputEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      WindowId id = sdlWindowOf(e.key.windowID);
      uint32_t key = keyFromSdl(e.key.keysym);
      if (uint32_t side = sideKey(e.key.keysym.scancode)) keySetDown(side, e.type == SDL_KEYDOWN);
      if (!key) return;
      if (!id) {
        keySetDown(key, e.type == SDL_KEYDOWN);
        return;
      }
      if (e.type == SDL_KEYDOWN)
        deliverKeyDown(id, key, modifiersFromSdl(e.key.keysym.mod));
      else
        deliverKeyUp(id, key);
      return;
    }
    case SDL_TEXTINPUT: {
      WindowId id = sdlWindowOf(e.text.windowID);
      if (!id) return;
      // The UTF-8 text becomes Shift JIS (CP932) bytes, and each byte is delivered on its own, so
      // a double-byte character arrives as two calls, lead byte first. Control bytes below 0x20
      // are dropped.
      for (unsigned char c : utf8ToSjis(e.text.text))
        if (c >= 0x20) deliverChar(id, c);
      return;
    }
    case SDL_MOUSEMOTION: {
      if (WindowId id = sdlWindowOf(e.motion.windowID)) deliverMouseMove(id, e.motion.x, e.motion.y);
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      uint32_t key = buttonKey(e.button.button);
      WindowId id = sdlWindowOf(e.button.windowID);
      if (!key) return;
      if (id)
        deliverMouseButton(id, key, e.type == SDL_MOUSEBUTTONDOWN);
      else
        keySetDown(key, e.type == SDL_MOUSEBUTTONDOWN);
      return;
    }
    case SDL_MOUSEWHEEL: {
      WindowId id = sdlWindowOf(e.wheel.windowID);
      int32_t y = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      // Each wheel notch becomes 120. For example, one notch up gives 120. A flipped direction is
      // negated to undo SDL's inversion. Wheel events on no known window, or with a vertical value
      // of 0, are dropped.
      if (id && y != 0) deliverWheel(id, y * 120);
      return;
    }
    // Every other event type goes to padEvent, which ignores types it does not know.
    default: padEvent(e); return;
  }
}
