// Frame pacing on the virtual clock: the 16 ms boundary, the modes and the skip count, the
// timed waits, the busy flag, the debug pause and its step keys, and the frame meter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/window.h"
#include "render2d/work_area.h"
#include "ground/debug_settings.h"
#include "render2d/frame_meter.h"
#include "shell/pacing.h"
#include "vm/builtin_bodies.h"
#include "support/vm_test.h"

namespace {

class PacingTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    ASSERT_TRUE(headlessReset());
    clockSetVirtual(true, 1000);
    pausedFlag.store(0);
    pauseFrameCounter.store(0);
    clearPacing();
    debugSettings = DebugSettings{};
  }
  void TearDown() override {
    clockSetVirtual(false);
    clearPacing();
    pausedFlag.store(0);
    pauseFrameCounter.store(0);
    debugSettings = DebugSettings{};
    VmTest::TearDown();
  }

  // Runs a built-in body on module 0 holding the code of its arguments.
  int call(int (*body)(ScriptObject*), const Code& code) {
    setModule(0, code);
    vm->module = -1;
    vm->code = 0;
    if (linkModule(vm, 0) != 0) return -100;
    vm->module = 0;
    vm->pc = 0;
    return body(vm);
  }
  int32_t resultInt() const {
    EXPECT_EQ(vm->value.tag, TagConstInt);
    return int32_t(vm->value.payload);
  }
};

TEST_F(PacingTest, ModesOutsideOneToThreeNeitherWaitNorKeepTime) {
  frameStart.store(11);
  frameEnd.store(22);
  for (int32_t mode : {0, 4, 5, -1}) {
    uint32_t before = clockTicks();
    EXPECT_EQ(waitFrame(mode), 0) << mode;
    EXPECT_EQ(clockTicks(), before) << mode;
    EXPECT_EQ(frameStart.load(), 11u);
    EXPECT_EQ(frameEnd.load(), 22u);
    EXPECT_EQ(frameBusy.load(), 1);
  }
}

TEST_F(PacingTest, FrameWaitEndsOnTheNextSixteenMillisecondBoundary) {
  struct Case {
    uint32_t now;
    uint32_t end;
  };
  const Case cases[] = {
      {1600, 1616},  // on a boundary: a whole period
      {1615, 1616},  // the millisecond before one: 1 ms
      {1620, 1632},
      {0xFFFFFFFF, 0},  // the clock wraps: 2^32 is a multiple of 16
  };
  for (const Case& c : cases) {
    clockSetVirtual(true, c.now);
    frameEnd.store(c.now - 7);
    EXPECT_EQ(waitFrame(1), 7) << c.now;  // the work time since the previous wait
    EXPECT_EQ(frameStart.load(), c.now);
    EXPECT_EQ(frameEnd.load(), c.end);
    EXPECT_EQ(clockTicks(), c.end);
    EXPECT_EQ(frameBusy.load(), 1);
  }
}

TEST_F(PacingTest, LateFramesDoNotPushTheFollowingOnes) {
  clockSetVirtual(true, 3200);
  int32_t mode = 2;
  waitFrame(mode);  // ends at 3216
  clockAdvance(40);  // a long frame: 3256
  EXPECT_EQ(waitFrame(mode), 40);
  EXPECT_EQ(clockTicks(), 3264u);  // the boundary of the clock, not previous end + 16
  clockAdvance(3);
  EXPECT_EQ(waitFrame(mode), 3);
  EXPECT_EQ(clockTicks(), 3280u);
  // A frame with no work waits a whole period: never two frames in one.
  EXPECT_EQ(waitFrame(mode), 0);
  EXPECT_EQ(clockTicks(), 3296u);
}

TEST_F(PacingTest, SkipCountRule) {
  struct Case {
    int32_t mode, before, frame, after;
  };
  const Case cases[] = {
      {1, 0, 40, 2},    // overrun: 40 / 16
      {1, 3, 16, 2},    // on time: counts down
      {1, 0, 16, 0},    // never below 0
      {1, 14, 40, 0},   // 16 is too many: back to 0
      {2, 1, 17, 2},    // 17 / 16 = 1
      {3, 2, 20, 1},    // mode 3 allows 20 ms
      {3, 2, 21, 3},
      {4, 5, 100, 4},   // mode 4 is always on time
      {0, 5, 100, 5},   // other modes: an overrun of nothing
      {7, 15, 100, 15},
      {1, 0, -5, 0},    // a frame clock set after the wait began: on time
  };
  for (const Case& c : cases) {
    skipCount.store(c.before);
    EXPECT_EQ(updateSkipCount(c.mode, c.frame), c.after) << c.mode << " " << c.before << " " << c.frame;
    EXPECT_EQ(skipCount.load(), c.after);
  }
}

TEST_F(PacingTest, NextFrameWaitsInTheScriptsModeAndReportsTheSkipCount) {
  pacingMode.store(1);
  clockSetVirtual(true, 4800);
  ScriptObject& m = *vm;
  ASSERT_EQ(nextFrameCmd(&m), 0);  // first frame ends at 4816
  clockAdvance(40);
  skipCount.store(0);
  ASSERT_EQ(nextFrameCmd(&m), 0);
  EXPECT_EQ(resultInt(), 2);
  EXPECT_EQ(clockTicks(), 4864u);
  clockAdvance(10);
  ASSERT_EQ(nextFrameCmd(&m), 0);
  EXPECT_EQ(resultInt(), 1);
  EXPECT_EQ(clockTicks(), 4880u);

  // Mode 0 never waits and leaves the count alone.
  pacingMode.store(0);
  clockAdvance(100);
  uint32_t before = clockTicks();
  ASSERT_EQ(nextFrameCmd(&m), 0);
  EXPECT_EQ(resultInt(), 1);
  EXPECT_EQ(clockTicks(), before);

  ASSERT_EQ(clearSkipCountCmd(&m), 0);
  EXPECT_EQ(skipCount.load(), 0);
  EXPECT_EQ(vm->value.tag, TagNone);
}

TEST_F(PacingTest, PacingModeCommandSetsAndReports) {
  pacingMode.store(2);
  ASSERT_EQ(call(pacingModeCmd, Int(3) + End()), 0);
  EXPECT_EQ(resultInt(), 2);
  EXPECT_EQ(pacingMode.load(), 3);
  EXPECT_EQ(vm->pc, 2);  // back on the ": " for the statement

  // Without an argument: only the report, the ": " stays.
  ASSERT_EQ(call(pacingModeCmd, End()), 0);
  EXPECT_EQ(resultInt(), 3);
  EXPECT_EQ(pacingMode.load(), 3);
  EXPECT_EQ(vm->pc, 0);

  // A failing argument changes nothing.
  ASSERT_NE(call(pacingModeCmd, VarI(9999) + End()), 0);
  EXPECT_EQ(pacingMode.load(), 3);
}

TEST_F(PacingTest, ClockCommandsSetTheirBases) {
  clockSetVirtual(true, 777);
  ASSERT_EQ(startFrameClockCmd(vm), 0);
  EXPECT_EQ(resultInt(), 777);
  EXPECT_EQ(frameEnd.load(), 777u);
  clockAdvance(5);
  ASSERT_EQ(startTimerCmd(vm), 0);
  EXPECT_EQ(resultInt(), 782);
  EXPECT_EQ(waitBase.load(), 782u);
}

TEST_F(PacingTest, WaitUntilSleepsToTheMomentOrReportsItPassed) {
  clockSetVirtual(true, 5000);
  waitBase.store(5000);
  clockAdvance(30);
  // Not yet due: sleeps the rest and moves the base.
  ASSERT_EQ(call(waitUntilCmd, Int(100) + End()), 0);
  EXPECT_EQ(resultInt(), 0);
  EXPECT_EQ(clockTicks(), 5100u);
  EXPECT_EQ(waitBase.load(), 5100u);
  EXPECT_EQ(vm->pc, 3);  // the ": " is consumed
  EXPECT_EQ(frameBusy.load(), 1);

  // Already past: -1 at once, the base still moves.
  clockAdvance(150);
  ASSERT_EQ(call(waitUntilCmd, Int(100) + End()), 0);
  EXPECT_EQ(resultInt(), -1);
  EXPECT_EQ(clockTicks(), 5250u);
  EXPECT_EQ(waitBase.load(), 5200u);
}

TEST_F(PacingTest, WaitUntilWithANegativeTimeOnlyTests) {
  clockSetVirtual(true, 100);
  waitBase.store(100);
  clockAdvance(60);
  ASSERT_EQ(call(waitUntilCmd, Int(-100) + End()), 0);
  EXPECT_EQ(resultInt(), 0);
  EXPECT_EQ(clockTicks(), 160u);
  EXPECT_EQ(waitBase.load(), 100u);
  clockAdvance(40);
  ASSERT_EQ(call(waitUntilCmd, Int(-100) + End()), 0);
  EXPECT_EQ(resultInt(), -1);
  EXPECT_EQ(clockTicks(), 200u);
  EXPECT_EQ(waitBase.load(), 200u);
  // The largest negative time is 2^31 ms away, not a negative one.
  ASSERT_EQ(call(waitUntilCmd, Long(INT32_MIN) + End()), 0);
  EXPECT_EQ(resultInt(), 0);

  ASSERT_NE(call(waitUntilCmd, VarI(9999) + End()), 0);
  EXPECT_EQ(waitBase.load(), 200u);
}

TEST_F(PacingTest, SleepCommandSleepsAndClearsTheValue) {
  clockSetVirtual(true, 50);
  setIntResult(vm, 9);
  ASSERT_EQ(call(sleepCmd, Int(33) + End()), 0);
  EXPECT_EQ(clockTicks(), 83u);
  EXPECT_EQ(vm->value.tag, TagNone);
  EXPECT_EQ(vm->pc, 2);
  EXPECT_EQ(frameBusy.load(), 1);
  // A negative time sleeps nothing rather than for weeks.
  ASSERT_EQ(call(sleepCmd, Int(-1) + End()), 0);
  EXPECT_EQ(clockTicks(), 83u);
}

// On the real clock another thread sees the busy flag drop during a script's sleep and come
// back after it.
TEST_F(PacingTest, BusyFlagIsClearOnlyWhileSleeping) {
  clockSetVirtual(false);
  std::atomic<bool> sawClear{false};
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load())
      if (frameBusy.load() == 0) sawClear.store(true);
  });
  EXPECT_EQ(frameBusy.load(), 1);
  ASSERT_EQ(call(sleepCmd, Int(60) + End()), 0);
  EXPECT_EQ(frameBusy.load(), 1);
  done.store(true);
  watcher.join();
  EXPECT_TRUE(sawClear.load());
}

// The debug pause needs a main window for its title and a key state to read.
class PauseTest : public PacingTest {
 protected:
  void SetUp() override {
    PacingTest::SetUp();
    static int serial = 0;
    className = "pacetest" + std::to_string(serial++);
    ASSERT_TRUE(classRegister(className.c_str(), windowDefaultProc));
    window = windowCreate(className.c_str(), "Game", 0, 0, 0, 800, 600, 0, 0, 0);
    ASSERT_NE(window, 0u);
    hWndMain = window;
    debugSettings.pause = 1;
  }
  void TearDown() override {
    hWndMain = 0;
    windowDestroy(window);
    Message m;
    while (msgPeek(&m, true)) {
    }
    classUnregister(className.c_str());
    PacingTest::TearDown();
  }
  void tap(uint32_t key) {
    headlessKeyDown(window, key);
    headlessKeyUp(window, key);
  }
  std::string title() {
    char t[kPauseTitleSize];
    windowGetText(window, t, sizeof t);
    return t;
  }
  // Waits (real time, bounded) until the title reads text.
  bool waitTitle(const std::string& text) {
    for (int i = 0; i < 2000; ++i) {
      if (title() == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::string className;
  WindowId window = 0;
};

TEST_F(PauseTest, FOneDoesNothingWithoutADebugger) {
  for (intptr_t debugger : {kDebuggerSilent, kDebuggerEnding}) {
    funcDebugger.store(debugger);
    tap(KeyF1);
    pausedFlag.store(0);
    clockSetVirtual(true, 160);
    frameEnd.store(150);
    EXPECT_EQ(waitFrame(1), 10);
    EXPECT_EQ(pausedFlag.load(), 0);
    EXPECT_EQ(clockTicks(), 176u);
  }
  // The switch counts the frame waits all the same.
  EXPECT_EQ(pauseFrameCounter.load(), 2);
  EXPECT_EQ(title(), "Game");
}

TEST_F(PauseTest, SwitchOffMeansNoPauseAndNoCounting) {
  debugSettings.pause = 0;
  pausedFlag.store(1);
  clockSetVirtual(true, 160);
  frameEnd.store(150);
  EXPECT_EQ(waitFrame(1), 10);
  EXPECT_EQ(pauseFrameCounter.load(), 0);
}

TEST_F(PauseTest, SpaceOrFTwoStepsOneFrameAndThePauseStays) {
  for (uint32_t key : {uint32_t(KeySpace), uint32_t(KeyF2)}) {
    pausedFlag.store(1);
    tap(key);
    clockSetVirtual(true, 1600);
    frameEnd.store(1500);
    frameBusy.store(1);
    EXPECT_EQ(waitFrame(3), 0);
    EXPECT_EQ(pausedFlag.load(), 1);
    EXPECT_EQ(frameEnd.load(), 1600u);  // the paused frame ends where it began
    EXPECT_EQ(frameStart.load(), 1600u);
    EXPECT_EQ(title(), "Game");
    EXPECT_EQ(frameBusy.load(), 1);
  }
}

TEST_F(PauseTest, StepKeysWriteASnapshotOnMultiplesOfTheirDivisor) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string dir = ::testing::TempDir() + "qm_pause_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ASSERT_EQ(initWorkArea(), 0);
  shownPage = 0;
  pausedFlag.store(1);

  struct Case {
    std::vector<uint32_t> keys;
    int32_t counterBefore;
    const char* file;  // null: none written
  };
  const Case cases[] = {
      {{KeyF5}, 0, "$0000011.bmp"},             // divisor 1: every frame
      {{KeyF5 + 2}, 4, nullptr},                // F7: frame 5 is no multiple of 3
      {{KeyF5 + 2}, 5, "$0000063.bmp"},
      {{KeyF5 + 1, KeyF12}, 15, "$0000168.bmp"},  // F6 and F12: the highest wins, 8
      {{KeyF5 + 6}, 13, "$0000147.bmp"},        // F11: 7
  };
  for (const Case& c : cases) {
    pauseFrameCounter.store(c.counterBefore);
    for (uint32_t k : c.keys) tap(k);
    EXPECT_EQ(waitFrame(1), 0);
    EXPECT_EQ(pausedFlag.load(), 1);
    if (c.file) {
      EXPECT_EQ(access(c.file, F_OK), 0) << c.file;
      std::remove(c.file);
    }
  }
  char name[64];
  std::snprintf(name, sizeof name, "$%06d%1d.bmp", 5, 3);
  EXPECT_NE(access(name, F_OK), 0);
  freeWorkArea();
  ASSERT_EQ(chdir(cwd), 0);
  rmdir(dir.c_str());
}

// F1 while the switch is on enters the pause; it holds the frame until F1 comes again.
TEST_F(PauseTest, FOneEntersAndLeavesThePause) {
  frameBusy.store(1);
  headlessKeyDown(window, KeyF1);
  std::atomic<int32_t> result{99};
  std::thread game([&] { result.store(waitFrame(1)); });
  ASSERT_TRUE(waitTitle(kPauseTitle));
  EXPECT_EQ(pausedFlag.load(), 1);
  headlessKeyUp(window, KeyF1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), 99);  // still paused
  EXPECT_EQ(frameBusy.load(), 1);
  tap(KeySpace);
  game.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(title(), "Game");
  EXPECT_EQ(pausedFlag.load(), 1);

  // The next frame pauses again until F1 is pressed and released.
  std::thread second([&] { result.store(waitFrame(1)); });
  ASSERT_TRUE(waitTitle(kPauseTitle));
  // The pause loop polls F1 every turn; a slow run (a sanitizer, a busy machine) can miss a
  // short press, so the press is repeated until the loop has seen one.
  for (int press = 0; press < 20 && pausedFlag.load() == 1; ++press) {
    headlessKeyDown(window, KeyF1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pausedFlag.load(), 1);  // ends only when F1 is up again
    headlessKeyUp(window, KeyF1);
    for (int i = 0; i < 50 && pausedFlag.load() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pausedFlag.load(), 0);
  if (pausedFlag.load() != 0) tap(KeySpace);  // let the frame go rather than hang
  second.join();
  EXPECT_EQ(title(), "Game");
}

TEST(FrameMeter, MeasuresEveryThirtyFramesAndFormatsWithTheSwitch) {
  clockSetVirtual(true, 10000);
  resetFrameMeter();
  debugSettings = DebugSettings{};
  frameMeter.lastTime = 10000;
  for (int i = 0; i < 29; ++i) countFrame();
  EXPECT_EQ(frameMeter.frames, 29);
  EXPECT_EQ(frameMeter.rate, 0u);
  clockAdvance(500);
  countFrame();
  EXPECT_EQ(frameMeter.frames, 0);
  EXPECT_EQ(frameMeter.rate, 600u);  // 30 frames in 0.5 s: 60.0 per second
  EXPECT_STREQ(frameMeter.text, "");  // the switch is off

  debugSettings.fps = 1;
  clockAdvance(0);
  for (int i = 0; i < 30; ++i) countFrame();  // no time passed: counted as 1 ms
  EXPECT_EQ(frameMeter.rate, 300000u);
  EXPECT_STREQ(frameMeter.text, "30000.0|0K");
  clockAdvance(1001);
  for (int i = 0; i < 30; ++i) countFrame();
  EXPECT_EQ(frameMeter.rate, 299u);
  EXPECT_STREQ(frameMeter.text, "29.9|0K");
  debugSettings = DebugSettings{};
  clockSetVirtual(false);
}

}  // namespace
