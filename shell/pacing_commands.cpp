// Built-ins of the frame-timing group: pacing mode, skip count, frame wait, timed waits and
// sleeps over the pacing words.
#include "platform/clock.h"
#include "script_object.h"
#include "shell/pacing.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/values.h"

int pacingModeCmd(ScriptObject* vm) {
  int32_t previous = pacingMode.load();
  if (!argListEmpty(vm)) {  // without an argument it only reports
    int32_t mode = 0;
    if (argInt(vm, &mode) != 0) return -1;
    previous = pacingMode.exchange(mode);
    endR(vm);
  }
  setIntResult(vm, previous);
  return 0;
}

int clearSkipCountCmd(ScriptObject* vm) {
  skipCount.store(0);
  setNoResult(vm);
  return 0;
}

int nextFrameCmd(ScriptObject* vm) {
  const int32_t mode = pacingMode.load();
  const int32_t r = waitFrame(mode);
  setIntResult(vm, updateSkipCount(mode, r));
  return 0;
}

int startFrameClockCmd(ScriptObject* vm) {
  const uint32_t now = clockTicks();
  frameEnd.store(now);
  setIntResult(vm, int32_t(now));
  return 0;
}

int waitUntilCmd(ScriptObject* vm) {
  int32_t n = 0;
  if (argInt(vm, &n) != 0) return -1;
  const uint32_t a = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  const uint32_t base = waitBase.load();
  const uint32_t elapsed = clockTicks() - base;
  if (elapsed >= a) {
    waitBase.store(base + a);
    setIntResult(vm, -1);
    return 0;
  }
  if (n > 0) {
    frameBusy.store(0);
    clockSleep(a - elapsed);
    waitBase.store(base + a);
    frameBusy.store(1);
  }
  setIntResult(vm, 0);
  return 0;
}

int startTimerCmd(ScriptObject* vm) {
  const uint32_t now = clockTicks();
  waitBase.store(now);
  setIntResult(vm, int32_t(now));
  return 0;
}

int sleepCmd(ScriptObject* vm) {
  int32_t n = 0;
  if (argInt(vm, &n) != 0) return -1;
  endR(vm);
  // A negative time would be a sleep of about 49 days: it sleeps nothing.
  frameBusy.store(0);
  clockSleep(n > 0 ? uint32_t(n) : 0u);
  frameBusy.store(1);
  setNoResult(vm);
  return 0;
}
