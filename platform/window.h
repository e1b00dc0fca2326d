// Windows, window classes, message queues, timers and focus. Every window has a 32-bit id
// (0 = none) and belongs to the thread that created it: its procedure runs only on that thread,
// called by dispatch or by a send. Hot keys and the cursor are input's (input.h), the
// single-instance lookup has instance.h, the backend's name backend.h.
//
// Sizes and positions are client-area values in screen pixels: the frame and caption are the
// window manager's and are not counted (frame metrics are zero).
//
// Text given to windows (titles, edit texts) is Shift-JIS; it becomes UTF-8 only on screen.
#pragma once
#include <cstddef>
#include <cstdint>

using WindowId = uint32_t;
using WindowProc = intptr_t (*)(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
using TimerProc = void (*)(WindowId window, uint32_t timerId, uint32_t ticks);

// ---------------------------------------------------------------------------------------------
// Messages

enum MessageId : uint32_t {
  MsgNull = 0,
  MsgCreate = 1,           // lparam: the creation parameter
  MsgDestroy = 2,
  MsgSize = 3,             // wparam: SizeRestored/SizeMinimized/SizeMaximized; lparam: height << 16 | width
  MsgActivate = 4,         // wparam: ActivateInactive/ActivateActive/ActivateClick
  MsgPaint = 5,
  MsgClose = 6,
  MsgEraseBackground = 7,
  MsgGetMinMaxInfo = 8,    // lparam: MinMaxInfo*
  MsgKeyDown = 9,          // wparam: key code (keys.h)
  MsgSysKeyDown = 10,      // wparam: key code, sent while Alt is held (and for F10)
  MsgKeyUp = 11,           // wparam: key code
  MsgCommand = 12,         // wparam: request id in bits 0-15, sub-code in bits 16-31; lparam: argument
  MsgSysCommand = 13,      // wparam: SysCmd*
  MsgCtlColorEdit = 14,    // wparam: 0; lparam: the edit window
  MsgMouseMove = 15,       // lparam: y << 16 | x (client, 16-bit each)
  MsgMouseWheel = 16,      // wparam: signed delta in bits 16-31 (120 per notch, > 0 away from the user)
  MsgHotKey = 17,          // wparam: the hot key id (sign-extended)
  MsgTimer = 18,           // wparam: timer id; lparam: the TimerProc or 0
  MsgChar = 19,            // wparam: character byte
  MsgSetFocus = 20,        // wparam: the window that lost the focus
  MsgKillFocus = 21,       // wparam: the window that gets the focus
  MsgNcDestroy = 22,       // last message a window receives
  MsgQuit = 23,            // never dispatched; wparam: the exit code given to msgPostQuit
  MsgEditScroll = 25,      // edit windows: scroll (wparam columns, lparam lines); no visible effect here
  MsgSetFont = 26,         // wparam: font handle; lparam: redraw flag
  MsgUser = 0x400,         // first id free for the engine's own messages
};

enum : uintptr_t { SizeRestored = 0, SizeMinimized = 1, SizeMaximized = 2 };
enum : uintptr_t { ActivateInactive = 0, ActivateActive = 1, ActivateClick = 2 };
enum : uintptr_t { SysCmdRestore = 1, SysCmdMaximize = 2, SysCmdMinimize = 3, SysCmdScreenSave = 4, SysCmdMonitorPower = 5 };

// Answer to MsgGetMinMaxInfo: the procedure may change the maximized position.
struct MinMaxInfo {
  int32_t maxPositionX, maxPositionY;
  int32_t maxWidth, maxHeight;
};

struct Message {
  WindowId window;  // 0: a thread message (MsgQuit, posts to window 0)
  uint32_t id;
  uintptr_t wparam;
  intptr_t lparam;
};

// Builds and splits the packed words of messages.
constexpr uintptr_t packWords(uint32_t low, uint32_t high) { return uintptr_t((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }
constexpr uint32_t lowWord(uintptr_t v) { return uint32_t(v & 0xFFFF); }
constexpr uint32_t highWord(uintptr_t v) { return uint32_t((v >> 16) & 0xFFFF); }
constexpr int32_t wheelDelta(uintptr_t wparam) { return int16_t(highWord(wparam)); }

// Posts to the queue of the window's owner thread; window 0 posts to the calling thread's queue.
// False when the window does not exist.
bool msgPost(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Calls the window's procedure on its owner thread and returns its answer. From the owner
// thread the procedure is called directly; from another thread the caller blocks until the
// owner serves the send inside msgPeek, msgWait or its own msgSend. A send to a window that does
// not exist, or whose owner thread has ended, answers 0.
intptr_t msgSend(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Serves pending sends, then takes the next message of the calling thread's queue: posted
// messages first, then input from the backend, then paint, then due timers. remove=false leaves
// a posted message in the queue. False when nothing is waiting.
bool msgPeek(Message* out, bool remove);
// Blocks until a message is waiting for msgPeek (serving sends meanwhile).
void msgWait();
// Like msgWait with a limit in milliseconds of the clock; true when a message is waiting.
bool msgWaitFor(uint32_t ms);
// Calls the procedure of the message's window (a timer message with a callback calls the
// callback instead). Messages to window 0 or to a window that is gone answer 0.
intptr_t msgDispatch(const Message& msg);
// Posts MsgQuit with the exit code to the calling thread's queue.
void msgPostQuit(int exitCode);

// ---------------------------------------------------------------------------------------------
// Classes and windows

// Window style bits, in the engine's own numbering of its style words.
enum : uint32_t {
  StyleMaximizeBox = 0x00010000,
  StyleMinimizeBox = 0x00020000,
  StyleSizeFrame = 0x00040000,
  StyleSysMenu = 0x00080000,
  StyleHScroll = 0x00100000,
  StyleVScroll = 0x00200000,
  StyleDialogFrame = 0x00400000,
  StyleBorder = 0x00800000,
  StyleCaption = 0x00C00000,  // border + dialog frame
  StyleMaximize = 0x01000000,
  StyleClipChildren = 0x02000000,
  StyleClipSiblings = 0x04000000,
  StyleDisabled = 0x08000000,
  StyleVisible = 0x10000000,
  StyleMinimize = 0x20000000,
  StyleChild = 0x40000000,
  StylePopup = 0x80000000,
};

// The built-in class of text windows: its text lives in the window record (no visible widget);
// it swallows nothing and answers 0 to everything it does not know.
constexpr const char* kEditClass = "edit";

// Registers a class (names compare case-insensitively). False when the name is taken or empty.
bool classRegister(const char* name, WindowProc proc);
bool classUnregister(const char* name);

// Creates a window owned by the calling thread and sends it MsgCreate before returning.
// A window without StyleChild and without a parent is top level: it gets a front buffer and,
// in the sdl backend, a screen window (hidden until shown). Returns 0 when the class is unknown.
WindowId windowCreate(const char* className, const char* title, uint32_t style, int x, int y, int width, int height,
                      WindowId parent, uint32_t controlId, intptr_t param);
// Destroys the window and its children (MsgDestroy, then MsgNcDestroy, on the owner thread).
bool windowDestroy(WindowId window);
bool windowExists(WindowId window);
WindowId windowParent(WindowId window);
// Copies the class name (truncated, terminated); returns its length.
size_t windowClassName(WindowId window, char* out, size_t size);

enum ShowCommand : uint32_t { ShowHide, ShowNormal, ShowRestore, ShowMinimize, ShowMaximize, ShowMaximized };
enum ShowState : uint32_t { StateRestored, StateMinimized, StateMaximized };
// Changes visibility and size state; a change of size state reaches the procedure as MsgSize.
// Returns whether the window was visible before.
bool windowShow(WindowId window, ShowCommand cmd);
bool windowIsVisible(WindowId window);
ShowState windowShowState(WindowId window);
// Raises the window and gives it the focus (a remote window from windowFind: asks its process).
bool windowBringToFront(WindowId window);

enum ZOrder : uint32_t { ZTop, ZBottom, ZTopmost, ZNotTopmost };
bool windowSetZOrder(WindowId window, ZOrder z);
bool windowIsTopmost(WindowId window);

uint32_t windowStyle(WindowId window);
// Returns the previous style.
uint32_t windowSetStyle(WindowId window, uint32_t style);

struct WindowRect {
  int32_t x, y, width, height;  // client area, screen coordinates
};
bool windowGetRect(WindowId window, WindowRect* out);
bool windowMove(WindowId window, int x, int y);
bool windowResize(WindowId window, int width, int height);

// Marks the window for repainting; msgPeek delivers MsgPaint (after MsgEraseBackground when
// erase is set) once no posted message is waiting. windowUpdate delivers it now when marked.
bool windowInvalidate(WindowId window, bool erase);
bool windowUpdate(WindowId window);

// Window text (Shift-JIS). For a top-level window it is the title. Any thread may call these.
bool windowSetText(WindowId window, const char* text);
// Copies the text (truncated, terminated); returns the length copied.
size_t windowGetText(WindowId window, char* out, size_t size);
size_t windowTextLength(WindowId window);

// What a procedure does with messages it leaves alone: MsgClose destroys the window,
// MsgSysCommand restores/maximizes/minimizes, MsgEraseBackground answers 1; others answer 0.
intptr_t windowDefaultProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Replaces the window's procedure and returns the previous one (null when the window is gone).
WindowProc windowSetProc(WindowId window, WindowProc proc);
WindowProc windowGetProc(WindowId window);
intptr_t windowCallProc(WindowProc proc, WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);

// Focus (process-wide). windowSetFocus sends MsgKillFocus and MsgSetFocus and returns the
// window that had the focus; 0 clears it.
WindowId windowSetFocus(WindowId window);
WindowId windowGetFocus();

// Input method: recorded only, nothing is shown.
bool imeSetOpen(WindowId window, bool open);
bool imeIsOpen(WindowId window);

// Full screen: WindowedMode puts the window back; DesktopMode covers the desktop; Mode800x600
// asks for an 800 x 600 display mode (the sdl backend falls back to the desktop).
enum FullScreenMode : uint32_t { WindowedMode, DesktopMode, Mode800x600 };
bool windowSetFullScreen(WindowId window, FullScreenMode mode);
FullScreenMode windowFullScreen(WindowId window);

// Caption flash (the backend may ignore it).
void windowFlash(WindowId window, bool on);

// ---------------------------------------------------------------------------------------------
// Timers

// Starts or restarts timer id of the window; every period the owner thread receives MsgTimer
// (or the callback runs there). Times are those of the clock (clock.h), virtual clock included.
bool timerSet(WindowId window, uint32_t timerId, uint32_t periodMs, TimerProc callback);
bool timerKill(WindowId window, uint32_t timerId);
