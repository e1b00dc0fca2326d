// Shared helpers of the platform tests: a recording window class on the headless backend and
// a runner for child processes of this test program.
#pragma once
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/window.h"

struct SeenMessage {
  WindowId window;
  uint32_t id;
  uintptr_t wparam;
  intptr_t lparam;
  std::thread::id thread;
};

// Every message the recording class's procedure receives, in order.
std::vector<SeenMessage> seenMessages();
void clearSeen();
// Registers the recording class once per process and returns its name.
const char* recordingClass();

// Takes every waiting message with msgPeek and dispatches it; returns the ids taken.
std::vector<uint32_t> pumpAll();

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(headlessReset());
    clearSeen();
  }
  void TearDown() override {
    for (WindowId w : created) windowDestroy(w);
    Message m;
    while (msgPeek(&m, true)) {
    }
    headlessReset();
  }
  WindowId makeWindow(uint32_t style = StyleCaption | StyleSysMenu, WindowId parent = 0) {
    WindowId w = windowCreate(recordingClass(), "title", style, 10, 20, 800, 600, parent, 0, 0);
    if (w) created.push_back(w);
    return w;
  }
  std::vector<WindowId> created;
};

// Runs this test program again with only the given test and extra environment variables
// ("NAME=value"); pumpParent runs the parent's message loop while it waits. Returns the
// child's exit status, or -1 when it could not be run or did not end within 20 s.
int runChild(const std::string& testFilter, const std::vector<std::string>& env, bool pumpParent);
