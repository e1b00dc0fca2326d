// The window and message service as a backend implements it (sdl/sdl_window.cpp,
// headless/headless_window.cpp), and the window events a backend reports.
#pragma once
#include <cstdint>

#include "platform/window_internal.h"

// Every call but wake runs on the window's owner thread.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  // A top-level window got its record (before MsgCreate) / is going (after MsgNcDestroy).
  virtual void windowCreated(WindowRec&) = 0;
  virtual void windowDestroyed(WindowRec&) = 0;
  // Puts the record's state (title, visibility, size state, style, position, full screen) on screen.
  virtual void apply(WindowRec&) = 0;
  virtual void raise(WindowRec&) = 0;
  // Turns waiting system events into messages; blocks up to timeoutMs (-1: no limit) for one.
  // Only called on a queue's own thread with backendThread set.
  virtual void pump(ThreadQueue&, int timeoutMs) = 0;
  // Wakes the backend thread out of pump (any thread).
  virtual void wake(ThreadQueue&) = 0;
};

// Window events as a backend reports them: they update the record and post the messages.
void deliverActivate(WindowId window, bool active);
// A size state change made by the window manager (updates the show state).
void deliverSize(WindowId window, uint32_t sizeType);
void deliverClose(WindowId window);
void deliverSysCommand(WindowId window, uint32_t command);
// Marks the window for repainting (MsgPaint, after MsgEraseBackground when erase is set).
void markPaint(WindowId window, bool erase);
