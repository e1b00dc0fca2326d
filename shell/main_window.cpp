/*
 * Runs the main window on the window thread. mainWndProc turns system messages into one-slot input
 * events for scripts, runs the close and size script handlers, and serves MsgCommand requests for
 * sound, the device, child windows, focus and the frame colour. Requests that carry arena
 * addresses are checked against the arena before any field is read. fEnd, set by an accepted
 * close, stops the handlers, painting and the poll timer. frameBusy, which waitFrame clears only
 * while it sleeps between frames, decides when a paint may touch the work page.
 */
#include "shell/main_window.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "d3d/device.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/front_buffer.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "script_object.h"
#include "ground/log.h"
#include "shell/pacing.h"
#include "shell_exports.h"
#include "sound/sound.h"
#include "vm/script_engine.h"
#include "vm/values.h"
#include "ground/debug_settings.h"
#include "ground/process_state.h"
#include "ground/requests.h"
#include "shell/diagnostics.h"

// Set by the first close request and left set once a close is accepted, so later close messages do
// nothing; cleared again when the close handler refuses, or by resetMainWindowState.
std::atomic<int32_t> closeGuard{0};
// When not -1, it is a colour word 0x00BBGGRR drawn as a one-pixel frame around the page, set
// through the frame colour window service.
int32_t frameColor = -1;

namespace {

// A popup with caption and system menu; setFullScreen removes the caption and menu and setWindowed
// puts them back.
constexpr uint32_t kMainStyle = StylePopup | StyleCaption | StyleSysMenu | StyleClipChildren | StyleMinimizeBox |
                                StyleMaximizeBox;

std::atomic<CursorId> windowCursor{0};  // set again on every pointer move
// Id of the running poll timer, or 0 when none runs; startPollTimer checks it so that only one
// timer exists.
uint32_t pollTimer = 0;
// Width sits in the high 16 bits and height in the low 16, so the word is nonzero whenever
// setWindowed has a display mode to restore.
int32_t displayChanged = 0;  // screen size remembered by setFullScreen; 0: display unchanged

// Edit controls: the brush colours and the procedure an edit subclass replaced.
int32_t editBrush = -1;
uint32_t editTextColor = 0;
uint32_t editBackColor = 0;
// One slot for every subclassed edit control; each new edit child overwrites it with the procedure
// that child had.
WindowProc replacedEditProc = nullptr;

// "snapShot %02d：%02d：%02d.bmp", "alphaChannel ...", "workPage ..." (full-width colons).
constexpr const char* kSnapshotNames[3] = {
    "snapShot %02d\x81""F%02d\x81""F%02d.bmp",
    "alphaChannel %02d\x81""F%02d\x81""F%02d.bmp",
    "workPage %02d\x81""F%02d\x81""F%02d.bmp",
};

// The event word holds one value; an event not read before the next store is overwritten.
void setInputEvent(uint32_t code) { inputEventWord.store(code); }

void onCreate(WindowId window) {
  hWndMain = window;
  windowShow(window, ShowNormal);
  // A command line starting with '*' while no debugger callback is set switches logging to the
  // console and opens a debug window whose log file is the host path plus .log.
  if (commandLine && commandLine[0] == '*' && funcDebugger.load() == kDebuggerSilent) {
    funcDebugger.store(kDebuggerConsole);
    std::string path = hostPath ? hostPath : "";
    path += ".log";
    openDebugWindow(path.c_str(), window);
  }
  int x = 0, y = 0;
  pointerGetScreen(&x, &y);
  pointerSetScreen(x, y);
  windowCursor = cursorArrow();
  cursorSet(windowCursor);
  zoomOff();
  windowBringToFront(window);
  imeSetOpen(window, false);
  // Hot key ids -1 and -2 are the ones MsgHotKey turns into the Print Screen event; with
  // debugSettings.snap set they are not registered.
  if (!debugSettings.snap) {
    hotKeyRegister(window, -1, HotKeyAlt, KeyPrintScreen);
    hotKeyRegister(window, -2, 0, KeyPrintScreen);
  }
}

// Only restore, minimize and maximize run the size handler, each with its own argument; a restore
// also shows the window restored first.
void onSize(uintptr_t type) {
  uint32_t argument;
  switch (type) {
    case SizeRestored:
      windowShow(hWndMain, ShowRestore);
      argument = SizeKeyWindow;
      break;
    case SizeMinimized:
      argument = SizeKeyIconic;
      break;
    case SizeMaximized:
      argument = SizeKeyFullS;
      break;
    default:
      return;
  }
  // The handlers run on machines the script engine keeps, so that the end of a run can stop them.
  if (fEnd.load() == 0) runEventHandler(kSizeHandlerSlot, argument, nullptr);
}

// Any state other than inactive counts as activation. On deactivation in full screen the window is
// sent to the bottom and minimized, and windowActive is cleared only after the event is stored.
void onActivate(uint32_t state) {
  if (state != ActivateInactive) {
    windowActive.store(1);
    setInputEvent(InputKeyAppAct);
    return;
  }
  setInputEvent(InputKeyAppIna);
  if (deviceFullScreen()) {
    windowSetZOrder(hWndMain, ZBottom);
    windowShow(hWndMain, ShowMinimize);
  }
  windowActive.store(0);
}

// The exchange lets only the first of overlapping close requests go on. If runEventHandler reports
// a handler run and its answer is not 1, the close is refused and the guard is cleared for the
// next request.
void onClose() {
  if (closeGuard.exchange(1)) return;
  setInputEvent(InputKeyWClose);
  int32_t answer = 0;
  if (runEventHandler(kCloseHandlerSlot, InputKeyWClose, &answer) && answer != 1) {
    closeGuard.store(0);
    return;
  }
  // A close after the end has begun leaves the guard set and does nothing more.
  if (fEnd.load() != 0) return;
  fEnd.store(1);
  // CD audio would stop here; this build has no CD device.
  freeSound();
  // From here route drops every log line. The loop then waits up to kCloseWaitSteps × 10 ms, which
  // is one second, while fEnd stays 1.
  funcDebugger.store(kDebuggerEnding);
  for (int i = 0; i < kCloseWaitSteps && fEnd.load() == 1; ++i) clockSleep(10);
}

// Paints only while the engine is outside a frame. A busy frame is waited for up to
// kPaintWaitSteps × 20 ms (200 ms); if it is still busy, the paint is skipped.
void onPaint(WindowId window) {
  if (fEnd.load() != 0) return;
  if (frameBusy.load()) {
    int i = 0;
    while (i < kPaintWaitSteps && frameBusy.load()) {
      clockSleep(20);
      ++i;
    }
    if (frameBusy.load()) return;
  }
  repaintWorkPage(window);
}

// B, G, R, A pixel of a colour word 0x00BBGGRR.
uint32_t colorPixel(uint32_t color) {
  // Example: 0x00112233 becomes 0xFF332211, since red moves to bits 16-23, blue to bits 0-7, and
  // alpha is fully set.
  return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF) | 0xFF000000u;
}

// With frameColor -1 it draws nothing and returns 0; otherwise it fills the four one-pixel page
// edges and returns 1.
intptr_t onEraseBackground(WindowId window) {
  if (frameColor == -1) return 0;
  uint32_t pixel = colorPixel(uint32_t(frameColor));
  frontBufferFill(window, 0, 0, kPageWidth, 1, pixel);
  frontBufferFill(window, 0, kPageHeight - 1, kPageWidth, 1, pixel);
  frontBufferFill(window, 0, 0, 1, kPageHeight, pixel);
  frontBufferFill(window, kPageWidth - 1, 0, 1, kPageHeight, pixel);
  return 1;
}

// Works only while debugSettings.page is set and the end has not begun.
void snapShotKey(uint32_t key) {
  if (fEnd.load() != 0 || debugSettings.page == 0) return;
  // ORing 0x20 maps an upper-case ASCII letter code to its lower-case form, so the Shift
  // selections below compare one form only.
  uint32_t k = key | 0x20;
  bool shift = (keyState(KeyShift) & KeyStateDown) != 0;
  int mode = -1;
  if (shift && k == 0x70) mode = SnapshotShown;
  if (shift && k == 0x6F) mode = SnapshotAlpha;
  if (shift && k == 0x6C) mode = SnapshotWorkArea;
  if (mode >= 0) {
    LocalTime t = clockLocalTime();
    char name[64];
    std::snprintf(name, sizeof name, kSnapshotNames[mode], t.hour, t.minute, t.second);
    saveSnapshot(name, mode);
  }
  // The digit keys present work pages by index; for example, '2' presents page 1.
  if (key >= '1' && key <= '3') presentWorkPage(hWndMain, int32_t(key - '1'));
}

// Edit controls that swallow TAB and CR; the IME variant opens the input method with the focus.
intptr_t editSubclassProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // Character messages for TAB (9) and CR (13) are dropped before the control sees them.
  if (msg == MsgChar && (wparam == 9 || wparam == 13)) return 0;
  WindowProc previous = replacedEditProc;
  // The replaced procedure is put back before forwarding, so the last message still reaches it.
  if (msg == MsgNcDestroy && previous) windowSetProc(window, previous);
  return previous ? windowCallProc(previous, window, msg, wparam, lparam) : 0;
}

// Opens the input method when focus arrives and closes it when focus leaves, then handles the
// message like the plain edit subclass.
intptr_t imeEditSubclassProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (msg == MsgSetFocus) imeSetOpen(window, true);
  if (msg == MsgKillFocus) imeSetOpen(window, false);
  return editSubclassProc(window, msg, wparam, lparam);
}

// Text pointers of requests are arena addresses; one that is not inside a live block gives
// no text.
const char* arenaText(uint32_t addr) {
  // A zero address or one outside the arena gives no text.
  if (addr == 0) return nullptr;
  const char* p = static_cast<const char*>(arenaPtr(addr));
  if (!arenaContains(p, 1)) return nullptr;
  const char* block = static_cast<const char*>(arenaBlockOf(p));
  size_t room = size_t(block + arenaBlockSize(block) - p);
  // The terminator must lie inside the remaining bytes of the block; for example, a pointer 10
  // bytes before its block's end gives text only if a zero byte is among those 10.
  return std::memchr(p, 0, room) ? p : nullptr;
}

// The whole 44-byte request must lie in the arena and its class name must be readable; a missing
// title becomes an empty string. It returns the new window id, or 0 on any failure.
intptr_t createChildWindow(const ChildWindowRequest* request) {
  if (!arenaContains(request, sizeof *request)) return 0;
  const char* className = arenaText(request->className);
  if (!className) return 0;
  const char* title = arenaText(request->title);
  WindowId child = windowCreate(className, title ? title : "", request->style, request->x, request->y, request->width,
                                request->height, request->parent, request->controlId, intptr_t(request->param));
  if (!child) return 0;
  // Exact class names, terminator included; the compare stops at the name's own end.
  if (std::strncmp(className, "edit", 5) == 0)
    replacedEditProc = windowSetProc(child, editSubclassProc);
  else if (std::strncmp(className, "Edit", 5) == 0)
    replacedEditProc = windowSetProc(child, imeEditSubclassProc);
  return child;
}

// colours holds two words, text then background. A text colour of 0x1000000 or more leaves the
// brush at -1, and otherwise the background's low 24 bits become the value MsgCtlColorEdit
// returns.
void setEditBrush(const uint32_t* colours) {
  editBrush = -1;
  if (colours[0] < 0x1000000) {
    editTextColor = colours[0];
    editBackColor = colours[1];
    editBrush = int32_t(colours[1] & 0xFFFFFF);
  }
}

// The high word of wparam picks the service, and lparam is either an arena address or a window id.
// An unknown service goes to the default procedure.
intptr_t windowService(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (highWord(wparam)) {
    case WindowServiceCreateChild:
      return createChildWindow(static_cast<const ChildWindowRequest*>(arenaPtr(uint32_t(lparam))));
    case WindowServiceDestroy:
      return windowDestroy(WindowId(lparam)) ? 1 : 0;
    case WindowServiceEditBrush: {
      const void* p = arenaPtr(uint32_t(lparam));
      if (!arenaContains(p, 8)) return 0;
      setEditBrush(static_cast<const uint32_t*>(p));
      return 0;
    }
    case WindowServiceImeWindow:
      return 0;  // the input method has no window of its own here
    // The request is four 32-bit words: target window, message, wparam, and an lparam
    // sign-extended from 32 bits.
    case WindowServiceSend: {
      const void* p = arenaPtr(uint32_t(lparam));
      if (!arenaContains(p, 16)) return 0;
      const uint32_t* f = static_cast<const uint32_t*>(p);
      return msgSend(WindowId(f[0]), f[1], uintptr_t(f[2]), intptr_t(int32_t(f[3])));
    }
    case WindowServiceSetFocus:
      return windowSetFocus(WindowId(lparam));
    case WindowServiceGetFocus:
      return windowGetFocus();
    case WindowServiceFrameColor:
      frameColor = int32_t(lparam);
      return 0;
    default:
      return windowDefaultProc(window, msg, wparam, lparam);
  }
}

// Requests from the engine thread. Services this build does not have answer as unavailable.
intptr_t onCommand(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // The low word of wparam picks the request, which leaves the high word free for the window
  // service selector.
  switch (lowWord(wparam)) {
    case CmdSoundInit:
      // An argument of -1 frees sound instead of starting it.
      if (int32_t(lparam) == -1) {
        freeSound();
        return 0;
      }
      return initSound(window, lparam);
    case CmdSoundRequest: {
      intptr_t answer = soundRequest(lparam);
      if (soundFadesPending()) startPollTimer();  // fades step every 100 ms
      return answer;
    }
    case CmdDirectDraw:
      return -1;  // no DirectDraw object can be made
    case CmdDeviceCreate:
      return serveDeviceCreate(window, reinterpret_cast<const DeviceRequest*>(lparam));
    case CmdDeviceFree:
      return freeDevice();
    case CmdDeviceReset:
      return resetDevice();
    case CmdCdOpenByLabel:
      return -1;  // no CD drive
    case CmdMixerOpenClose: {
      // The operation is the top four bits of the argument; operations 0 and 1 return 0 without
      // work, and the others go to the default procedure.
      uint32_t op = uint32_t(lparam) >> 28;
      if (op == 0 || op == 1) return 0;  // no mixer to open or close
      return windowDefaultProc(window, msg, wparam, lparam);
    }
    case CmdFontMenu:
    case CmdPopupMenu:
      return -1;  // nothing chosen
    case CmdCdControl:
      return -1;
    case CmdWindowService:
      return windowService(window, msg, wparam, lparam);
    default:
      return windowDefaultProc(window, msg, wparam, lparam);
  }
}

// Each handled command stores its input event. Maximize is reported but shows the window restored,
// and the screen saver and monitor power commands return 1 without reaching the default procedure.
intptr_t onSysCommand(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (wparam) {
    case SysCmdRestore:
      windowShow(window, ShowRestore);
      setInputEvent(InputKeyWRest);
      return 0;
    case SysCmdMaximize:
      setInputEvent(InputKeyWMax);
      windowShow(window, ShowRestore);
      return 1;
    case SysCmdScreenSave:
      setInputEvent(InputKeyScrSvr);
      return 1;
    case SysCmdMonitorPower:
      setInputEvent(InputKeyMonPow);
      return 1;
    default:
      return windowDefaultProc(window, msg, wparam, lparam);
  }
}

// Every tick steps the voice fades. Once none remains or the end has begun, the timer is killed
// and pollTimer cleared, so startPollTimer can start it again.
void pollTimerProc(WindowId window, uint32_t timerId, uint32_t) {
  // The CD poll comes with CD audio; the voice fades step here until the last one ends, and then
  // the timer stops.
  bool pending = stepVoiceFades() > 0;
  if (fEnd.load() != 0 || !pending) {
    timerKill(window, timerId);
    pollTimer = 0;
  }
}

}  // namespace

int registerMainClass(uintptr_t, const char* className) {
  classRegister(className, mainWndProc);
  return 0;
}

// The window starts at the screen origin with the page's size, an empty title and no parent.
WindowId createMainWindow(uintptr_t, const char* className) {
  return windowCreate(className, "", kMainStyle, 0, 0, kPageWidth, kPageHeight, 0, 0, 0);
}

// Messages not handled here fall to windowDefaultProc; wheel messages and system keys other than
// F10 and Enter are also passed on after their event is stored.
intptr_t mainWndProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case MsgCreate:
      onCreate(window);
      return 0;
    case MsgDestroy:
      // The poll timer is killed before the quit is posted, and that quit ends the message loop in
      // appMain.
      if (pollTimer) {
        timerKill(window, pollTimer);
        pollTimer = 0;
      }
      msgPostQuit(0);
      return 0;
    case MsgSize:
      onSize(wparam);
      return 0;
    case MsgActivate:
      onActivate(lowWord(wparam));
      return 0;
    case MsgPaint:
      onPaint(window);
      return 0;
    case MsgClose:
      onClose();
      return 0;
    case MsgEraseBackground:
      return onEraseBackground(window);
    case MsgGetMinMaxInfo:
      // In full screen the maximized position is pinned to the screen origin.
      if (deviceFullScreen() && lparam) {
        auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
        info->maxPositionX = 0;
        info->maxPositionY = 0;
      }
      return 0;
    case MsgKeyDown: {
      uint32_t key = uint32_t(wparam);
      // Keypad digits become character digits, so KeyPad0 + 7 gives '7' and scripts see one code
      // for both kinds of digit key.
      if (key >= KeyPad0 && key <= KeyPad9) key = key - KeyPad0 + '0';
      setInputEvent(key);
      return 0;
    }
    case MsgSysKeyDown:
      // F10 and Alt+Enter are taken as events and go no further; any other system key is tried as
      // a snapshot key.
      if (wparam == KeyF10) {
        setInputEvent(KeyF10);
        return 0;
      }
      if (wparam == KeyEnter) {
        setInputEvent(InputKeyAltEnt);
        return 0;
      }
      snapShotKey(uint32_t(wparam));
      return windowDefaultProc(window, msg, wparam, lparam);
    case MsgCommand:
      return onCommand(window, msg, wparam, lparam);
    case MsgSysCommand:
      return onSysCommand(window, msg, wparam, lparam);
    case MsgCtlColorEdit:
      // The stored colour value itself is returned as the message result.
      if (editBrush != -1) return editBrush;
      return windowDefaultProc(window, msg, wparam, lparam);
    case MsgMouseMove:
      // Reapplies the cursor last chosen by onCreate or setCursor on every move.
      cursorSet(windowCursor);
      return 0;
    case MsgMouseWheel: {
      int32_t delta = wheelDelta(wparam);
      // A positive delta gives the previous event and a negative one gives the next; zero stores
      // nothing.
      if (delta > 0) setInputEvent(InputKeyMPrev);
      if (delta < 0) setInputEvent(InputKeyMNext);
      return windowDefaultProc(window, msg, wparam, lparam);
    }
    case MsgHotKey: {
      int32_t id = int32_t(wparam);
      if (id == -1 || id == -2) {
        setInputEvent(InputKeyPrtScr);
        return 1;
      }
      return windowDefaultProc(window, msg, wparam, lparam);
    }
    default:
      return windowDefaultProc(window, msg, wparam, lparam);
  }
}

// pollTimer is set only when timerSet succeeds, so a failed start is tried again on the next sound
// request that leaves fades pending.
void startPollTimer() {
  if (pollTimer) return;
  if (timerSet(hWndMain, kPollTimerId, kPollTimerPeriod, pollTimerProc)) pollTimer = kPollTimerId;
}

// screenMode becomes 1 even without engineDc, and in that case nothing else changes. Otherwise the
// caption and menu are removed and the display change is recorded for setWindowed.
void setFullScreen() {
  screenMode = 1;
  if (!engineDc) return;
  windowSetStyle(hWndMain, windowStyle(hWndMain) & ~(StyleCaption | StyleSysMenu));
  displayChanged = (kPageWidth << 16) | kPageHeight;
  windowShow(hWndMain, ShowMaximized);
  // Mode800x600 is tried first, with DesktopMode as the fallback; the window is then made topmost
  // at the origin and repainted.
  if (!windowSetFullScreen(hWndMain, Mode800x600)) windowSetFullScreen(hWndMain, DesktopMode);
  windowSetZOrder(hWndMain, ZTopmost);
  windowMove(hWndMain, 0, 0);
  windowInvalidate(hWndMain, true);
  windowUpdate(hWndMain);
}

// Sets screenMode to 0 and, with engineDc, restores the caption and menu. Show, z-order, size and
// repaint run even without engineDc.
void setWindowed() {
  screenMode = 0;
  if (engineDc) {
    windowSetStyle(hWndMain, windowStyle(hWndMain) | StyleCaption | StyleSysMenu);
    // The display mode is restored only when setFullScreen changed it, and only once.
    if (displayChanged) {
      windowSetFullScreen(hWndMain, WindowedMode);
      displayChanged = 0;
    }
  }
  windowShow(hWndMain, ShowRestore);
  windowSetZOrder(hWndMain, ZNotTopmost);
  windowResize(hWndMain, kPageWidth, kPageHeight);
  windowInvalidate(hWndMain, true);
  windowUpdate(hWndMain);
}

void resetMainWindowState() {
  inputEventWord.store(0);
  buttonEventWord.store(0);
  windowActive.store(0);
  closeGuard.store(0);
  frameColor = -1;
  editBrush = -1;
  replacedEditProc = nullptr;
  windowCursor.store(0);
  pollTimer = 0;
  displayChanged = 0;
}

// Swaps in the new cursor and returns the previous one, so a caller can put it back; the pointer
// is first written back to its own position.
extern "C" uintptr_t setCursor(uintptr_t cursor) {
  int x = 0, y = 0;
  pointerGetScreen(&x, &y);
  pointerSetScreen(x, y);
  CursorId previous = windowCursor.exchange(cursor);
  cursorSet(cursor);
  return previous;
}
