// The clock, the same under every backend: the system's monotonic clock, or the virtual clock a
// test drives. Moving the virtual clock wakes every queue, so waits and timers see the new time.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/window_internal.h"

namespace {

std::atomic<bool> virtualOn{false};
std::atomic<uint32_t> virtualNow{0};

}  // namespace

uint32_t clockTicks() {
  if (virtualOn.load(std::memory_order_acquire)) return virtualNow.load(std::memory_order_acquire);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint32_t(ms);
}

void clockSleep(uint32_t ms) {
  if (virtualOn.load(std::memory_order_acquire)) {
    clockAdvance(ms);
    return;
  }
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

LocalTime clockLocalTime() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  LocalTime r{};
  r.year = t.tm_year + 1900;
  r.month = t.tm_mon + 1;
  r.day = t.tm_mday;
  r.hour = t.tm_hour;
  r.minute = t.tm_min;
  r.second = t.tm_sec;
  r.millisecond = int32_t(ts.tv_nsec / 1000000);
  r.weekday = t.tm_wday;
  return r;
}

void clockSetVirtual(bool on, uint32_t start) {
  virtualNow.store(start, std::memory_order_release);
  virtualOn.store(on, std::memory_order_release);
  wakeAllQueues();
}

bool clockIsVirtual() { return virtualOn.load(std::memory_order_acquire); }

void clockAdvance(uint32_t ms) {
  if (!virtualOn.load(std::memory_order_acquire)) return;
  virtualNow.fetch_add(ms, std::memory_order_acq_rel);
  wakeAllQueues();
}
