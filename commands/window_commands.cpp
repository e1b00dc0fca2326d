// windowCtrl: the game window and its child windows by sub-command. Built so far: the main
// window's id, window texts, the window rectangle and position, and the presentation flip
// mode. The other sub-commands read their arguments and give no value until they are built.
#include <cstdint>

#include "ground/log.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "shell_exports.h"
#include "include/key.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/values.h"

namespace {

enum WindowKey : uint32_t {
  WindowKeyCreate = key("CREATE"),  // create window
  WindowKeyClose = key("CLOSE"),  // destroy window
  WindowKeySendms = key("SENDMS"),  // send message
  WindowKeySndmsg = key("SNDMSG"),  // send message ui
  WindowKeyGetTx = key("GET/TX"),  // get text
  WindowKeySetTx = key("SET/TX"),  // set text
  WindowKeyMkfont = key("MKFONT"),  // create font
  WindowKeyDelobj = key("DELOBJ"),  // delete object
  WindowKeyColEm = key("COL/EM"),  // set edit colors
  WindowKeyGetime = key("GETIME"),  // get ime window
  WindowKeySetFc = key("SET/FC"),  // set focus
  WindowKeyGetFc = key("GET/FC"),  // clear focus
  WindowKeyDevcap = key("DEVCAP"),  // get device caps
  WindowKeyPatblt = key("PATBLT"),  // fill rect
  WindowKeyQbox = key("QBOX"),  // draw diamond
  WindowKeyBox = key("BOX"),  // draw rect
  WindowKeyQline = key("QLINE"),  // draw iso line
  WindowKeyLine = key("LINE"),  // draw line
  WindowKeyScnWd = key("SCN/WD"),  // find window
  WindowKeyScnMd = key("SCN/MD"),  // is module loaded
  WindowKeyOpnreg = key("OPNREG"),  // reg open key
  WindowKeyCloreg = key("CLOREG"),  // reg close key
  WindowKeyBkcol = key("BKCOL"),  // set frame color
  WindowKeyGetini = key("GETINI"),  // ini read
  WindowKeySetini = key("SETINI"),  // ini write
  WindowKeyFlip = key("FLIP"),  // swap gdi mode
  WindowKeySetPt = key("SET/PT"),  // scatter page
  WindowKeyDrwPt = key("DRW/PT"),  // scatter page step
  WindowKeyGetrct = key("GETRCT"),  // get window rect
  WindowKeyWMove = key("W/MOVE"),  // set window pos
  WindowKeyStyle = key("STYLE"),  // edit style
  WindowKeyShgsfp = key("SHGSFP"),  // get special folder
  WindowKeyGetHw = key("GET/HW"),  // main window
};

// Sub-commands not built yet, and whether they leave the value register as it was.
struct PendingWindowKey {
  uint32_t key;
  bool unchanged;
};
constexpr PendingWindowKey kPendingWindowKeys[] = {
    {WindowKeyCreate, false},   {WindowKeyClose, false},   {WindowKeySendms, false},
    {WindowKeySndmsg, false},  {WindowKeyMkfont, false},      {WindowKeyDelobj, false},
    {WindowKeyColEm, false},  {WindowKeyGetime, false},    {WindowKeySetFc, false},
    {WindowKeyGetFc, false},     {WindowKeyDevcap, false},   {WindowKeyPatblt, false},
    {WindowKeyQbox, false},    {WindowKeyBox, false},        {WindowKeyQline, false},
    {WindowKeyLine, false},       {WindowKeyScnWd, false},      {WindowKeyScnMd, false},
    {WindowKeyOpnreg, false},     {WindowKeyCloreg, false},     {WindowKeyBkcol, true},
    {WindowKeyGetini, false},        {WindowKeySetini, false},        {WindowKeySetPt, false},
    {WindowKeyDrwPt, true}, {WindowKeyStyle, false},       {WindowKeyShgsfp, false},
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
    case WindowKeyGetHw:
      endR(vm);
      setIntResult(vm, int32_t(hWndMain));
      return 0;
    case WindowKeyGetTx: return getText(vm);
    case WindowKeySetTx: return setText(vm);
    case WindowKeyGetrct: return getWindowRect(vm);
    case WindowKeyWMove: return setWindowPos(vm);
    case WindowKeyFlip: return swapGdiMode(vm);
    default: break;
  }
  for (const PendingWindowKey& p : kPendingWindowKeys)
    if (p.key == uint32_t(key)) return acceptPending(vm, p.unchanged);
  return unknownKey(vm, kErrWindowCtrl, uint32_t(key));
}
