// The engine's polled input over the platform's key, pointer and joystick state.
#include "ground/input.h"

#include <algorithm>
#include <cstring>

#include "platform/input.h"

std::atomic<uint32_t> inputEventWord{0};
std::atomic<uint32_t> buttonEventWord{0};
std::atomic<int32_t> windowActive{0};

InputState inputState;
JoystickCalib joystickCalib[kJoysticks];

namespace {

// Only a converted position inside this area counts as on screen for pollInput.
constexpr int32_t kScreenWidth = 800, kScreenHeight = 600;

struct MaskKey {
  uint32_t key;
  uint32_t bit;
};
// Keys of the mask other than Return, Tab and the buttons, which have rules of their own.
constexpr MaskKey kMaskKeys[] = {
    {KeySpace, InputMaskSpace},       {KeyEscape, InputMaskEscape},     {KeyDown, InputMaskDown},
    {KeyUp, InputMaskUp},             {KeyRight, InputMaskRight},       {KeyLeft, InputMaskLeft},
    {KeyPageDown, InputMaskPageDown}, {KeyPageUp, InputMaskPageUp},     {KeyShift, InputMaskShift},
    {KeyAlt, InputMaskAlt},           {KeyControl, InputMaskControl},
};

// The physical buttons in the order of the button words, with their mask bits.
constexpr MaskKey kButtons[] = {
    {KeyMouseLeft, InputMaskMouseLeft},     {KeyMouseRight, InputMaskMouseRight}, {KeyMouseMiddle, InputMaskMouseMiddle},
    {KeyMouseX1, InputMaskMouseX1},         {KeyMouseX2, InputMaskMouseX2},
};

bool down(uint32_t key) { return (keyAsyncState(key) & KeyStateDown) != 0; }

bool validJoystick(int32_t id) { return id >= 0 && id < kJoysticks; }

}  // namespace

int initInputRun(WindowId) {
  inputState = InputState{};
  return 0;
}

int32_t pollInput(PointerState* state, WindowId window, bool active, int32_t mode, int32_t ox, int32_t oy,
                  int32_t sx, int32_t sy) {
  state->keyMask = 0;
  int x = 0, y = 0;
  pointerGetScreen(&x, &y);
  state->screenX = x;
  state->screenY = y;
  if (mode == PointerMapClient) {
    int cx = x, cy = y;
    // When the client mapping fails, the screen position is kept.
    if (pointerGetClient(window, &cx, &cy)) x = cx, y = cy;
  } else if (mode != PointerMapScreen) {
    // Positions are shifted, then scaled by percent in 64 bits so the product cannot overflow. x =
    // 500, ox = 100, sx = 50 gives (400 * 50) / 100 = 200.
    x = int32_t(int64_t(x - ox) * sx / 100);
    y = int32_t(int64_t(y - oy) * sy / 100);
  }
  state->x = x;
  state->y = y;
  // An inactive poll keeps the previous button words and reports not on screen.
  if (!active) return 0;

  uint32_t mask = 0;
  for (const MaskKey& k : kMaskKeys)
    if (down(k.key)) mask |= k.bit;
  // Enter held with Alt does not count as Return.
  if (!(mask & InputMaskAlt) && down(KeyEnter)) mask |= InputMaskReturn;
  // Tab with Shift held sets only the Shift+Tab bit, not the plain Tab bit.
  if (down(KeyTab)) mask |= (mask & InputMaskShift) ? InputMaskShiftTab : InputMaskTab;
  // Each button is asked once, so its pressed bit reaches the button word.
  uint16_t word[5];
  for (int k = 0; k < 5; ++k) {
    word[k] = keyAsyncState(kButtons[k].key);
    if (word[k] & KeyStateDown) mask |= kButtons[k].bit;
  }
  state->keyMask = mask;
  const bool swapped = mouseButtonsSwapped();
  // The first two words are taken from the physical left and right buttons. When the system swaps
  // them, the left and right slots trade words, so the slots follow the logical buttons.
  state->button[ButtonLeft] = word[swapped ? 1 : 0];
  state->button[ButtonRight] = word[swapped ? 0 : 1];
  state->button[ButtonMiddle] = word[2];
  state->button[ButtonX1] = word[3];
  state->button[ButtonX2] = word[4];
  state->button[ButtonSpare] = 0;

  if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) return 1;
  // Off screen, every button word is zeroed, so a release seen by getInputKey needs two on-screen
  // polls.
  std::fill(std::begin(state->button), std::end(state->button), uint16_t(0));
  return 0;
}

int32_t inputKeyState(uint32_t selector, bool active) {
  // Only the low byte of the selector names the key; the higher bits are flags.
  if (!active && !(selector & kKeyStateAnyTime)) return 0;
  const uint32_t key = selector & 0xFF;
  const uint16_t s = (selector & kKeyStateThread) ? keyState(key) : keyAsyncState(key);
  // The 16-bit state is sign-extended, so the down bit makes the result negative.
  return int16_t(s);
}

uint32_t getInputKey() {
  static constexpr uint32_t kClickCodes[] = {InputKeyLBtn, InputKeyRBtn, InputKeyMBtn, InputKey1Btn, InputKey2Btn};
  if (inputState.onScreen) {
    // A release is a button that is up in the current sample but was down in the previous one. The
    // lowest slot wins, and the same release is returned until inputState is updated.
    for (int k = 0; k < 5; ++k)
      if (inputState.current.button[k] == 0 && inputState.previous.button[k] != 0) return kClickCodes[k];
  }
  // A button event is read before the window's event. Each word is cleared as it is taken, so an
  // event is delivered once.
  if (uint32_t b = buttonEventWord.exchange(0)) return b;
  return inputEventWord.exchange(0);
}

int32_t initJoystick(int32_t id, const int32_t* list, int32_t count) {
  JoystickCaps caps{};
  if (!validJoystick(id) || !joystickCaps(id, &caps)) return -1;
  JoystickCalib& c = joystickCalib[id];
  // The thresholds cut each axis into thirds. For a 0..65535 range, xLow = 21845 and xHigh =
  // 43690; the direction is set only in the outer thirds.
  c.xLow = caps.xMin + (caps.xMax - caps.xMin) / 3;
  c.xHigh = caps.xMax - (caps.xMax - caps.xMin) / 3;
  c.yLow = caps.yMin + (caps.yMax - caps.yMin) / 3;
  c.yHigh = caps.yMax - (caps.yMax - caps.yMin) / 3;
  // Entries past the device's buttons point at kNoJoystickButton.
  std::memset(c.buttonMap, kNoJoystickButton, sizeof c.buttonMap);
  const int32_t buttons = int32_t(std::min<uint32_t>(caps.buttons, kJoystickMapSize));
  for (int32_t i = 0; i < buttons; ++i) c.buttonMap[i] = uint8_t(i);
  const int32_t mapped = std::min(count, buttons);
  // Each entry keeps only the low byte of the caller's number.
  for (int32_t i = 0; i < mapped; ++i) c.buttonMap[i] = uint8_t(list[i]);
  return int32_t(caps.buttons);
}

int32_t readJoystick(uint32_t* x, uint32_t* direction, uint32_t* buttons, int32_t id, uint32_t* y, uint32_t* z,
                     uint32_t* r, uint32_t* u, uint32_t* v) {
  if (!direction || !buttons) return -1;
  *direction = 0;
  *buttons = 0;
  JoystickPosition p{};
  if (!validJoystick(id) || !joystickRead(id, &p)) return -2;
  const JoystickCalib& c = joystickCalib[id];
  if (p.x <= c.xLow) *direction |= JoystickLeft;
  if (p.x >= c.xHigh) *direction |= JoystickRight;
  if (p.y <= c.yLow) *direction |= JoystickUp;
  if (p.y >= c.yHigh) *direction |= JoystickDown;
  for (uint32_t k = 0; k < kJoystickMapSize; ++k) {
    // An entry tests a device button bit chosen by its low five bits.
    if (!((p.buttons >> (c.buttonMap[k] & 31)) & 1)) continue;
    *buttons |= 1u << k;
    // Entries below 16 are also mirrored into the upper half of the word.
    if (k < 16) *buttons |= 1u << (16 + k);
  }
  if (x) *x = p.x;
  if (y) *y = p.y;
  if (z) *z = p.z;
  if (r) *r = p.r;
  if (u) *u = p.u;
  if (v) *v = p.v;
  return 0;
}
