// Whole engine runs of assembled games through root, each in a child process (root runs once
// per process): a restart request starts a second run at position 0 with argument -1, and a
// close request ends the demo at once with exit code 0, and the demo's last frame shows its
// sprites. The start of every run is recorded on its way into the script engine (the
// linker's --wrap).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/front_buffer.h"
#include "platform/headless/headless.h"
#include "ground/log_format.h"
#include "shell_exports.h"

namespace {

int runs = 0;
int32_t positions[4], arguments[4];

std::mutex logLock;
std::vector<std::string> scriptLog;  // texts of script log lines, after the position's "|"
std::vector<std::string> errorLog;   // whole lines that report an error ("ｴﾗｰ")

// When the script logs frontAfter, the main window's front buffer is read into front.
const char* frontAfter = nullptr;
std::vector<uint32_t> front;
bool frontRead = false;

intptr_t recordLog(intptr_t kind, intptr_t line, intptr_t value) {
  if (kind != 1 || line == 0) return 0;
  char text[2048];
  formatLogLine(text, sizeof text, reinterpret_cast<const char*>(line), value);
  std::string s = text;
  if (s.find("\xB4\xD7\xB0") != std::string::npos) {
    std::lock_guard<std::mutex> hold(logLock);
    errorLog.push_back(s);
  }
  size_t bar = s.find('|');
  if (bar == std::string::npos) return 0;
  std::lock_guard<std::mutex> hold(logLock);
  scriptLog.push_back(s.substr(bar + 1));
  if (frontAfter && scriptLog.back() == frontAfter) {
    front.assign(size_t(kFrontWidth) * kFrontHeight, 0);
    frontRead = frontBufferRead(hWndMain, front.data());
  }
  return 0;
}

// Reports on stderr what the front buffer held: the pixels that differ from the background
// colour and the number of distinct colours among them, then whether it shows sprites.
void reportFront(uint32_t background) {
  size_t drawn = 0;
  std::set<uint32_t> colours;
  for (uint32_t p : front) {
    if ((p & 0xFFFFFF) == (background & 0xFFFFFF)) continue;
    ++drawn;
    colours.insert(p & 0xFFFFFF);
  }
  std::fprintf(stderr, "front: read=%d drawn=%zu colours=%zu\n", frontRead ? 1 : 0, drawn, colours.size());
  if (drawn >= 1000 && colours.size() >= 32) std::fprintf(stderr, "front: sprites shown\n");
}

bool logged(const std::string& text) {
  std::lock_guard<std::mutex> hold(logLock);
  for (const std::string& l : scriptLog)
    if (l == text) return true;
  return false;
}

}  // namespace

extern "C" int __real__Z19startupScriptEngineii(int32_t position, int32_t argument);
extern "C" int __wrap__Z19startupScriptEngineii(int32_t position, int32_t argument);
extern "C" int __wrap__Z19startupScriptEngineii(int32_t position, int32_t argument) {
  if (runs < 4) {
    positions[runs] = position;
    arguments[runs] = argument;
  }
  ++runs;
  return __real__Z19startupScriptEngineii(position, argument);
}

namespace {

// The entry position of a function in a qmasm listing ("functions (position frame name):").
int32_t functionPosition(const std::string& listing, const std::string& name) {
  std::ifstream in(listing);
  std::string line;
  bool inFunctions = false;
  while (std::getline(in, line)) {
    if (line.rfind("functions", 0) == 0) {
      inFunctions = true;
      continue;
    }
    if (!inFunctions) continue;
    std::istringstream s(line);
    std::string pos, frame, fn;
    if (!(s >> pos >> frame >> fn)) break;
    if (fn == name) return int32_t(std::stoul(pos, nullptr, 16));
  }
  return -1;
}

// Runs the game in folder dir in this (child) process and exits with root's result after
// reporting the runs and the script log on stderr. With closeAfter, a thread closes the main
// window once the script has logged that text.
[[noreturn]] void runGame(const std::string& dir, const std::string& commandLine, const char* closeAfter = nullptr) {
  setenv("QUILLMERE_BACKEND", "headless", 1);
  headlessReset();
  if (chdir(dir.c_str()) != 0) std::_Exit(120);
  // A host name of its own: the engine is single-instance per host name, and other test
  // processes run beside this one.
  std::string host = dir + "/qmrun" + std::to_string(getpid());
  std::atomic<bool> done{false};
  std::thread closer;
  if (closeAfter) {
    closer = std::thread([&] {
      while (!done.load() && !logged(closeAfter)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!done.load()) headlessClose(hWndMain);
    });
  }
  int r = root(1, 0, commandLine.c_str(), host.c_str(), 0, &recordLog);
  done.store(true);
  if (closer.joinable()) closer.join();
  std::fprintf(stderr, "runs=%d root=%X\n", runs, unsigned(r));
  for (int i = 0; i < runs && i < 4; ++i)
    std::fprintf(stderr, "run%d position=%X argument=%d\n", i, unsigned(positions[i]), arguments[i]);
  for (const std::string& l : scriptLog) std::fprintf(stderr, "log[%s]\n", l.c_str());
  for (const std::string& l : errorLog) std::fprintf(stderr, "error[%s]\n", l.c_str());
  if (frontAfter) reportFront(0x00203040);
  std::fflush(stderr);
  std::_Exit(r & 0xFF);
}

class EngineRun : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EngineRun, RestartRunsAgainAtPositionZeroWithArgumentMinusOne) {
  const std::string game = std::string(QM_GAMES) + "/restart";
  EXPECT_EXIT(runGame(game, "\x02" "77"), ::testing::ExitedWithCode(0),
              "runs=2 root=0\n"
              "run0 position=0 argument=119\n"
              "run1 position=0 argument=-1\n"
              "log\\[first run at main\\]\n"
              "log\\[second run at main\\]\n$");

  int32_t other = functionPosition(game + "/e2e_game_restart.lst", "other");
  ASSERT_GT(other, 0);
  char line[16];
  std::snprintf(line, sizeof line, "\x01%X", unsigned(other));
  char expected[256];
  std::snprintf(expected, sizeof expected,
                "runs=2 root=0\n"
                "run0 position=%X argument=-1\n"
                "run1 position=0 argument=-1\n"
                "log\\[first run at other\\]\n"
                "log\\[second run at main\\]\n$",
                unsigned(other));
  EXPECT_EXIT(runGame(game, line), ::testing::ExitedWithCode(0), expected);
}

TEST_F(EngineRun, CloseRequestEndsTheDemoAtOnceWithZero) {
  // The demo runs three seconds; closed after its first second it ends well before its end.
  EXPECT_EXIT(runGame(QM_DEMO, "", "demo: spinner made"), ::testing::ExitedWithCode(0),
              "runs=1 root=0\n"
              "run0 position=0 argument=-1\n"
              "(log\\[[^\n]*\\]\n)*"
              "log\\[demo: spinner made\\]\n"
              "(log\\[(mover|spinner) [^\n]*\\]\n)*$");
}

TEST_F(EngineRun, CloseHandlerStillRunningAtTheEndOfTheRunIsStoppedFirst) {
  // The handler runs on the window thread and never ends by itself; the initial script ends as
  // soon as it runs. The end of the run stops it before freeing the tables it works on: the run
  // ends with 0 and nothing reports an error. Each round is a new process, so the handler is
  // stopped at a different point of its loop.
  const std::string game = std::string(QM_GAMES) + "/closing";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EXIT(runGame(game, "", "handler armed"), ::testing::ExitedWithCode(0),
                "runs=1 root=0\n"
                "run0 position=0 argument=-1\n"
                "log\\[handler armed\\]\n"
                "log\\[main ends\\]\n$");
  }
}

TEST_F(EngineRun, DemoShowsItsSpritesInItsLastFrame) {
  // The movers keep drawing after they rest: the frame shown last holds balls, arrows and gems
  // in several draw modes over the background.
  frontAfter = "demo: 180 frames, the end";
  EXPECT_EXIT(runGame(QM_DEMO, ""), ::testing::ExitedWithCode(0),
              "runs=1 root=0\n"
              "run0 position=0 argument=-1\n"
              "(log\\[[^\n]*\\]\n)*"
              "log\\[demo: 180 frames, the end\\]\n"
              "front: read=1 drawn=[0-9]+ colours=[0-9]+\n"
              "front: sprites shown\n$");
  frontAfter = nullptr;
}

}  // namespace
