// Whole engine runs through root with the initial script replaced by a stand-in: the window
// thread, the engine thread, the close path, the restart loop, the final boxes and the exit
// code, each in a child process (root runs once per process).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "commands/data_commands.h"
#include "platform/headless/headless.h"
#include "script_object.h"
#include "ground/file_util.h"
#include "ground/process_state.h"
#include "shell_exports.h"

namespace {

// What the stand-in script does.
enum class Script { EndsWhenClosed, RequestsRestartOnce };

Script script = Script::EndsWhenClosed;
int32_t scriptResult = 0;
int runs = 0;
int32_t positions[4], arguments[4], fEndAtStart[4], fEndAfterClose[4];
int32_t randomAtStart[4];
uint32_t packModeAtStart[4];
ObjectTable* restartTable = nullptr;
bool workAreaFails = false;

}  // namespace

// The linker's --wrap pairs: __real_ is the engine's function, __wrap_ stands in for it.
extern "C" int __real__Z12initWorkAreav();
extern "C" int __wrap__Z12initWorkAreav();
extern "C" int __wrap__Z19startupScriptEngineii(int32_t position, int32_t argument);

// The work area's creation, failing on request.
extern "C" int __wrap__Z12initWorkAreav() { return workAreaFails ? -1 : __real__Z12initWorkAreav(); }

// The initial script's run. Like a real game it keeps running until the user closes the
// window; once the close is accepted every statement ends the script.
extern "C" int __wrap__Z19startupScriptEngineii(int32_t position, int32_t argument) {
  int n = runs++;
  if (n >= 4) return -1;
  positions[n] = position;
  arguments[n] = argument;
  fEndAtStart[n] = fEnd.load();
  randomAtStart[n] = lastRandom;
  packModeAtStart[n] = packModeFlags.load();
  // Like a game, the run leaves a random value and a pack-mode switch behind.
  lastRandom = 0x1234 + n;
  packModeFlags.store(0x40u << n);
  if (script == Script::RequestsRestartOnce && n == 0) {
    restartTable = static_cast<ObjectTable*>(std::calloc(1, sizeof(ObjectTable)));
    restartTable->flags = kRestartRequest;
    objectTable = restartTable;
    return 0;
  }
  objectTable = nullptr;
  headlessClose(hWndMain);  // the user closes the window
  for (int i = 0; i < 5000 && funcDebugger.load() != kDebuggerEnding; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  fEndAfterClose[n] = fEnd.load();
  return scriptResult;
}

namespace {

// Runs the engine in this (child) process, reports what happened on stderr and exits with
// the launcher's exit status.
[[noreturn]] void runGame(const char* commandLine, Script what, int32_t result, bool noWorkArea = false) {
  workAreaFails = noWorkArea;
  setenv("QUILLMERE_BACKEND", "headless", 1);
  headlessReset();
  script = what;
  scriptResult = result;
  std::string host = ::testing::TempDir() + "qm_e2e_shell_" + std::to_string(getpid());
  int r = root(1, 0, commandLine, host.c_str(), 0, nullptr);
  std::fprintf(stderr, "runs=%d root=%X fEnd=%d\n", runs, unsigned(r), fEnd.load());
  for (int i = 0; i < runs && i < 4; ++i)
    std::fprintf(stderr, "run%d position=%X argument=%d start=%d closed=%d\n", i, unsigned(positions[i]), arguments[i],
                 fEndAtStart[i], fEndAfterClose[i]);
  for (const RecordedBox& box : headlessBoxes()) std::fprintf(stderr, "box[%s]\n", box.text.c_str());
  std::remove((host + ".log").c_str());
  std::fflush(stderr);
  std::_Exit(r & 0xFF);
}

class ShellRun : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ShellRun, CloseEndsTheGameWithFEndOneThenTwo) {
  EXPECT_EXIT(runGame("", Script::EndsWhenClosed, 0), ::testing::ExitedWithCode(0),
              "runs=1 root=0 fEnd=2\n"
              "run0 position=0 argument=-1 start=0 closed=1\n$");
}

TEST_F(ShellRun, ResultOfTheClosedGameIsTheExitCodeAndShownInABox) {
  EXPECT_EXIT(runGame("\x01" "1A:rest", Script::EndsWhenClosed, 0x5441), ::testing::ExitedWithCode(0x41),
              "runs=1 root=5441 fEnd=2\n"
              "run0 position=1A argument=-1 start=0 closed=1\n"
              "box\\[エラー:5441/AT\\]\n$");
}

TEST_F(ShellRun, StarCommandLineAddsTheEndBox) {
  EXPECT_EXIT(runGame("*", Script::EndsWhenClosed, 0), ::testing::ExitedWithCode(0),
              "runs=1 root=0 fEnd=2\n"
              "run0 position=0 argument=-1 start=0 closed=1\n"
              "box\\[終了:0\\]\n$");
}

TEST_F(ShellRun, RestartRunsAgainFromPositionZero) {
  EXPECT_EXIT(runGame("\x02" "ff", Script::RequestsRestartOnce, 0), ::testing::ExitedWithCode(0),
              "runs=2 root=0 fEnd=2\n"
              "run0 position=0 argument=255 start=0 closed=0\n"
              "run1 position=0 argument=-1 start=0 closed=1\n$");
}

TEST_F(ShellRun, WorkAreaFailureEndsTheEngineWithoutRunningAScript) {
  EXPECT_EXIT(runGame("", Script::EndsWhenClosed, 0, true), ::testing::ExitedWithCode(0xFF),
              "runs=0 root=FFFFFFFF fEnd=2\n"
              "box\\[画面の初期化に失敗しました。\\]\n"
              "box\\[エラー:FFFFFFFF/\\?\\?\\?\\?\\]\n$");
}

// A restarting game started with a random value and pack-mode switches left from before:
// reports what each run found when it started.
[[noreturn]] void runWithLeftoverState() {
  setenv("QUILLMERE_BACKEND", "headless", 1);
  headlessReset();
  script = Script::RequestsRestartOnce;
  lastRandom = 99;
  packModeFlags.store(0x554);
  std::string host = ::testing::TempDir() + "qm_e2e_kept_" + std::to_string(getpid());
  int r = root(1, 0, "", host.c_str(), 0, nullptr);
  std::fprintf(stderr, "runs=%d root=%X\n", runs, unsigned(r));
  for (int i = 0; i < runs && i < 4; ++i)
    std::fprintf(stderr, "run%d random=%X pack=%X\n", i, unsigned(randomAtStart[i]), packModeAtStart[i]);
  std::fflush(stderr);
  std::_Exit(r & 0xFF);
}

TEST_F(ShellRun, EngineThreadClearsRandomAndPackModeOnceAndARestartKeepsThem) {
  EXPECT_EXIT(runWithLeftoverState(), ::testing::ExitedWithCode(0),
              "runs=2 root=0\n"
              "run0 random=0 pack=0\n"
              "run1 random=1234 pack=40\n$");
}

[[noreturn]] void runTwice() {
  setenv("QUILLMERE_BACKEND", "headless", 1);
  headlessReset();
  std::string host = ::testing::TempDir() + "qm_e2e_twice_" + std::to_string(getpid());
  int first = root(1, 0, "", host.c_str(), 0, nullptr);
  int second = root(1, 0, "", host.c_str(), 0, nullptr);
  std::fprintf(stderr, "first=%X second=%X runs=%d raised=%u\n", unsigned(first), unsigned(second), runs,
               headlessRaiseCount(hWndMain));
  std::fflush(stderr);
  std::_Exit(second);
}

TEST_F(ShellRun, SecondRootInTheSameProcessRaisesTheWindowAndReturnsZero) {
  EXPECT_EXIT(runTwice(), ::testing::ExitedWithCode(0), "first=0 second=0 runs=1 raised=[1-9]");
}

}  // namespace
