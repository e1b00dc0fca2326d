// Whole games through the launcher: a game that makes, runs and kills objects reports through
// its log and ends with 0, loose and packed into the main archive alike; the start failures
// of a missing project file and a missing initial module; and the demo game.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher_run.h"

namespace {

using e2e::Outcome;
using e2e::runLauncher;

const std::string kGames = QM_GAMES;

void copyFile(const std::string& from, const std::string& to) {
  std::string data = e2e::readFile(from);
  ASSERT_FALSE(data.empty()) << from;
  FILE* f = std::fopen(to.c_str(), "wb");
  ASSERT_NE(f, nullptr) << to;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
}

// The texts scripts logged, in order: what follows the machine's position "...|".
std::vector<std::string> scriptLines(const std::string& log) {
  std::vector<std::string> out;
  for (const std::string& l : e2e::lines(log)) {
    size_t bar = l.find('|');
    if (bar != std::string::npos) out.push_back(l.substr(bar + 1));
  }
  return out;
}

bool hasLine(const std::string& log, const std::string& text) {
  for (const std::string& l : e2e::lines(log))
    if (l.find(text) != std::string::npos) return true;
  return false;
}

class GameRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folderName = "QmRun" + std::to_string(getpid());
    gameDir = ::testing::TempDir() + folderName;
    mkdir(gameDir.c_str(), 0755);
    logPath = gameDir + ".txt";
  }
  void TearDown() override {
    if (DIR* d = opendir(gameDir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") std::remove((gameDir + "/" + name).c_str());
      }
      closedir(d);
    }
    rmdir(gameDir.c_str());
    std::remove(logPath.c_str());
  }
  // The assembled project file and modules of a game, loose in the game folder.
  void copyGame(const std::string& game, const std::vector<std::string>& modules) {
    copyFile(kGames + "/" + game + "/projectInfo", gameDir + "/projectInfo");
    for (const std::string& m : modules) copyFile(kGames + "/" + game + "/" + m + ".p", gameDir + "/" + m + ".p");
  }
  // The same files as members of the folder's main archive, with nothing loose beside it.
  void packGame(const std::string& game, const std::vector<std::string>& modules) {
    std::string cmd = std::string("'") + QM_QMPACK + "' '" + gameDir + "/" + folderName + ".a' '" + kGames + "/" +
                      game + "/projectInfo'";
    for (const std::string& m : modules) cmd += " '" + kGames + "/" + game + "/" + m + ".p'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  Outcome run() { return runLauncher({"--headless", "--log", logPath, gameDir}); }
  std::string log() const { return e2e::readFile(logPath); }

  std::string folderName;
  std::string gameDir;
  std::string logPath;
};

// Frame by frame: objects made by the initial script run in the first scheduler call; a walker
// that runs off its end is freed; the sleeper counts as run while it waits; once killed it
// is gone from the next frame on.
const std::vector<std::string> kObjectsLog = {
    "game: start",
    "frame 1", "walker 1 step 1", "walker 2 step 1", "sleeper 3 waits", "ran 3",
    "frame 2", "walker 1 step 2", "walker 2 step 2", "ran 3",
    "frame 3", "walker 1 step 3", "walker 2 step 3", "ran 3",
    "frame 4", "walker 1 done", "walker 2 step 4", "ran 3", "killed 1",
    "frame 5", "walker 2 step 5", "ran 1",
    "frame 6", "walker 2 done", "ran 1",
    "frame 7", "ran 0",
    "frame 8", "ran 0",
    "game: end",
};

TEST_F(GameRun, ObjectsGameLogsEveryFrameAndEndsWithZero) {
  copyGame("objects", {"game"});
  Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(e2e::boxLines(o.err).empty()) << o.err;
  std::string text = log();
  EXPECT_EQ(scriptLines(text), kObjectsLog) << text;
  EXPECT_TRUE(hasLine(text, "--- unpacked mode [" + folderName + ".a]---")) << text;
}

TEST_F(GameRun, PackedIntoTheMainArchiveTheGameLogsTheSame) {
  packGame("objects", {"game"});
  Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  std::string text = log();
  EXPECT_EQ(scriptLines(text), kObjectsLog) << text;
  EXPECT_TRUE(hasLine(text, "+++ packed mode [" + folderName + ".a] +++")) << text;
}

TEST_F(GameRun, StartFailuresNameTheirCodeAndText) {
  struct Case {
    const char* what;
    bool project;
    int status;
    const char* result;
    const char* box;
  };
  const Case cases[] = {
      {"no project file", false, 0x53, "0x696E6953", "スクリプトエンジンの初期化に失敗しました"},
      {"no initial module", true, 0x44, "0x4C444D44", "初期スクリプトの読み込みに失敗しました"},
  };
  for (const Case& c : cases) {
    if (c.project) copyGame("objects", {});
    Outcome o = run();
    EXPECT_EQ(o.status, c.status) << c.what;
    EXPECT_NE(o.err.find(std::string("quillmere: root returned ") + c.result + "\n"), std::string::npos)
        << c.what << "\n" << o.err;
    EXPECT_EQ(e2e::boxLines(o.err),
              std::vector<std::string>{std::string("quillmere: box \"Brindlecast-ScriptEngine\": ") + c.box})
        << c.what;
    EXPECT_TRUE(scriptLines(log()).empty()) << c.what;
  }
}

TEST_F(GameRun, DemoRunsHeadlessToExitCodeZero) {
  copyFile(std::string(QM_DEMO) + "/projectInfo", gameDir + "/projectInfo");
  copyFile(std::string(QM_DEMO) + "/demo.p", gameDir + "/demo.p");
  for (const char* art : {"ball.g", "arrow.g", "gem.g"}) copyFile(std::string(QM_DEMO) + "/" + art, gameDir + "/" + art);
  Outcome o = run();
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(e2e::boxLines(o.err).empty()) << o.err;
  std::vector<std::string> said = scriptLines(log());
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front(), "demo: start");
  EXPECT_EQ(said.back(), "demo: 180 frames, the end");
  EXPECT_EQ(log().find("err:"), std::string::npos) << log();
  EXPECT_EQ(std::find(said.begin(), said.end(), "demo: no ball image"), said.end());
  for (const char* expected : {"mover 1: starts at 100,100", "mover 3: rests at", "spinner 4: starts",
                               "spinner 4: one turn", "demo: spinner removed: 1", "demo: saved at frame 90",
                               "demo: loading the save of frame 90", "demo: resumed at frame 90"}) {
    bool found = false;
    for (const std::string& l : said) found = found || l.rfind(expected, 0) == 0;
    EXPECT_TRUE(found) << expected;
  }
  EXPECT_EQ(std::find(said.begin(), said.end(), "demo: the save could not be loaded"), said.end());
  // After the load the game says again what it said between the save and the load.
  auto saved = std::find(said.begin(), said.end(), "demo: saved at frame 90");
  auto loading = std::find(said.begin(), said.end(), "demo: loading the save of frame 90");
  auto resumed = std::find(said.begin(), said.end(), "demo: resumed at frame 90");
  ASSERT_TRUE(saved < loading && loading < resumed);
  std::vector<std::string> first(saved + 1, loading);
  ASSERT_GE(said.end() - (resumed + 1), loading - (saved + 1));
  std::vector<std::string> again(resumed + 1, resumed + 1 + (loading - (saved + 1)));
  EXPECT_EQ(first, again);
}

}  // namespace
