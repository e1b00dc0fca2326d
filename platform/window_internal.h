// Inside the platform layer: the records of the window and message service (thread queues,
// sends across threads, windows and their front buffers) and the functions its files share.
// Backends see these records through the service interfaces (window_backend.h and others).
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

// A request waiting for another thread (a send, or work on a window's owner thread); the sender
// waits on its own queue.
struct SendRequest {
  std::function<intptr_t()> task;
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

// ---------------------------------------------------------------------------------------------
// Thread queues (queue.cpp)

// The calling thread's queue (created on first use, closed when the thread ends).
std::shared_ptr<ThreadQueue> currentQueue();
void wakeQueue(ThreadQueue& q);
void wakeAllQueues();
// Counts every wake: a waiter that reads it (under its queue's lock) before looking for work
// sees any change made after it looked.
uint64_t queueWakeCount();
// Appends a message to the queue; false when its thread has ended.
bool postTo(const std::shared_ptr<ThreadQueue>& q, const Message& m);
// Runs the requests other threads sent to this one.
void serveSends(ThreadQueue& q);
// Runs task on the owner queue's thread and waits for its answer, serving sends to the calling
// thread meanwhile (so two threads sending to each other do not lock up). 0 when the owner
// thread has ended.
intptr_t sendAcross(const std::shared_ptr<ThreadQueue>& owner, std::function<intptr_t()> task);

// ---------------------------------------------------------------------------------------------
// The window table (window.cpp)

std::shared_ptr<WindowRec> findWindow(WindowId window);
std::vector<std::shared_ptr<WindowRec>> allWindows();
std::mutex& windowTableLock();
// The local, live top-level window of the class (names compare case-insensitively), or null.
std::shared_ptr<WindowRec> findTopLevel(const char* className);
// The record standing for a window of another process (one per class name).
WindowId addRemoteWindow(const char* className);
// Calls the window's procedure on the calling thread; 0 when the window is gone or remote.
intptr_t callProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Runs fn on the window's owner thread (directly when that is the calling thread).
intptr_t runOnOwner(const std::shared_ptr<WindowRec>& rec, std::function<intptr_t()> fn);
// Record changes, raises and presents waiting for this thread: puts them on screen.
void processWork(ThreadQueue& q);
// Marks work for the queue's thread: done now when that is the calling thread, else it is woken.
void requestThreadWork(ThreadQueue& q);
void requestWork(const std::shared_ptr<WindowRec>& rec, std::atomic<bool> WindowRec::*flag);
// Takes the paint message of a window of this queue that waits for one.
bool takePaint(ThreadQueue& q, Message* out, bool remove);
void focusReset();

// ---------------------------------------------------------------------------------------------
// Timers (timer.cpp), guarded by the window table's lock

// Earliest delay until one of this queue's timers is due; false when it has none.
bool nextTimer(ThreadQueue& q, uint32_t now, int32_t* delay);
// Takes a due timer message of this queue (remove restarts its period).
bool takeDueTimer(ThreadQueue& q, Message* out, bool remove);
// Drops the timers of a window that goes; called with the table's lock held.
void dropWindowTimers(WindowId window);
