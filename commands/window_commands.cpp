// windowCtrl: the game window and its child windows by sub-command. Built so far: the main
// window's id, window texts, the window rectangle and position, and the presentation flip
// mode. The other sub-commands read their arguments and give no value until they are built.
#include <cstdint>

#include "ground/log.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "shell_exports.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/values.h"

namespace {

enum WindowKey : uint32_t {
  WindowKeyCreateWindow = 0x72F43168,
  WindowKeyDestroyWindow = 0x2DF12F8,
  WindowKeySendMessage = 0xC758E5B0,
  WindowKeySendMessageUi = 0x7F0DD298,
  WindowKeyGetText = 0xE6DF5B24,
  WindowKeySetText = 0xE6DF5B30,
  WindowKeyCreateFont = 0xCDA5029A,
  WindowKeyDeleteObject = 0x8EC76721,
  WindowKeySetEditColors = 0xA171BAB0,
  WindowKeyGetImeWindow = 0x71EAED24,
  WindowKeySetFocus = 0x648FFB30,
  WindowKeyClearFocus = 0x648FFB24,
  WindowKeyGetDeviceCaps = 0xB333DDA1,
  WindowKeyFillRect = 0xCD4A868D,
  WindowKeyDrawDiamond = 0x24D376,
  WindowKeyDrawRect = 0xEBAF,
  WindowKeyDrawIsoLine = 0x2DA0B86,
  WindowKeyDrawLine = 0x124049,
  WindowKeyFindWindow = 0x6D426560,
  WindowKeyIsModuleLoaded = 0x6BBBC560,
  WindowKeyRegOpenKey = 0x7CF01364,
  WindowKeyRegCloseKey = 0x7CF018F8,
  WindowKeySetFrameColor = 0x3EC4FCF,
  WindowKeyIniRead = 0x8A7BFD24,
  WindowKeyIniWrite = 0x8A7BFD30,
  WindowKeySwapGdiMode = 0x1CDF7B,
  WindowKeyScatterPage = 0xCDD91B30,
  WindowKeyScatterPageStep = 0xCDD92FE9,
  WindowKeyGetWindowRect = 0xCBFA9724,
  WindowKeySetWindowPos = 0x73502ACC,
  WindowKeyEditStyle = 0x2D87CC8,
  WindowKeyGetSpecialFolder = 0xB4067068,
  WindowKeyMainWindow = 0xDEF01B24,
};

// Sub-commands not built yet, and whether they leave the value register as it was.
struct PendingWindowKey {
  uint32_t key;
  bool unchanged;
};
constexpr PendingWindowKey kPendingWindowKeys[] = {
    {WindowKeyCreateWindow, false},   {WindowKeyDestroyWindow, false},   {WindowKeySendMessage, false},
    {WindowKeySendMessageUi, false},  {WindowKeyCreateFont, false},      {WindowKeyDeleteObject, false},
    {WindowKeySetEditColors, false},  {WindowKeyGetImeWindow, false},    {WindowKeySetFocus, false},
    {WindowKeyClearFocus, false},     {WindowKeyGetDeviceCaps, false},   {WindowKeyFillRect, false},
    {WindowKeyDrawDiamond, false},    {WindowKeyDrawRect, false},        {WindowKeyDrawIsoLine, false},
    {WindowKeyDrawLine, false},       {WindowKeyFindWindow, false},      {WindowKeyIsModuleLoaded, false},
    {WindowKeyRegOpenKey, false},     {WindowKeyRegCloseKey, false},     {WindowKeySetFrameColor, true},
    {WindowKeyIniRead, false},        {WindowKeyIniWrite, false},        {WindowKeyScatterPage, false},
    {WindowKeyScatterPageStep, true}, {WindowKeyEditStyle, false},       {WindowKeyGetSpecialFolder, false},
};

constexpr char kErrWindowCtrl[] = "err:windowCtrl:[%s]";
constexpr size_t kWindowTextSize = 1024;

// 0 names the main window.
WindowId windowArg(int32_t window) { return window == 0 ? hWndMain : uint32_t(window); }

int acceptPending(ScriptObject* vm, bool unchanged) {
  while (argFollows(vm))
    if (argSkip(vm) != 0) return -1;
  endR(vm);
  if (!unchanged) setNoResult(vm);
  return 0;
}

int getText(ScriptObject* vm) {
  int32_t window;
  if (argInt(vm, &window) != 0) return -1;
  endR(vm);
  char text[kWindowTextSize];
  text[0] = 0;
  if (windowGetText(uint32_t(window), text, sizeof text) == 0) text[0] = 0;
  setStrResult(vm, text);
  return 0;
}

int setText(ScriptObject* vm) {
  int32_t window;
  char text[kArgTextSize];
  if (argInt(vm, &window) != 0 || argText(vm, text, sizeof text) != 0) return -1;
  endR(vm);
  setIntResult(vm, windowSetText(uint32_t(window), text) ? 1 : 0);
  return 0;
}

// window, x variable, y variable [, width variable, height variable]: the window's left and
// top, then its width and height. Nothing is written for a window that does not exist.
int getWindowRect(ScriptObject* vm) {
  int32_t window, refs[4];
  if (argInt(vm, &window) != 0 || readInts(vm, refs, 2) != 0) return -1;
  int more = 0;
  if (argFollows(vm) && readOptionalInts(vm, refs + 2, 2, &more) != 0) return -1;
  endR(vm);
  WindowRect r;
  if (windowGetRect(windowArg(window), &r)) {
    const int32_t values[4] = {r.x, r.y, r.width, r.height};
    for (int i = 0; i < 2 + more; ++i) setRefInt(vm, refs[i], values[i]);
  }
  setNoResult(vm);
  return 0;
}

// window, x, y [, width, height]: brought to the top; moved unless x or y is negative,
// resized only with a width and height that are both not negative.
int setWindowPos(ScriptObject* vm) {
  int32_t window, pos[2], size[2] = {-1, -1};
  if (argInt(vm, &window) != 0 || readInts(vm, pos, 2) != 0) return -1;
  if (argFollows(vm) && readOptionalInts(vm, size, 2) != 0) return -1;
  endR(vm);
  WindowId w = windowArg(window);
  windowSetZOrder(w, ZTop);
  if (pos[0] >= 0 && pos[1] >= 0) windowMove(w, pos[0], pos[1]);
  if (size[0] >= 0 && size[1] >= 0) windowResize(w, size[0], size[1]);
  return 0;
}

int swapGdiMode(ScriptObject* vm) {
  int32_t mode;
  if (argInt(vm, &mode) != 0) return -1;
  endR(vm);
  int32_t previous = presentFlipMode;
  presentFlipMode = mode;
  setIntResult(vm, previous);
  return 0;
}

}  // namespace

int windowCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  switch (uint32_t(key)) {
    case WindowKeyMainWindow:
      endR(vm);
      setIntResult(vm, int32_t(hWndMain));
      return 0;
    case WindowKeyGetText: return getText(vm);
    case WindowKeySetText: return setText(vm);
    case WindowKeyGetWindowRect: return getWindowRect(vm);
    case WindowKeySetWindowPos: return setWindowPos(vm);
    case WindowKeySwapGdiMode: return swapGdiMode(vm);
    default: break;
  }
  for (const PendingWindowKey& p : kPendingWindowKeys)
    if (p.key == uint32_t(key)) return acceptPending(vm, p.unchanged);
  return unknownKey(vm, kErrWindowCtrl, uint32_t(key));
}
