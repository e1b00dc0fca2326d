// The launcher on real game folders: exit status, stderr, log files, both libraries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_run.h"

namespace {

using e2e::Outcome;
using e2e::boxLines;
using e2e::lines;
using e2e::readFile;
using e2e::runLauncher;

const std::string kStartFailedBox = "quillmere: box \"Brindlecast-ScriptEngine\": スクリプトエンジンの初期化に失敗しました";

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = ::testing::TempDir() + "QmGame" + std::to_string(getpid());
    mkdir(gameDir.c_str(), 0755);
    logPath = gameDir + ".txt";
  }
  void TearDown() override {
    std::remove((gameDir + "/QmGame" + std::to_string(getpid()) + ".log").c_str());
    std::remove(logPath.c_str());
    rmdir(gameDir.c_str());
  }
  std::string consoleLog() const { return gameDir + "/QmGame" + std::to_string(getpid()) + ".log"; }
  std::string gameDir;
  std::string logPath;
};

TEST_F(Launcher, EmptyFolderEndsWithTheScriptEngineStartFailure) {
  for (const char* lib : {"baseline", "sse2"}) {
    Outcome o = runLauncher({"--headless", "--lib", lib, gameDir});
    EXPECT_EQ(o.status, 0x53) << lib;  // low byte of 0x696E6953
    EXPECT_EQ(boxLines(o.err), std::vector<std::string>{kStartFailedBox}) << lib;
    EXPECT_NE(o.err.find("quillmere: root returned 0x696E6953\n"), std::string::npos) << o.err;
  }
}

TEST_F(Launcher, StarCommandLineShowsTheEndBoxAndWritesTheConsoleLog) {
  Outcome o = runLauncher({"--headless", gameDir, "*"});
  EXPECT_EQ(o.status, 0x53);
  const std::vector<std::string> boxes = {kStartFailedBox,
                                          "quillmere: box \"Brindlecast-ScriptEngine\": 終了:696E6953"};
  EXPECT_EQ(boxLines(o.err), boxes);
  // The console echoes its lines to the terminal and keeps them in <folder>.log beside the game.
  EXPECT_NE(o.err.find("-- startupScriptEngine --"), std::string::npos);
  std::string log = readFile(consoleLog());
  EXPECT_NE(log.find("-- startupScriptEngine --\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find('\a'), std::string::npos);
}

TEST_F(Launcher, LogOptionWritesEveryLineAsUtf8) {
  Outcome o = runLauncher({"--headless", "--log", logPath, gameDir, "*"});
  EXPECT_EQ(o.status, 0x53);
  std::vector<std::string> logged = lines(readFile(logPath));
  ASSERT_GE(logged.size(), 1u);
  ASSERT_EQ(logged[0].size(), 7u + 25u);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(logged[0][size_t(i)] >= '0' && logged[0][size_t(i)] <= '9');
  EXPECT_EQ(logged[0].substr(6), " -- startupScriptEngine --");
  // With a host callback the '*' mode opens no console.
  EXPECT_FALSE(std::ifstream(consoleLog()).good());
  EXPECT_EQ(o.err.find("-- startupScriptEngine --"), std::string::npos);
}

TEST_F(Launcher, RunsHeadlessByItselfWithoutADisplay) {
  Outcome o = runLauncher({gameDir}, false);
  EXPECT_EQ(o.status, 0x53);
  EXPECT_EQ(boxLines(o.err), std::vector<std::string>{kStartFailedBox});
}

TEST_F(Launcher, HelpAndBadArguments) {
  Outcome help = runLauncher({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quillmere [--headless] [--lib baseline|sse2] [--log FILE] GAME_DIR"),
            std::string::npos);
  EXPECT_NE(help.out.find("ENGINE_COMMAND_LINE"), std::string::npos);
  EXPECT_EQ(runLauncher({}).status, 2);
  EXPECT_EQ(runLauncher({"--lib", "avx", gameDir}).status, 2);
  EXPECT_EQ(runLauncher({"--headless", gameDir + "/missing"}).status, 2);
}

TEST(Libraries, BothExportTheSixNames) {
  for (const char* lib : {"libquillmere.so", "libquillmere-sse2.so"}) {
    std::string cmd = std::string("nm -D --defined-only ") + QM_LIB_DIR + "/" + lib;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::vector<std::string> names;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
      std::string l = buf;
      if (!l.empty() && l.back() == '\n') l.pop_back();
      std::string name = l.substr(l.find_last_of(' ') + 1);
      if (name.rfind("QUILLMERE", 0) == 0 || name.empty()) continue;  // version nodes
      names.push_back(name);
    }
    ASSERT_EQ(pclose(p), 0) << cmd;
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"fEnd", "funcDebugger", "hInstApp", "hWndMain", "root", "setCursor"};
    EXPECT_EQ(names, expected) << lib;
  }
}

}  // namespace
