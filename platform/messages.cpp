// Messages: post, send, peek, wait and dispatch on the calling thread's queue. A peek serves
// the sends waiting for this thread and the work its windows wait for, lets the backend turn
// system events into messages, then takes posted messages, quit, paint and due timers in that
// order.
#include <chrono>

#include "platform/backend_internal.h"
#include "platform/clock.h"
#include "platform/window_internal.h"

namespace {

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

bool takeMessage(ThreadQueue& q, Message* out, bool remove) {
  return takeQueued(q, out, remove) || takePaint(q, out, remove) || takeDueTimer(q, out, remove);
}

}  // namespace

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
  return sendAcross(rec->owner, [window, msg, wparam, lparam] { return callProc(window, msg, wparam, lparam); });
}

bool msgPeek(Message* out, bool remove) {
  auto q = currentQueue();
  serveSends(*q);
  processWork(*q);
  if (q->backendThread) backend().window->pump(*q, 0);
  Message m;
  if (!takeMessage(*q, &m, remove)) return false;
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
      seen = queueWakeCount();
    }
    serveSends(*q);
    processWork(*q);
    if (q->backendThread) backend().window->pump(*q, 0);
    Message m;
    if (takeMessage(*q, &m, false)) return true;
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
      backend().window->pump(*q, int(timeout));
    } else {
      std::unique_lock<std::mutex> lk(q->m);
      auto changed = [&] { return queueWakeCount() != seen || !q->sends.empty() || !q->posted.empty(); };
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
