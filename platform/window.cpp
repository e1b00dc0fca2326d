// Window records, classes, per-thread message queues, sends across threads, timers and hot
// keys. The window table's lock is never held while a procedure runs.
#include "platform/window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/front_buffer.h"
#include "platform/input.h"
#include "platform/instance.h"
#include "platform/text_codec.h"
#include "platform/window_internal.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Backend choice

std::mutex backendLock;
std::unique_ptr<Backend> chosenBackend;
std::weak_ptr<ThreadQueue> backendQueue;  // the queue of the thread that owns the screen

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

Backend& chooseBackend(bool forceHeadless) {
  std::lock_guard<std::mutex> lk(backendLock);
  if (chosenBackend) return *chosenBackend;
  const char* want = std::getenv("QUILLMERE_BACKEND");
  bool trySdl;
  if (forceHeadless) {
    trySdl = false;
  } else if (want && std::strcmp(want, "headless") == 0) {
    trySdl = false;
  } else if (want && std::strcmp(want, "sdl") == 0) {
    trySdl = true;
  } else {
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    trySdl = (d && *d) || (w && *w);
  }
  if (trySdl) {
    chosenBackend = makeSdlBackend();
    if (chosenBackend) {
      auto q = currentQueue();
      q->backendThread = true;
      backendQueue = q;
    } else {
      std::fprintf(stderr, "quillmere: no display could be opened; running without a window\n");
    }
  }
  if (!chosenBackend) chosenBackend = makeHeadlessBackend();
  return *chosenBackend;
}

// ---------------------------------------------------------------------------------------------
// Window table, classes, timers, hot keys

std::mutex tableLock;
std::unordered_map<WindowId, std::shared_ptr<WindowRec>> windows;
uint32_t nextWindowId = 0x10010;

struct ClassRec {
  std::string name;
  WindowProc proc;
};
std::vector<ClassRec> classes;

struct Timer {
  WindowId window;
  uint32_t id;
  uint32_t period;
  uint32_t next;
  TimerProc callback;
  std::shared_ptr<ThreadQueue> owner;
};
std::vector<Timer> timers;  // guarded by tableLock

struct HotKey {
  WindowId window;
  int32_t id;
  uint32_t modifiers;
  uint32_t key;
};
std::vector<HotKey> hotKeys;  // guarded by tableLock

std::atomic<WindowId> focusWindow{0};

intptr_t editProc(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  return windowDefaultProc(window, msg, wparam, lparam);
}

void registerBuiltinClasses() {
  // Called with tableLock held.
  if (classes.empty()) classes.push_back({kEditClass, editProc});
}

// ---------------------------------------------------------------------------------------------
// Thread queues

std::mutex queuesLock;
std::vector<std::weak_ptr<ThreadQueue>> queues;

void completeSend(const std::shared_ptr<SendRequest>& r, intptr_t result) {
  {
    std::lock_guard<std::mutex> lk(r->sender->m);
    r->result = result;
    r->done = true;
  }
  wakeQueue(*r->sender);
}

void closeQueue(ThreadQueue& q) {
  std::deque<std::shared_ptr<SendRequest>> pending;
  {
    std::lock_guard<std::mutex> lk(q.m);
    q.alive = false;
    pending.swap(q.sends);
  }
  for (auto& r : pending) completeSend(r, 0);
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> q;
  ~QueueHolder() {
    if (q) closeQueue(*q);
  }
};
thread_local QueueHolder threadQueue;

// The wake counter lets a waiter see any change made after it looked.
std::atomic<uint64_t> wakeCounter{0};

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

void serveSends(ThreadQueue& q) {
  for (;;) {
    std::shared_ptr<SendRequest> r;
    {
      std::lock_guard<std::mutex> lk(q.m);
      if (q.sends.empty()) return;
      r = q.sends.front();
      q.sends.pop_front();
    }
    intptr_t result = r->task ? r->task() : callProc(r->window, r->msg, r->wparam, r->lparam);
    completeSend(r, result);
  }
}

// Queues a request on the owner thread and waits for the answer, serving sends to this thread
// meanwhile (so two threads sending to each other do not lock up).
intptr_t sendAcross(const std::shared_ptr<ThreadQueue>& owner, std::shared_ptr<SendRequest> r) {
  auto me = currentQueue();
  r->sender = me;
  {
    std::lock_guard<std::mutex> lk(owner->m);
    if (!owner->alive) return 0;
    owner->sends.push_back(r);
  }
  wakeQueue(*owner);
  std::unique_lock<std::mutex> lk(me->m);
  while (!r->done) {
    if (!me->sends.empty()) {
      lk.unlock();
      serveSends(*me);
      lk.lock();
      continue;
    }
    me->cv.wait(lk);
  }
  return r->result;
}

// Runs fn on the window's owner thread (directly when that is the calling thread).
intptr_t runOnOwner(const std::shared_ptr<WindowRec>& rec, std::function<intptr_t()> fn) {
  if (rec->owner == currentQueue()) return fn();
  auto r = std::make_shared<SendRequest>();
  r->window = rec->id;
  r->task = std::move(fn);
  return sendAcross(rec->owner, r);
}

void processRaise(const std::shared_ptr<WindowRec>& rec);

// Record changes, raises and presents waiting for this thread.
void processWork(ThreadQueue& q) {
  if (!q.work.exchange(false)) return;
  std::vector<std::shared_ptr<WindowRec>> mine;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    for (auto& [id, rec] : windows)
      if (rec->owner.get() == &q && !rec->destroyed) mine.push_back(rec);
  }
  Backend& b = backend();
  for (auto& rec : mine) {
    if (rec->applyPending.exchange(false)) b.apply(*rec);
    if (rec->raisePending.exchange(false)) processRaise(rec);
    if (rec->presentPending.exchange(false)) {
      b.present(*rec);
      if (rec->front) rec->front->presents.fetch_add(1);
    }
  }
  if (q.backendThread) b.applyCursor();
}

void requestWork(const std::shared_ptr<WindowRec>& rec, std::atomic<bool> WindowRec::*flag) {
  (rec.get()->*flag).store(true);
  rec->owner->work.store(true);
  if (rec->owner == currentQueue())
    processWork(*rec->owner);
  else
    wakeQueue(*rec->owner);
}

void requestApply(const std::shared_ptr<WindowRec>& rec) { requestWork(rec, &WindowRec::applyPending); }

void processRaise(const std::shared_ptr<WindowRec>& rec) {
  bool minimized;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    minimized = rec->state == StateMinimized;
  }
  if (minimized) windowShow(rec->id, ShowRestore);
  backend().raise(*rec);
  rec->raiseCount.fetch_add(1);
  focusWindow.store(rec->id);
}

// Earliest due time of this queue's timers; false when it has none.
bool nextTimer(ThreadQueue& q, uint32_t now, int32_t* delay) {
  std::lock_guard<std::mutex> lk(tableLock);
  bool any = false;
  int32_t best = 0;
  for (auto& t : timers) {
    if (t.owner.get() != &q) continue;
    int32_t d = int32_t(t.next - now);
    if (d < 0) d = 0;
    if (!any || d < best) best = d;
    any = true;
  }
  *delay = best;
  return any;
}

// Takes a paint or due timer message of this queue (paint first).
bool takeGenerated(ThreadQueue& q, Message* out, bool remove) {
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto& [id, rec] : windows) {
    if (rec->owner.get() != &q || !rec->paintPending || rec->destroyed) continue;
    *out = {id, MsgPaint, uintptr_t(rec->erasePending ? 1 : 0), 0};
    if (remove) rec->paintPending = rec->erasePending = false;
    return true;
  }
  uint32_t now = clockTicks();
  for (auto& t : timers) {
    if (t.owner.get() != &q || int32_t(now - t.next) < 0) continue;
    *out = {t.window, MsgTimer, t.id, reinterpret_cast<intptr_t>(t.callback)};
    if (remove) t.next = now + t.period;
    return true;
  }
  return false;
}

bool takeQueued(ThreadQueue& q, Message* out, bool remove) {
  std::lock_guard<std::mutex> lk(q.m);
  if (!q.posted.empty()) {
    *out = q.posted.front();
    if (remove) q.posted.pop_front();
    return true;
  }
  if (q.quitPending) {
    *out = {0, MsgQuit, uintptr_t(q.quitCode), 0};
    if (remove) q.quitPending = false;
    return true;
  }
  return false;
}

bool postTo(const std::shared_ptr<ThreadQueue>& q, const Message& m) {
  {
    std::lock_guard<std::mutex> lk(q->m);
    if (!q->alive) return false;
    q->posted.push_back(m);
  }
  wakeQueue(*q);
  return true;
}

void destroyOne(WindowId window);

}  // namespace

// -----------------------------------------------------------------------------------------------
// Internal interface

Backend& backend() {
  {
    std::lock_guard<std::mutex> lk(backendLock);
    if (chosenBackend) return *chosenBackend;
  }
  return chooseBackend(false);
}

bool selectHeadlessBackend() {
  Backend& b = chooseBackend(true);
  return std::strcmp(b.name(), "headless") == 0;
}

std::shared_ptr<WindowRec> findWindow(WindowId window) {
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

std::shared_ptr<ThreadQueue> currentQueue() {
  if (!threadQueue.q) {
    threadQueue.q = std::make_shared<ThreadQueue>();
    threadQueue.q->tid = std::this_thread::get_id();
    std::lock_guard<std::mutex> lk(queuesLock);
    queues.erase(std::remove_if(queues.begin(), queues.end(), [](auto& w) { return w.expired(); }), queues.end());
    queues.push_back(threadQueue.q);
  }
  return threadQueue.q;
}

void wakeQueue(ThreadQueue& q) {
  {
    std::lock_guard<std::mutex> lk(q.m);
    wakeCounter.fetch_add(1);
  }
  q.cv.notify_all();
  if (q.backendThread) {
    std::unique_ptr<Backend>* b;
    {
      std::lock_guard<std::mutex> lk(backendLock);
      b = &chosenBackend;
    }
    if (*b) (*b)->wake(q);
  }
}

void wakeAllQueues() {
  std::vector<std::shared_ptr<ThreadQueue>> live;
  {
    std::lock_guard<std::mutex> lk(queuesLock);
    for (auto& w : queues)
      if (auto q = w.lock()) live.push_back(q);
  }
  for (auto& q : live) wakeQueue(*q);
}

void wakeBackendThread() {
  std::shared_ptr<ThreadQueue> q;
  {
    std::lock_guard<std::mutex> lk(backendLock);
    q = backendQueue.lock();
  }
  if (!q) return;
  q->work.store(true);
  if (q == currentQueue())
    processWork(*q);
  else
    wakeQueue(*q);
}

void markPaint(WindowId window, bool erase) {
  auto rec = findWindow(window);
  if (!rec) return;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    rec->paintPending = true;
    rec->erasePending = rec->erasePending || erase;
  }
  wakeQueue(*rec->owner);
}

// -----------------------------------------------------------------------------------------------
// Messages

bool msgPost(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (window == 0) {
    return postTo(currentQueue(), {0, msg, wparam, lparam});
  }
  auto rec = findWindow(window);
  if (!rec || rec->remote || rec->destroyed) return false;
  return postTo(rec->owner, {window, msg, wparam, lparam});
}

intptr_t msgSend(WindowId window, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return 0;
  if (rec->owner == currentQueue()) return callProc(window, msg, wparam, lparam);
  auto r = std::make_shared<SendRequest>();
  r->window = window;
  r->msg = msg;
  r->wparam = wparam;
  r->lparam = lparam;
  return sendAcross(rec->owner, r);
}

bool msgPeek(Message* out, bool remove) {
  auto q = currentQueue();
  serveSends(*q);
  processWork(*q);
  if (q->backendThread) backend().pump(*q, 0);
  Message m;
  if (!takeQueued(*q, &m, remove) && !takeGenerated(*q, &m, remove)) return false;
  if (out) *out = m;
  return true;
}

bool msgWaitFor(uint32_t ms) {
  auto q = currentQueue();
  const bool forever = ms == UINT32_MAX;
  const uint32_t start = clockTicks();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lk(q->m);
      seen = wakeCounter.load();
    }
    serveSends(*q);
    processWork(*q);
    if (q->backendThread) backend().pump(*q, 0);
    Message m;
    if (takeQueued(*q, &m, false) || takeGenerated(*q, &m, false)) return true;
    uint32_t now = clockTicks();
    int64_t timeout = -1;
    if (!forever) {
      uint32_t spent = now - start;
      if (spent >= ms) return false;
      timeout = ms - spent;
    }
    int32_t delay;
    if (nextTimer(*q, now, &delay) && (timeout < 0 || delay < timeout)) timeout = delay;
    // The virtual clock moves only when a test advances it (which wakes every queue); the real
    // wait is kept short so a missed wake costs little.
    if (clockIsVirtual() && (timeout < 0 || timeout > 20)) timeout = 20;
    if (q->backendThread) {
      backend().pump(*q, int(timeout));
    } else {
      std::unique_lock<std::mutex> lk(q->m);
      auto changed = [&] { return wakeCounter.load() != seen || !q->sends.empty() || !q->posted.empty(); };
      if (timeout < 0)
        q->cv.wait(lk, changed);
      else
        q->cv.wait_for(lk, std::chrono::milliseconds(timeout), changed);
    }
  }
}

void msgWait() { msgWaitFor(UINT32_MAX); }

intptr_t msgDispatch(const Message& msg) {
  if (msg.window == 0) return 0;
  if (msg.id == MsgTimer && msg.lparam != 0) {
    auto rec = findWindow(msg.window);
    if (!rec) return 0;
    reinterpret_cast<TimerProc>(msg.lparam)(msg.window, uint32_t(msg.wparam), clockTicks());
    return 0;
  }
  if (msg.id == MsgPaint) {
    if (msg.wparam & 1) callProc(msg.window, MsgEraseBackground, 0, 0);
    return callProc(msg.window, MsgPaint, 0, 0);
  }
  return callProc(msg.window, msg.id, msg.wparam, msg.lparam);
}

void msgPostQuit(int exitCode) {
  auto q = currentQueue();
  {
    std::lock_guard<std::mutex> lk(q->m);
    q->quitPending = true;
    q->quitCode = exitCode;
  }
  wakeQueue(*q);
}

// -----------------------------------------------------------------------------------------------
// Classes and windows

bool classRegister(const char* name, WindowProc proc) {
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
    if (parent && windows.find(parent) == windows.end()) return 0;
    rec->id = nextWindowId++;
    if (nextWindowId == 0) nextWindowId = 0x10010;
    rec->parent = parent;
    rec->topLevel = parent == 0 && !(style & StyleChild);
    rec->owner = currentQueue();
    rec->style = style & ~(StyleVisible | StyleMinimize | StyleMaximize);
    rec->x = x, rec->y = y, rec->width = width, rec->height = height;
    rec->text = title ? title : "";
    if (rec->topLevel) {
      rec->front = std::make_unique<FrontBuffer>();
      rec->front->pixels.assign(size_t(kFrontWidth) * kFrontHeight, 0xFF000000u);
    }
    windows[rec->id] = rec;
  }
  WindowId id = rec->id;
  if (rec->topLevel) {
    b.windowCreated(*rec);
    instanceClaim(*rec);
  }
  if (callProc(id, MsgCreate, 0, param) == -1) {
    windowDestroy(id);
    return 0;
  }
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
    if (rec->destroyed) return;
    rec->destroyed = true;
  }
  callProc(window, MsgDestroy, 0, 0);
  std::vector<WindowId> children;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    for (auto& [id, r] : windows)
      if (r->parent == window) children.push_back(id);
  }
  for (WindowId c : children) windowDestroy(c);
  callProc(window, MsgNcDestroy, 0, 0);
  if (rec->topLevel) {
    instanceRelease(*rec);
    backend().windowDestroyed(*rec);
  }
  {
    std::lock_guard<std::mutex> lk(tableLock);
    windows.erase(window);
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](auto& t) { return t.window == window; }), timers.end());
    hotKeys.erase(std::remove_if(hotKeys.begin(), hotKeys.end(), [&](auto& h) { return h.window == window; }),
                  hotKeys.end());
  }
  WindowId f = window;
  focusWindow.compare_exchange_strong(f, 0);
}

}  // namespace

bool windowDestroy(WindowId window) {
  auto rec = findWindow(window);
  if (!rec) return false;
  if (rec->remote) {
    std::lock_guard<std::mutex> lk(tableLock);
    windows.erase(window);
    return true;
  }
  bool ownerAlive;
  {
    std::lock_guard<std::mutex> lk(rec->owner->m);
    ownerAlive = rec->owner->alive;
  }
  if (!ownerAlive) {
    // The owner thread has ended: nothing else can serve the window, so it goes from here.
    destroyOne(window);
    return true;
  }
  runOnOwner(rec, [window] {
    destroyOne(window);
    return intptr_t(1);
  });
  return true;
}

bool windowExists(WindowId window) {
  auto rec = findWindow(window);
  return rec && !rec->destroyed;
}

WindowId windowParent(WindowId window) {
  auto rec = findWindow(window);
  return rec ? rec->parent : 0;
}

size_t windowClassName(WindowId window, char* out, size_t size) {
  auto rec = findWindow(window);
  if (!rec || !out || size == 0) return 0;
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
  requestApply(rec);
  if (stateChanged) {
    uintptr_t type = newState == StateMinimized ? SizeMinimized : newState == StateMaximized ? SizeMaximized : SizeRestored;
    msgSend(window, MsgSize, type, intptr_t(packWords(uint32_t(w), uint32_t(h))));
  }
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
  if (rec->remote) return instanceRaiseRemote(window);
  requestWork(rec, &WindowRec::raisePending);
  return true;
}

bool windowSetZOrder(WindowId window, ZOrder z) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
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
  if (rec->topLevel) requestApply(rec);
  return true;
}

size_t windowGetText(WindowId window, char* out, size_t size) {
  auto rec = findWindow(window);
  if (!rec || !out || size == 0) return 0;
  std::lock_guard<std::mutex> lk(tableLock);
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
  if (window && !windowExists(window)) return 0;
  WindowId old = focusWindow.exchange(window);
  if (old != window) {
    if (old) msgSend(old, MsgKillFocus, window, 0);
    if (window) msgSend(window, MsgSetFocus, old, 0);
  }
  return old;
}

WindowId windowGetFocus() { return focusWindow.load(); }

void focusReset() { focusWindow.store(0); }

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

// -----------------------------------------------------------------------------------------------
// Timers and hot keys

bool timerSet(WindowId window, uint32_t timerId, uint32_t periodMs, TimerProc callback) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    uint32_t now = clockTicks();
    for (auto& t : timers) {
      if (t.window == window && t.id == timerId) {
        t.period = periodMs, t.next = now + periodMs, t.callback = callback;
        goto done;
      }
    }
    timers.push_back({window, timerId, periodMs, now + periodMs, callback, rec->owner});
  }
done:
  wakeQueue(*rec->owner);
  return true;
}

bool timerKill(WindowId window, uint32_t timerId) {
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == timerId) {
      timers.erase(it);
      return true;
    }
  }
  return false;
}

bool hotKeyRegister(WindowId window, int32_t id, uint32_t modifiers, uint32_t key) {
  auto rec = findWindow(window);
  if (!rec || rec->remote || key == 0 || key > 0xFF) return false;
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto& h : hotKeys)
    if ((h.window == window && h.id == id) || (h.modifiers == modifiers && h.key == key)) return false;
  hotKeys.push_back({window, id, modifiers & (HotKeyAlt | HotKeyControl | HotKeyShift), key});
  return true;
}

bool hotKeyUnregister(WindowId window, int32_t id) {
  std::lock_guard<std::mutex> lk(tableLock);
  for (auto it = hotKeys.begin(); it != hotKeys.end(); ++it) {
    if (it->window == window && it->id == id) {
      hotKeys.erase(it);
      return true;
    }
  }
  return false;
}

// -----------------------------------------------------------------------------------------------
// Input delivery

void deliverKeyDown(WindowId window, uint32_t key, uint32_t modifiers) {
  keySetDown(key, true);
  WindowId hotWindow = 0;
  int32_t hotId = 0;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    for (auto& h : hotKeys)
      if (h.key == key && h.modifiers == (modifiers & (HotKeyAlt | HotKeyControl | HotKeyShift)))
        hotWindow = h.window, hotId = h.id;
  }
  if (hotWindow) {
    msgPost(hotWindow, MsgHotKey, uintptr_t(intptr_t(hotId)), 0);
    return;
  }
  bool sys = (modifiers & HotKeyAlt) || key == KeyF10;
  msgPost(window, sys ? MsgSysKeyDown : MsgKeyDown, key, 0);
  if (!sys && (key == KeyBackspace || key == KeyTab || key == KeyEnter || key == KeyEscape))
    msgPost(window, MsgChar, key, 0);
}

void deliverKeyUp(WindowId window, uint32_t key) {
  keySetDown(key, false);
  msgPost(window, MsgKeyUp, key, 0);
}

void deliverChar(WindowId window, uint32_t ch) { msgPost(window, MsgChar, ch, 0); }

void deliverMouseMove(WindowId window, int clientX, int clientY) {
  WindowRect r{};
  if (!windowGetRect(window, &r)) return;
  pointerStore(r.x + clientX, r.y + clientY);
  msgPost(window, MsgMouseMove, 0, intptr_t(packWords(uint32_t(clientX), uint32_t(clientY))));
}

void deliverMouseButton(WindowId, uint32_t buttonKey, bool down) {
  // Buttons are polled through the key state; the engine's procedures take no button messages.
  keySetDown(buttonKey, down);
}

void deliverWheel(WindowId window, int32_t delta) {
  msgPost(window, MsgMouseWheel, packWords(0, uint32_t(uint16_t(int16_t(delta)))), 0);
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
    rec->state = sizeType == SizeMinimized ? StateMinimized : sizeType == SizeMaximized ? StateMaximized : StateRestored;
    rec->style &= ~(StyleMinimize | StyleMaximize);
    if (rec->state == StateMinimized) rec->style |= StyleMinimize;
    if (rec->state == StateMaximized) rec->style |= StyleMaximize;
    w = rec->width, h = rec->height;
  }
  msgPost(window, MsgSize, sizeType, intptr_t(packWords(uint32_t(w), uint32_t(h))));
}

void deliverClose(WindowId window) { msgPost(window, MsgClose, 0, 0); }

void deliverHotKey(WindowId window, int32_t id) { msgPost(window, MsgHotKey, uintptr_t(intptr_t(id)), 0); }

void deliverSysCommand(WindowId window, uint32_t command) { msgPost(window, MsgSysCommand, command, 0); }

// -----------------------------------------------------------------------------------------------
// Front buffer

bool frontBufferCopy(WindowId window, int dx, int dy, const void* src, int srcPitch, int width, int height) {
  auto rec = findWindow(window);
  if (!rec || !rec->front || !src) return false;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  // Clip in 64 bits so that no rectangle can overflow the arithmetic.
  int64_t x0 = dx, y0 = dy, w = width, h = height;
  if (x0 < 0) s += -x0 * 4, w += x0, x0 = 0;
  if (y0 < 0) s += -y0 * int64_t(srcPitch), h += y0, y0 = 0;
  if (x0 + w > kFrontWidth) w = kFrontWidth - x0;
  if (y0 + h > kFrontHeight) h = kFrontHeight - y0;
  dx = int(x0), dy = int(y0);
  width = int(std::max<int64_t>(w, 0)), height = int(std::max<int64_t>(h, 0));
  if (width > 0 && height > 0) {
    std::lock_guard<std::mutex> lk(rec->front->m);
    for (int row = 0; row < height; ++row)
      std::memcpy(&rec->front->pixels[size_t(dy + row) * kFrontWidth + dx], s + int64_t(row) * srcPitch,
                  size_t(width) * 4);
  }
  requestWork(rec, &WindowRec::presentPending);
  return true;
}

bool frontBufferFill(WindowId window, int x, int y, int width, int height, uint32_t pixel) {
  auto rec = findWindow(window);
  if (!rec || !rec->front) return false;
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  int x1 = int(std::min<int64_t>(int64_t(x) + width, kFrontWidth));
  int y1 = int(std::min<int64_t>(int64_t(y) + height, kFrontHeight));
  if (x0 < x1 && y0 < y1) {
    std::lock_guard<std::mutex> lk(rec->front->m);
    for (int row = y0; row < y1; ++row)
      std::fill_n(&rec->front->pixels[size_t(row) * kFrontWidth + x0], x1 - x0, pixel);
  }
  requestWork(rec, &WindowRec::presentPending);
  return true;
}

bool frontBufferShow(WindowId window) {
  auto rec = findWindow(window);
  if (!rec || !rec->front) return false;
  requestWork(rec, &WindowRec::presentPending);
  return true;
}

bool frontBufferRead(WindowId window, uint32_t* out) {
  auto rec = findWindow(window);
  if (!rec || !rec->front || !out) return false;
  std::lock_guard<std::mutex> lk(rec->front->m);
  std::memcpy(out, rec->front->pixels.data(), rec->front->pixels.size() * 4);
  return true;
}

uint32_t frontBufferPresents(WindowId window) {
  auto rec = findWindow(window);
  return rec && rec->front ? rec->front->presents.load() : 0;
}

// -----------------------------------------------------------------------------------------------
// Backend name and single instance

const char* platformBackend() { return backend().name(); }

bool platformHeadless() { return std::strcmp(backend().name(), "headless") == 0; }

WindowId windowFind(const char* className) {
  if (!className) return 0;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    for (auto& [id, rec] : windows)
      if (rec->topLevel && !rec->remote && !rec->destroyed && sameNoCase(rec->className, className)) return id;
  }
  return instanceFindRemote(className);
}

bool windowIsRemote(WindowId window) {
  auto rec = findWindow(window);
  return rec && rec->remote;
}

// A record standing for a window of another process (instance.cpp).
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

// Raises the local top-level window of the class for a request from another process.
bool raiseLocalByClass(const std::string& className) {
  std::shared_ptr<WindowRec> target;
  {
    std::lock_guard<std::mutex> lk(tableLock);
    for (auto& [id, rec] : windows)
      if (rec->topLevel && !rec->remote && !rec->destroyed && sameNoCase(rec->className, className.c_str())) {
        target = rec;
        break;
      }
  }
  if (!target) return false;
  // Asked from the listener thread: the window thread does the raise in its next peek or wait.
  target->raisePending.store(true);
  target->owner->work.store(true);
  wakeQueue(*target->owner);
  return true;
}
