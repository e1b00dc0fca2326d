// Windows: the window table, classes, creation and destruction, show state, position, text,
// procedures, focus, and the work a window's owner thread does for it (record changes,
// raises and presents go through the backend there). The table's lock is never held while a
// procedure runs.
#include "platform/window.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/backend_internal.h"
#include "platform/front_buffer.h"
#include "platform/input_backend.h"
#include "platform/instance_internal.h"
#include "platform/window_internal.h"

namespace {

// Guards the window map, the class list, the fields of every window record and, through
// windowTableLock, the timer table. Each function copies what it needs and releases it before
// calling a procedure, sending a message or calling the backend, because std::mutex is not
// recursive and a procedure may call back into these functions.
std::mutex tableLock;
// Records are shared pointers, so a caller that got one from findWindow keeps it alive after the
// window is erased from the map.
std::unordered_map<WindowId, std::shared_ptr<WindowRec>> windows;
// windowCreate wraps this back to its start when it reaches 0, so no local window is ever given
// the id 0, which means none.
uint32_t nextWindowId = 0x10010;

struct ClassRec {
  std::string name;
  WindowProc proc;
};
// The built-in edit class is added only when the list is empty, on the first classRegister or
// windowCreate. classUnregister refuses to remove it, so the list never becomes empty again.
std::vector<ClassRec> classes;

// Atomic, so focus is read and swapped without taking the table lock.
std::atomic<WindowId> focusWindow{0};

// Folds only ASCII A-Z. Bytes of 0x80 and above, such as Shift-JIS, must match exactly. For
// example, "Edit" matches "edit", while strings of different length fail before any byte is
// compared.
bool sameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Leaves every message to the default procedure, so closing an edit window destroys it.
intptr_t editProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  return windowDefaultProc(window, msg, wparam, lparam);
}

void registerBuiltinClasses() {
  // Called with tableLock held.
  if (classes.empty()) classes.push_back({kEditClass, editProc});
}

// Runs on the owner thread from processWork. The state is read under the lock, which is then
// released, because windowShow takes the lock again and sends MsgSize. Focus is stored directly,
// without the MsgKillFocus and MsgSetFocus that windowSetFocus sends.
void processRaise(const std::shared_ptr<WindowRec>& rec) {
  bool minimized;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    minimized = rec->state == StateMinimized;
  }
  if (minimized) windowShow(rec->id, ShowRestore);
  backend().window->raise(*rec);
  rec->raiseCount.fetch_add(1);
  focusWindow.store(rec->id);
}

// The backend's apply later reads the whole record, so several changes made before the owner
// thread runs are merged into one apply.
void requestApply(const std::shared_ptr<WindowRec>& rec) { requestWork(rec, &WindowRec::applyPending); }

}  // namespace

// -----------------------------------------------------------------------------------------------
// Inside the platform layer

std::shared_ptr<WindowRec> findWindow(WindowId window) {
  // Callers lock again to read fields of the returned record, because it may change between the
  // two locks.
  std::lock_guard<std::mutex> lk(tableLock);
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WindowRec>> allWindows() {
  std::lock_guard<std::mutex> lk(tableLock);
  std::vector<std::shared_ptr<WindowRec>> v;
  for (auto& [id, rec] : windows) v.push_back(rec);
  return v;
}

std::mutex& windowTableLock() { return tableLock; }

// Returns the first match in unordered_map order, so when several top-level windows share a class,
// which one is returned is unspecified.
std::shared_ptr<WindowRec> findTopLevel(const char* className) {
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto& [id, rec] : windows)
    if (rec->topLevel && !rec->remote && !rec->destroyed && sameNoCase(rec->className, className)) return rec;
  return nullptr;
}

// A repeated lookup of the same class reuses the existing remote record. A remote record has no
// procedure and no owner queue; callProc answers 0 for it, and most window functions refuse it.
WindowId addRemoteWindow(const char* className) {
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto& [id, rec] : windows)
    if (rec->remote && sameNoCase(rec->className, className)) return id;
  auto rec = std::make_shared<WindowRec>();
  rec->id = nextWindowId++;
  rec->remote = true;
  rec->className = className;
  windows[rec->id] = rec;
  return rec->id;
}

// The procedure pointer is copied under the lock and called after it is released. The destroyed
// flag is not checked here, which lets destroyOne still deliver MsgDestroy and MsgNcDestroy after
// marking the window.
intptr_t callProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  WindowProc proc = nullptr;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    auto it = windows.find(window);
    if (it == windows.end() || it->second->remote) return 0;
    proc = it->second->proc;
  }
  return proc ? proc(window, msg, wparam, lparam) : 0;
}

intptr_t runOnOwner(const std::shared_ptr<WindowRec>& rec, std::function<intptr_t()> fn) {
  // On the owner thread, calling fn directly avoids waiting on a send that only this same thread
  // could serve.
  if (rec->owner == currentQueue()) return fn();
  return sendAcross(rec->owner, std::move(fn));
}

void processWork(ThreadQueue& q) {
  // The flag is cleared before the work is done. A request that arrives during the loop sets it
  // again and is handled on the next call instead of being lost.
  if (!q.work.exchange(false)) return;
  std::vector<std::shared_ptr<WindowRec>> mine;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    // Snapshot under the lock. The backend calls below run without it, because processRaise takes
    // the lock itself and may send messages.
    for (auto& [id, rec] : windows)
      if (rec->owner.get() == &q && !rec->destroyed) mine.push_back(rec);
  }
  Backend& b = backend();
  for (auto& rec : mine) {
    // Each exchange consumes all requests of one kind that arrived since the last pass.
    if (rec->applyPending.exchange(false)) b.window->apply(*rec);
    if (rec->raisePending.exchange(false)) processRaise(rec);
    if (rec->presentPending.exchange(false)) {
      b.frontBuffer->present(*rec);
      if (rec->front) rec->front->presents.fetch_add(1);
    }
  }
  // Only the thread marked as the backend thread applies the cursor.
  if (q.backendThread) b.input->applyCursor();
}

void requestThreadWork(ThreadQueue& q) {
  q.work.store(true);
  // When called on the owner thread, the work is done at once; any other thread only wakes the
  // owner queue.
  if (&q == currentQueue().get())
    processWork(q);
  else
    wakeQueue(q);
}

void requestWork(const std::shared_ptr<WindowRec>& rec, std::atomic<bool> WindowRec::*flag) {
  (rec.get()->*flag).store(true);
  requestThreadWork(*rec->owner);
}

bool takePaint(ThreadQueue& q, Message* out, bool remove) {
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto& [id, rec] : windows) {
    // Returns the first window of this queue that needs paint, with wparam 1 when an erase was
    // requested. With remove=false the flags stay set, so the same message is found again.
    if (rec->owner.get() != &q || !rec->paintPending || rec->destroyed) continue;
    *out = {id, MsgPaint, uintptr_t(rec->erasePending ? 1 : 0), 0};
    if (remove) rec->paintPending = rec->erasePending = false;
    return true;
  }
  return false;
}

// Clears the focus without sending any focus message.
void focusReset() { focusWindow.store(0); }

// -----------------------------------------------------------------------------------------------
// Window events from the backends

void markPaint(WindowId window, bool erase) {
  auto rec = findWindow(window);
  if (!rec) return;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    rec->paintPending = true;
    // An erase request persists until the paint is taken: a later call with erase=false does not
    // cancel it.
    rec->erasePending = rec->erasePending || erase;
  }
  // Wakes the owner so that a thread blocked in msgWait sees the paint.
  wakeQueue(*rec->owner);
}

void deliverActivate(WindowId window, bool active) {
  msgPost(window, MsgActivate, active ? ActivateActive : ActivateInactive, 0);
}

void deliverSize(WindowId window, uint32_t sizeType) {
  auto rec = findWindow(window);
  if (!rec) return;
  int w, h;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    // Keeps the record's state and its minimize and maximize style bits in step with what the
    // backend reports.
    rec->state = sizeType == SizeMinimized ? StateMinimized : sizeType == SizeMaximized ? StateMaximized : StateRestored;
    rec->style &= ~(StyleMinimize | StyleMaximize);
    if (rec->state == StateMinimized) rec->style |= StyleMinimize;
    if (rec->state == StateMaximized) rec->style |= StyleMaximize;
    w = rec->width, h = rec->height;
  }
  // The width goes in the low word and the height in the high word. For example, 640 x 480 packs
  // to 0x01E00280.
  msgPost(window, MsgSize, sizeType, intptr_t(packWords(uint32_t(w), uint32_t(h))));
}

void deliverClose(WindowId window) { msgPost(window, MsgClose, 0, 0); }

void deliverSysCommand(WindowId window, uint32_t command) { msgPost(window, MsgSysCommand, command, 0); }

// -----------------------------------------------------------------------------------------------
// Classes and windows

bool classRegister(const char* name, WindowProc proc) {
  // A null or empty name, or a null procedure, is refused.
  if (!name || !*name || !proc) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  registerBuiltinClasses();
  for (auto& c : classes)
    if (sameNoCase(c.name, name)) return false;
  classes.push_back({name, proc});
  return true;
}

bool classUnregister(const char* name) {
  if (!name) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    // The edit class can never be removed. Windows that already exist keep the procedure they
    // copied when they were created.
    if (sameNoCase(it->name, name) && !sameNoCase(it->name, kEditClass)) {
      classes.erase(it);
      return true;
    }
  }
  return false;
}

WindowId windowCreate(const char* className, const char* title, uint32_t style, int x, int y, int width, int height,
                      WindowId parent, uint32_t controlId, intptr_t param) {
  (void)controlId;
  if (!className) return 0;
  Backend& b = backend();
  auto rec = std::make_shared<WindowRec>();
  {
    std::lock_guard<std::mutex> lk(tableLock);
    registerBuiltinClasses();
    for (auto& c : classes)
      if (sameNoCase(c.name, className)) rec->proc = c.proc, rec->className = c.name;
    if (!rec->proc) return 0;
    // A parent id that is not in the table fails the creation, and no id is used up.
    if (parent && windows.find(parent) == windows.end()) return 0;
    rec->id = nextWindowId++;
    if (nextWindowId == 0) nextWindowId = 0x10010;
    rec->parent = parent;
    rec->topLevel = parent == 0 && !(style & StyleChild);
    rec->owner = currentQueue();
    // The visible, minimize and maximize bits are stripped here so that windowShow below sets them
    // and sees a change of state.
    rec->style = style & ~(StyleVisible | StyleMinimize | StyleMaximize);
    rec->x = x, rec->y = y, rec->width = width, rec->height = height;
    rec->text = title ? title : "";
    if (rec->topLevel) {
      rec->front = std::make_unique<FrontBuffer>();
      // The front buffer is kFrontWidth x kFrontHeight pixels, each filled with 0xFF000000.
      rec->front->pixels.assign(size_t(kFrontWidth) * kFrontHeight, 0xFF000000u);
    }
    windows[rec->id] = rec;
  }
  WindowId id = rec->id;
  if (rec->topLevel) {
    // The backend and the instance lookup are notified outside the lock and before MsgCreate, so
    // the procedure already sees a backend window.
    b.window->windowCreated(*rec);
    instanceClaim(*rec);
  }
  // When the procedure answers -1, the window is destroyed again with the full message sequence
  // and the call returns 0.
  if (callProc(id, MsgCreate, 0, param) == -1) {
    windowDestroy(id);
    return 0;
  }
  // Uses the caller's original style bits. When both are given, maximize takes priority over
  // minimize.
  if (style & StyleVisible) windowShow(id, (style & StyleMaximize) ? ShowMaximized
                                           : (style & StyleMinimize) ? ShowMinimize : ShowNormal);
  return id;
}

namespace {

void destroyOne(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    // The flag makes a repeated call return at once, for example windowDestroy from inside the
    // MsgDestroy handler.
    if (rec->destroyed) return;
    rec->destroyed = true;
  }
  callProc(window, MsgDestroy, 0, 0);
  std::vector<WindowId> children;
  {
    // Children are collected under the lock and destroyed after it is released, because their
    // destruction sends messages and takes the lock.
    std::lock_guard<std::mutex> lk(tableLock);
    for (auto& [id, r] : windows)
      if (r->parent == window) children.push_back(id);
  }
  for (WindowId c : children) windowDestroy(c);
  callProc(window, MsgNcDestroy, 0, 0);
  if (rec->topLevel) {
    instanceRelease(*rec);
    backend().window->windowDestroyed(*rec);
  }
  {
    // dropWindowTimers and dropWindowHotKeys rely on this lock being held. Timers and hot keys of
    // the window are removed at the same time as its record.
    std::lock_guard<std::mutex> lk(tableLock);
    windows.erase(window);
    dropWindowTimers(window);
    dropWindowHotKeys(window);
  }
  WindowId f = window;
  // The focus is cleared only if it still points at this window, so a focus moved elsewhere
  // meanwhile is kept.
  focusWindow.compare_exchange_strong(f, 0);
}

}  // namespace

bool windowDestroy(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return false;
  // A remote window is only a table entry: it is erased without sending any message.
  if (rec->remote) {
    std::lock_guard<std::mutex> lk(tableLock);
    windows.erase(window);
    return true;
  }
  bool ownerAlive;
  {
    // The alive flag is read under the owner queue's own mutex, not the table lock.
    std::lock_guard<std::mutex> lk(rec->owner->m);
    ownerAlive = rec->owner->alive;
  }
  if (!ownerAlive) {
    // The owner thread has ended: nothing else can serve the window, so it goes from here.
    destroyOne(window);
    return true;
  }
  // Blocks until the owner thread has destroyed the window. The call also answers true when the
  // window was already marked destroyed.
  runOnOwner(rec, [window] {
    destroyOne(window);
    return intptr_t(1);
  });
  return true;
}

bool windowExists(WindowId window) {
  auto rec = findWindow(window);
  // False from the moment destruction starts, even while the record is still in the table.
  return rec && !rec->destroyed;
}

WindowId windowParent(WindowId window) {
  auto rec = findWindow(window);
  return rec ? rec->parent : 0;
}

size_t windowClassName(WindowId window, char* out, size_t size) {
  auto rec = findWindow(window);
  if (!rec || !out || size == 0) return 0;
  // The copy is truncated to size - 1 bytes. For example, "edit" with size 4 gives "edi" and
  // returns 3.
  size_t n = std::min(rec->className.size(), size - 1);
  std::memcpy(out, rec->className.data(), n);
  out[n] = 0;
  return n;
}

bool windowShow(WindowId window, ShowCommand cmd) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  bool wasVisible, stateChanged;
  ShowState newState;
  int w, h;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    wasVisible = rec->visible;
    newState = rec->state;
    switch (cmd) {
      case ShowHide: rec->visible = false; break;
      // ShowNormal only makes the window visible and keeps its current state. ShowMaximize and
      // ShowMaximized act the same.
      case ShowNormal: rec->visible = true; break;
      case ShowRestore: rec->visible = true, newState = StateRestored; break;
      case ShowMinimize: rec->visible = true, newState = StateMinimized; break;
      case ShowMaximize:
      case ShowMaximized: rec->visible = true, newState = StateMaximized; break;
    }
    stateChanged = newState != rec->state;
    rec->state = newState;
    rec->style &= ~(StyleVisible | StyleMinimize | StyleMaximize);
    if (rec->visible) rec->style |= StyleVisible;
    if (newState == StateMinimized) rec->style |= StyleMinimize;
    if (newState == StateMaximized) rec->style |= StyleMaximize;
    w = rec->width, h = rec->height;
  }
  if (stateChanged && newState == StateMaximized) {
    // The procedure may move the maximized position (the answer is the window's new corner).
    MinMaxInfo info{0, 0, w, h};
    {
      std::lock_guard<std::mutex> lk(tableLock);
      info.maxPositionX = rec->x, info.maxPositionY = rec->y;
    }
    msgSend(window, MsgGetMinMaxInfo, 0, reinterpret_cast<intptr_t>(&info));
    std::lock_guard<std::mutex> lk(tableLock);
    rec->x = info.maxPositionX, rec->y = info.maxPositionY;
  }
  // The apply is queued before MsgSize is sent, so the procedure's handling of MsgSize may queue
  // more changes that are merged into it.
  requestApply(rec);
  if (stateChanged) {
    uintptr_t type = newState == StateMinimized ? SizeMinimized : newState == StateMaximized ? SizeMaximized : SizeRestored;
    msgSend(window, MsgSize, type, intptr_t(packWords(uint32_t(w), uint32_t(h))));
  }
  // Showing a hidden window queues a paint with erase. The return value is the visibility before
  // the call.
  if (!wasVisible && rec->visible) markPaint(window, true);
  return wasVisible;
}

bool windowIsVisible(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->visible;
}

ShowState windowShowState(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return StateRestored;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->state;
}

bool windowBringToFront(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return false;
  // A remote window is raised by asking its process through the instance lookup. A local raise is
  // done later on the owner thread by processRaise.
  if (rec->remote) return instanceRaiseRemote(window);
  requestWork(rec, &WindowRec::raisePending);
  return true;
}

bool windowSetZOrder(WindowId window, ZOrder z) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    // ZTop and ZBottom change no field of the record, but an apply is still requested.
    if (z == ZTopmost) rec->topmost = true;
    if (z == ZNotTopmost) rec->topmost = false;
  }
  requestApply(rec);
  return true;
}

bool windowIsTopmost(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->topmost;
}

uint32_t windowStyle(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return 0;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->style;
}

uint32_t windowSetStyle(WindowId window, uint32_t style) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return 0;
  uint32_t old;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    old = rec->style;
    // Visibility and size state change through windowShow; the other bits are taken as given.
    const uint32_t kept = StyleVisible | StyleMinimize | StyleMaximize;
    // Visibility and size-state bits keep their old values. For example, with an old style of
    // visible plus caption, setting 0 leaves only visible.
    rec->style = (style & ~kept) | (old & kept);
  }
  requestApply(rec);
  return old;
}

bool windowGetRect(WindowId window, WindowRect* out) {
  auto rec = findWindow(window);
  if (!rec || !out) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  *out = {rec->x, rec->y, rec->width, rec->height};
  return true;
}

bool windowMove(WindowId window, int x, int y) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    rec->x = x, rec->y = y;
  }
  requestApply(rec);
  return true;
}

bool windowResize(WindowId window, int width, int height) {
  auto rec = findWindow(window);
  // Negative sizes are refused; a size of zero is accepted.
  if (!rec || rec->remote || width < 0 || height < 0) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    rec->width = width, rec->height = height;
  }
  requestApply(rec);
  return true;
}

bool windowInvalidate(WindowId window, bool erase) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  markPaint(window, erase);
  return true;
}

bool windowUpdate(WindowId window) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  // Runs on the owner thread. The flags are cleared before dispatch, so an invalidation made
  // during the paint marks the window again.
  runOnOwner(rec, [rec] {
    bool paint, erase;
    {
      std::lock_guard<std::mutex> lk(tableLock);
      paint = rec->paintPending, erase = rec->erasePending;
      rec->paintPending = rec->erasePending = false;
    }
    if (paint) msgDispatch({rec->id, MsgPaint, uintptr_t(erase ? 1 : 0), 0});
    return intptr_t(0);
  });
  return true;
}

bool windowSetText(WindowId window, const char* text) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    rec->text = text ? text : "";
  }
  // Only a top-level window's text is shown, as its title, so only such a window needs an apply.
  if (rec->topLevel) requestApply(rec);
  return true;
}

size_t windowGetText(WindowId window, char* out, size_t size) {
  auto rec = findWindow(window);
  if (!rec || !out || size == 0) return 0;
  std::lock_guard<std::mutex> lk(tableLock);
  // Truncated like windowClassName: the return value is the length copied, not the full length of
  // the text.
  size_t n = std::min(rec->text.size(), size - 1);
  std::memcpy(out, rec->text.data(), n);
  out[n] = 0;
  return n;
}

size_t windowTextLength(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return 0;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->text.size();
}

intptr_t windowDefaultProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  (void)lparam;
  switch (msg) {
    // MsgClose destroys the window; other system commands, such as screen save and monitor power,
    // are answered with 0 and do nothing.
    case MsgClose: windowDestroy(window); return 0;
    case MsgSysCommand:
      if (wparam == SysCmdRestore) windowShow(window, ShowRestore);
      if (wparam == SysCmdMaximize) windowShow(window, ShowMaximize);
      if (wparam == SysCmdMinimize) windowShow(window, ShowMinimize);
      return 0;
    case MsgEraseBackground: return 1;
    default: return 0;
  }
}

WindowProc windowSetProc(WindowId window, WindowProc proc) {
  auto rec = findWindow(window);
  // A null procedure is refused and returns null, the same answer as for a missing window.
  if (!rec || rec->remote || !proc) return nullptr;
  std::lock_guard<std::mutex> lk(tableLock);
  WindowProc old = rec->proc;
  rec->proc = proc;
  return old;
}

WindowProc windowGetProc(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return nullptr;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->proc;
}

intptr_t windowCallProc(WindowProc proc, WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  return proc ? proc(window, msg, wparam, lparam) : 0;
}

WindowId windowSetFocus(WindowId window) {
  // Setting the focus to 0 is always accepted and clears it. Any other id must name a window that
  // exists and is not being destroyed.
  if (window && !windowExists(window)) return 0;
  // The swap happens before the sends, so procedures see the new focus. No messages are sent when
  // the focus does not change.
  WindowId old = focusWindow.exchange(window);
  if (old != window) {
    // The window losing the focus receives MsgKillFocus before the new window receives
    // MsgSetFocus.
    if (old) msgSend(old, MsgKillFocus, window, 0);
    if (window) msgSend(window, MsgSetFocus, old, 0);
  }
  return old;
}

WindowId windowGetFocus() { return focusWindow.load(); }

bool imeSetOpen(WindowId window, bool open) {
  auto rec = findWindow(window);
  if (!rec) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  rec->imeOpen = open;
  return true;
}

bool imeIsOpen(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->imeOpen;
}

bool windowSetFullScreen(WindowId window, FullScreenMode mode) {
  auto rec = findWindow(window);
  // Only local top-level windows can be made full screen.
  if (!rec || rec->remote || !rec->topLevel) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    rec->fullScreen = mode;
  }
  requestApply(rec);
  return true;
}

FullScreenMode windowFullScreen(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return WindowedMode;
  std::lock_guard<std::mutex> lk(tableLock);
  return rec->fullScreen;
}

void windowFlash(WindowId, bool) {
  // No caption flash on this platform: window managers draw attention their own way.
}
