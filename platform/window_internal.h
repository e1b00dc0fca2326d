// Inside the platform layer: window records, thread queues and the backend interface that the
// sdl and headless backends implement.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window.h"

struct ThreadQueue;

// A send waiting for its window's owner thread; the sender waits on its own queue.
struct SendRequest {
  WindowId window = 0;
  uint32_t msg = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
  std::function<intptr_t()> task;  // runs instead of the procedure when set
  intptr_t result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

struct ThreadQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SendRequest>> sends;
  bool quitPending = false;
  int quitCode = 0;
  bool alive = true;
  bool backendThread = false;  // the thread whose waits go through the backend (sdl events)
  std::atomic<bool> work{false};  // a record change or present waits for this thread
  std::thread::id tid;
};

struct FrontBuffer {
  std::mutex m;
  std::vector<uint32_t> pixels;
  std::atomic<uint32_t> presents{0};
};

struct WindowRec {
  WindowId id = 0;
  std::string className;
  WindowProc proc = nullptr;
  WindowId parent = 0;
  bool topLevel = false;
  bool remote = false;
  std::shared_ptr<ThreadQueue> owner;

  // Guarded by the window table's lock.
  uint32_t style = 0;
  bool visible = false;
  ShowState state = StateRestored;
  bool topmost = false;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  bool imeOpen = false;
  FullScreenMode fullScreen = WindowedMode;
  bool paintPending = false;
  bool erasePending = false;
  bool destroyed = false;

  // Changes the owner thread still has to put on screen.
  std::atomic<bool> applyPending{false};
  std::atomic<bool> raisePending{false};
  std::atomic<bool> presentPending{false};
  std::atomic<uint32_t> raiseCount{0};

  std::unique_ptr<FrontBuffer> front;
  int instanceSocket = -1;  // listening socket when this window owns its class name
  void* backendData = nullptr;
};

// What a backend does; every call but wake and messageBox runs on the window's owner thread.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual const char* name() const = 0;
  virtual void windowCreated(WindowRec&) {}
  virtual void windowDestroyed(WindowRec&) {}
  // Puts the record's state (title, visibility, size state, style, position, full screen) on screen.
  virtual void apply(WindowRec&) {}
  virtual void raise(WindowRec&) {}
  virtual void present(WindowRec&) {}
  // Applies the process-wide cursor and pointer requests.
  virtual void applyCursor() {}
  // Turns waiting system events into messages; wait: block up to timeoutMs (-1: no limit)
  // for one. Only called on a queue's own thread with backendThread set.
  virtual void pump(ThreadQueue&, int) {}
  virtual void wake(ThreadQueue&) {}
  virtual int32_t messageBox(WindowId owner, const std::string& textUtf8, const std::string& captionUtf8,
                             uint32_t style) = 0;
};

Backend& backend();
// Chooses the headless backend unless one is already chosen; true when headless is in use.
bool selectHeadlessBackend();
// Wakes the thread that pumps the backend's events so it sees new work.
void wakeBackendThread();
std::unique_ptr<Backend> makeHeadlessBackend();
std::unique_ptr<Backend> makeSdlBackend();  // null when SDL video cannot start

// Window table access for the backends.
std::shared_ptr<WindowRec> findWindow(WindowId window);
std::vector<std::shared_ptr<WindowRec>> allWindows();
std::mutex& windowTableLock();
// The calling thread's queue (created on first use).
std::shared_ptr<ThreadQueue> currentQueue();
void wakeQueue(ThreadQueue& q);
void wakeAllQueues();

// Input as a backend reports it: updates the polled state and posts the messages.
void deliverKeyDown(WindowId window, uint32_t key, uint32_t modifiers);
void deliverKeyUp(WindowId window, uint32_t key);
void deliverChar(WindowId window, uint32_t ch);
void deliverMouseMove(WindowId window, int clientX, int clientY);
void deliverMouseButton(WindowId window, uint32_t buttonKey, bool down);
void deliverWheel(WindowId window, int32_t delta);
void deliverActivate(WindowId window, bool active);
void deliverSize(WindowId window, uint32_t sizeType);
void deliverClose(WindowId window);
void deliverHotKey(WindowId window, int32_t id);
void deliverSysCommand(WindowId window, uint32_t command);
void markPaint(WindowId window, bool erase);
// Forgets the focus window (headless reset).
void focusReset();

// Polled input state (input.cpp).
void keySetDown(uint32_t key, bool down);
void pointerStore(int screenX, int screenY);
void inputReset();
// A pointer warp the window thread still has to do (sdl): true with the position once.
bool takePointerWarp(int* x, int* y);
bool takeCursorChange(CursorId* cursor);

// Single instance (instance.cpp).
void instanceClaim(WindowRec& rec);
void instanceRelease(WindowRec& rec);
WindowId instanceFindRemote(const char* className);
bool instanceRaiseRemote(WindowId window);
// The window table's side of it (window.cpp): a record standing for another process's window,
// and raising the local top-level window of a class for a request from another process.
WindowId addRemoteWindow(const char* className);
bool raiseLocalByClass(const std::string& className);

// Headless records (headless.cpp).
void headlessResetRecords();

// Every box goes to stderr as one line, whatever the backend.
void writeBoxLine(const std::string& captionUtf8, const std::string& textUtf8);
