// Window timers. They live in one table guarded by the window table's lock and fire on the
// owner thread of their window, by the clock (virtual clock included): msgPeek takes a due
// timer after every posted message and paint.
#include <algorithm>

#include "platform/clock.h"
#include "platform/window_internal.h"

namespace {

struct Timer {
  WindowId window;
  uint32_t id;
  uint32_t period;
  uint32_t next;
  TimerProc callback;
  std::shared_ptr<ThreadQueue> owner;
};
std::vector<Timer> timers;  // guarded by the window table's lock

}  // namespace

bool timerSet(WindowId window, uint32_t timerId, uint32_t periodMs, TimerProc callback) {
  auto rec = findWindow(window);
  if (!rec || rec->remote) return false;
  {
    std::lock_guard<std::mutex> lk(windowTableLock());
    uint32_t now = clockTicks();
    auto it = std::find_if(timers.begin(), timers.end(), [&](auto& t) { return t.window == window && t.id == timerId; });
    if (it != timers.end())
      it->period = periodMs, it->next = now + periodMs, it->callback = callback;
    else
      timers.push_back({window, timerId, periodMs, now + periodMs, callback, rec->owner});
  }
  wakeQueue(*rec->owner);
  return true;
}

bool timerKill(WindowId window, uint32_t timerId) {
  std::lock_guard<std::mutex> lk(windowTableLock());
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == timerId) {
      timers.erase(it);
      return true;
    }
  }
  return false;
}

bool nextTimer(ThreadQueue& q, uint32_t now, int32_t* delay) {
  std::lock_guard<std::mutex> lk(windowTableLock());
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

bool takeDueTimer(ThreadQueue& q, Message* out, bool remove) {
  std::lock_guard<std::mutex> lk(windowTableLock());
  uint32_t now = clockTicks();
  for (auto& t : timers) {
    if (t.owner.get() != &q || int32_t(now - t.next) < 0) continue;
    *out = {t.window, MsgTimer, t.id, reinterpret_cast<intptr_t>(t.callback)};
    if (remove) t.next = now + t.period;
    return true;
  }
  return false;
}

void dropWindowTimers(WindowId window) {
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](auto& t) { return t.window == window; }), timers.end());
}
