// inputCtrl: the poll, the polled values, key states, the next input event, the pointer
// position, key injection and the joysticks, by selector.
#include <algorithm>

#include "ground/input.h"
#include "platform/input.h"
#include "render2d/work_area.h"
#include "script_object.h"
#include "shell_exports.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/values.h"

namespace {

// The poll: the current sample becomes the previous one, a new one is taken with the screen
// set-up's pointer mapping.
void pollCmd() {
  inputState.previous = inputState.current;
  inputState.onScreen = pollInput(&inputState.current, hWndMain, windowActive.load() != 0, screenScale.mode,
                                   screenScale.x, screenScale.y, screenScale.scaleX, screenScale.scaleY);
}

// setMousePos(x, y): the position is relative to the main window's outer corner (the frame is
// drawn by the window manager, so that is the client area's corner).
int setMousePosCmd(ScriptObject* vm) {
  int32_t xy[2];
  if (readInts(vm, xy, 2) != 0) return -1;
  WindowRect r{};
  if (!windowGetRect(hWndMain, &r)) r = WindowRect{};
  pointerSetScreen(int(int64_t(xy[0]) + r.x), int(int64_t(xy[1]) + r.y));
  return 0;
}

// setupJoystick(id [, button, ...]): up to 32 button numbers; the button count or -1.
int setupJoystickCmd(ScriptObject* vm) {
  int32_t id;
  if (argInt(vm, &id) != 0) return -1;
  int32_t list[kJoystickMapSize] = {};
  int count = 0;
  if (argFollows(vm) && readOptionalInts(vm, list, kJoystickMapSize, &count) != 0) return -1;
  if (argFollows(vm) && skipRest(vm) != 0) return -1;
  setIntResult(vm, initJoystick(id, list, count));
  return 0;
}

// queryJoystick(id, direction variable, buttons variable [, x, y, z, r, u, v variables]).
int queryJoystickCmd(ScriptObject* vm) {
  int32_t head[3];
  if (readInts(vm, head, 3) != 0) return -1;
  int32_t axisRefs[6] = {};
  int axes = 0;
  if (argFollows(vm) && readOptionalInts(vm, axisRefs, 6, &axes) != 0) return -1;
  if (argFollows(vm) && skipRest(vm) != 0) return -1;
  uint32_t direction = 0, buttons = 0, pos[6] = {};
  uint32_t* out[6];
  for (int k = 0; k < 6; ++k) out[k] = k < axes ? &pos[k] : nullptr;
  uint32_t x = 0;
  const int32_t r = readJoystick(out[0] ? out[0] : &x, &direction, &buttons, head[0], out[1], out[2], out[3],
                                 out[4], out[5]);
  if (setRefInt(vm, head[1], int32_t(direction)) != 0 || setRefInt(vm, head[2], int32_t(buttons)) != 0) return -1;
  if (r == 0)
    for (int k = 0; k < axes; ++k)
      if (setRefInt(vm, axisRefs[k], int32_t(pos[k])) != 0) return -1;
  setIntResult(vm, r);
  return 0;
}

// sendKey(key [, mode]): a key down, or by the mode a key up or an extended key.
int sendKeyCmd(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  uint32_t flags = 0;
  if (argFollows(vm)) {
    int32_t mode;
    if (argInt(vm, &mode) != 0) return -1;
    switch (uint32_t(mode)) {
      case SendKeyExtUp: flags = KeyInjectUp | KeyInjectExtended; break;
      case SendKeyKeyUp: flags = KeyInjectUp; break;
      case SendKeyExtend: flags = KeyInjectExtended; break;
      default: flags = uint32_t(mode); break;
    }
  }
  keyInject(uint32_t(key) & 0xFF, flags);
  return 0;
}

const PointerState* sampleOf(uint32_t selector, int* button) {
  static constexpr uint32_t kCurrent[] = {InputKeyLBtn, InputKeyRBtn, InputKeyMBtn,
                                          InputKey1Btn, InputKey2Btn, InputKey3Btn};
  static constexpr uint32_t kPrevious[] = {InputKeyLBtnL, InputKeyRBtnL, InputKeyMBtnL,
                                           InputKey1BtnL, InputKey2BtnL, InputKey3BtnL};
  for (int k = 0; k < kButtonWords; ++k) {
    if (selector == kCurrent[k]) return *button = k, &inputState.current;
    if (selector == kPrevious[k]) return *button = k, &inputState.previous;
  }
  return nullptr;
}

}  // namespace

int inputCtrl(ScriptObject* vm) {
  int32_t selector;
  if (argInt(vm, &selector) != 0) return -1;
  const uint32_t s = uint32_t(selector);
  int r = 0;
  int button = 0;
  if (s >= kInputKeyStateFirst && s <= kInputKeyStateLast) {
    setIntResult(vm, inputKeyState(s, windowActive.load() != 0));
  } else if (const PointerState* p = sampleOf(s, &button)) {
    setIntResult(vm, p->button[button]);
  } else {
    switch (s) {
      case InputKeyUpdate: pollCmd(); break;
      case InputKeyPosX: setIntResult(vm, inputState.current.x); break;
      case InputKeyPosY: setIntResult(vm, inputState.current.y); break;
      case InputKeyPosXL: setIntResult(vm, inputState.previous.x); break;
      case InputKeyPosYL: setIntResult(vm, inputState.previous.y); break;
      case InputKeyKey: setIntResult(vm, int32_t(inputState.current.keyMask)); break;
      case InputKeyKeyL: setIntResult(vm, int32_t(inputState.previous.keyMask)); break;
      case InputKeySetPos: r = setMousePosCmd(vm); break;
      case InputKeyIniJo: r = setupJoystickCmd(vm); break;
      case InputKeyGetPad: r = queryJoystickCmd(vm); break;
      case InputKeyGetKey: setIntResult(vm, int32_t(getInputKey())); break;
      case InputKeySndKey: r = sendKeyCmd(vm); break;
      default: return -1;  // no message for an unknown selector
    }
  }
  if (r != 0) return -1;
  return endR(vm);
}
