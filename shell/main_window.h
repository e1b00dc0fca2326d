// The main window: its class, its procedure, the one-slot input words it fills, the close and
// size handlers it runs on temporary machines, and the requests it serves for the engine
// thread (a synchronous send of MsgCommand with the request id and an argument).
#pragma once
#include <atomic>
#include <cstdint>

#include "include/key.h"
#include "ground/input.h"  // inputEventWord, buttonEventWord, windowActive
#include "ground/requests.h"
#include "platform/window.h"

// Window events as scripts see them in inputEventWord.
enum : uint32_t {
  InputKeyAppAct = key("APPACT"),  // the window became active
  InputKeyAppIna = key("APPINA"),  // the window became inactive
  InputKeyWClose = key("WCLOSE"),  // a close request
  InputKeyAltEnt = key("ALTENT"),  // Alt+Enter
  InputKeyMPrev = key("M/PREV"),   // wheel turned away from the user
  InputKeyMNext = key("M/NEXT"),   // wheel turned toward the user
  InputKeyPrtScr = key("PRTSCR"),  // Print Screen
  InputKeyWRest = key("W/REST"),   // system menu: restore
  InputKeyWMax = key("W/MAX"),     // system menu: maximize
  InputKeyScrSvr = key("SCRSVR"),  // the screen saver would start
  InputKeyMonPow = key("MONPOW"),  // the monitor would power down
};

// Arguments of the size handler; they never reach inputEventWord.
enum : uint32_t {
  SizeKeyWindow = key("WINDOW"),  // restored
  SizeKeyIconic = key("ICONIC"),  // minimized
  SizeKeyFullS = key("FULL/S"),   // maximized
};

// Quick-call slots of the event handlers.
constexpr int kCloseHandlerSlot = 0;
constexpr int kSizeHandlerSlot = 1;

constexpr uint32_t kPollTimerId = 1;
constexpr uint32_t kPollTimerPeriod = 100;
constexpr int kCloseWaitSteps = 100;  // x 10 ms
constexpr int kPaintWaitSteps = 10;   // x 20 ms

extern std::atomic<int32_t> closeGuard;
extern int32_t frameColor;  // -1: the background is never erased

// Child window request, eleven 32-bit fields (text pointers are arena addresses).
struct ChildWindowRequest {
  uint32_t className;
  uint32_t title;
  uint32_t style;
  int32_t x, y, width, height;
  uint32_t parent;
  uint32_t controlId;
  uint32_t instance;
  uint32_t param;
};
static_assert(sizeof(ChildWindowRequest) == 44);

int registerMainClass(uintptr_t instance, const char* className);
WindowId createMainWindow(uintptr_t instance, const char* className);
intptr_t mainWndProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Starts the 100 ms poll timer when it is not running (window thread).
void startPollTimer();

// Screen mode switches, called on the engine thread.
void setFullScreen();
void setWindowed();

// Resets the window's state words to their values at load (tests).
void resetMainWindowState();
