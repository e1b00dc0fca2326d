// The launcher on real game folders, each run in a child process: exit status, stderr and log
// destinations, what start failures mean, folder names Shift-JIS cannot hold or the name buffer
// cuts, a second instance, displays that do not answer (and a virtual X display), both
// libraries, and the tools' command lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
  ASSERT_TRUE(out.good()) << path;
}

// Removes everything inside a folder, the folder itself kept.
void clearFolder(const std::string& dir) {
  std::string cmd = "find '" + dir + "' -mindepth 1 -delete";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    gameDir = ::testing::TempDir() + "QmGame" + std::to_string(getpid());
    mkdir(gameDir.c_str(), 0755);
    logPath = gameDir + ".txt";
  }
  void TearDown() override {
    clearFolder(gameDir);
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

TEST_F(Launcher, RunsHeadlessByItselfWithoutADisplayAndSaysSo) {
  Outcome o = runLauncher({gameDir}, false);
  EXPECT_EQ(o.status, 0x53);
  EXPECT_EQ(boxLines(o.err), std::vector<std::string>{kStartFailedBox});
  EXPECT_EQ(lines(o.err).at(0),
            "quillmere: neither DISPLAY nor WAYLAND_DISPLAY is set; running without a window (--headless)");
  // Asked for in so many words, it goes without saying.
  Outcome asked = runLauncher({"--headless", gameDir}, false);
  EXPECT_EQ(asked.err.find("running without a window"), std::string::npos) << asked.err;
}

TEST_F(Launcher, HelpAndVersionGoToStdout) {
  Outcome help = runLauncher({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: quillmere [--headless] [--lib baseline|sse2] [--log FILE] GAME_DIR"),
            std::string::npos);
  EXPECT_NE(help.out.find("ENGINE_COMMAND_LINE"), std::string::npos);
  EXPECT_TRUE(help.err.empty()) << help.err;
  for (const char* option : {"--version", "-V"}) {
    Outcome v = runLauncher({option});
    EXPECT_EQ(v.status, 0) << option;
    EXPECT_EQ(v.out, std::string("quillmere ") + QM_VERSION + "\n") << option;
    EXPECT_TRUE(v.err.empty()) << option << ": " << v.err;
  }
}

// Every usage error is one line on stderr that ends with "try --help", exit status 2, and the
// game does not start (no box, nothing logged).
TEST_F(Launcher, UsageErrorsAreOneLineEndingWithTryHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {{}, "quillmere: no game folder given; try --help"},
      {{"--lib"}, "quillmere: --lib needs a value; try --help"},
      {{"--log"}, "quillmere: --log needs a value; try --help"},
      {{"--lib", "avx", gameDir}, "quillmere: --lib takes baseline or sse2, not avx; try --help"},
      {{"--bogus", gameDir}, "quillmere: unknown option --bogus; try --help"},
      {{"-x", gameDir}, "quillmere: unknown option -x; try --help"},
      {{"--headless", gameDir, "*", "extra"},
       "quillmere: too many arguments (GAME_DIR and one ENGINE_COMMAND_LINE); try --help"},
  };
  for (const Case& c : cases) {
    Outcome o = runLauncher(c.args);
    EXPECT_EQ(o.status, 2) << c.line;
    EXPECT_EQ(o.err, std::string(c.line) + "\n");
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
  Outcome missing = runLauncher({"--headless", gameDir + "/missing"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "quillmere: no such game folder: " + gameDir + "/missing\n");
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

// ---- Where --log writes -------------------------------------------------------------------

TEST_F(Launcher, LogFileIsAppendedToAndLeftAloneWhenTheGameFolderIsMissing) {
  writeFile(logPath, "earlier run\n");
  Outcome missing = runLauncher({"--headless", "--log", logPath, gameDir + "/missing"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(readFile(logPath), "earlier run\n");

  Outcome o = runLauncher({"--headless", "--log", logPath, gameDir});
  EXPECT_EQ(o.status, 0x53);
  std::vector<std::string> logged = lines(readFile(logPath));
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(logged[0], "earlier run");
  EXPECT_EQ(logged[1].substr(6), " -- startupScriptEngine --");
}

// "-" and /dev/stdout are the launcher's own stdout: a redirected stdout keeps what was written
// before, and nothing is created under those names; /dev/stderr is its stderr.
TEST_F(Launcher, LogToTheLaunchersOwnStreams) {
  struct Case {
    const char* target;
    bool toStdout;
  };
  const Case cases[] = {{"-", true}, {"/dev/stdout", true}, {"/dev/stderr", false}};
  for (const Case& c : cases) {
    e2e::RunOptions options;
    options.stdoutPrefix = "build output\n";
    Outcome o = runLauncher({"--headless", "--log", c.target, gameDir}, options);
    EXPECT_EQ(o.status, 0x53) << c.target;
    const std::string& stream = c.toStdout ? o.out : o.err;
    EXPECT_NE(stream.find(" -- startupScriptEngine --\n"), std::string::npos) << c.target << ": " << stream;
    EXPECT_EQ(o.out.rfind("build output\n", 0), 0u) << c.target << ": " << o.out;
    EXPECT_FALSE(std::ifstream(gameDir + "/-").good());
    EXPECT_FALSE(std::ifstream("-").good());
  }
}

// ---- What a failure result means --------------------------------------------------------

TEST_F(Launcher, StartFailuresAreExplainedInOnePlainLine) {
  const std::string name = "QmGame" + std::to_string(getpid());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name in the game folder, contents
    bool copyProject;
    int status;
    std::string meaning;
  };
  const std::string sini =
      "quillmere: \"Sini\": the script engine could not start: it needs a valid project file, projectInfo in the "
      "game folder or a projectInfo member of the main archive " + name + ".a (read when it is newer)";
  const Case cases[] = {
      {"empty folder", {}, false, 0x53, sini + "; the folder has neither"},
      {"bad project file", {{"projectInfo", "not a project"}}, false, 0x53,
       sini + "; projectInfo was read and is not a valid project file"},
      {"archive without a project file", {{name + ".a", "not an archive"}}, false, 0x53,
       sini + "; " + name + ".a was read and holds no valid projectInfo"},
      {"no initial module", {}, true, 0x44,
       "quillmere: \"DMDL\": the initial module could not be loaded: the project file names \"game\", the file "
       "game.p, expected in the game folder (the log, --log FILE, names what failed)"},
  };
  for (const Case& c : cases) {
    for (const auto& [file, data] : c.files) writeFile(gameDir + "/" + file, data);
    if (c.copyProject) writeFile(gameDir + "/projectInfo", readFile(std::string(QM_GAMES) + "/objects/projectInfo"));
    Outcome o = runLauncher({"--headless", gameDir});
    EXPECT_EQ(o.status, c.status) << c.what;
    std::vector<std::string> l = lines(o.err);
    auto result = std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.rfind("quillmere: root returned", 0) == 0; });
    ASSERT_NE(result, l.end()) << c.what << "\n" << o.err;
    ASSERT_NE(result + 1, l.end()) << c.what;
    EXPECT_EQ(result[1], c.meaning) << c.what;
    clearFolder(gameDir);
  }
}

// ---- A second instance ------------------------------------------------------------------

// Two folders of the same name are the same game: the second launcher finds the first one's
// window and says so instead of ending silently with 0.
TEST_F(Launcher, SecondInstanceOfTheSameGameSaysSo) {
  const std::string name = "QmSolo" + std::to_string(getpid());
  const std::string firstDir = gameDir + "/first", secondDir = gameDir + "/second";
  for (const std::string& d : {firstDir, secondDir, firstDir + "/" + name, secondDir + "/" + name})
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
  for (const std::string& d : {firstDir + "/" + name, secondDir + "/" + name}) {
    writeFile(d + "/projectInfo", readFile(std::string(QM_GAMES) + "/forever/projectInfo"));
    writeFile(d + "/game.p", readFile(std::string(QM_GAMES) + "/forever/game.p"));
  }
  const std::string firstLog = gameDir + "/first.txt", firstOut = gameDir + "/first.out",
                    firstErr = gameDir + "/first.err";
  pid_t first = e2e::startLauncher({"--headless", "--log", firstLog, firstDir + "/" + name}, {}, firstOut, firstErr);
  ASSERT_GT(first, 0);
  bool running = false;
  for (int i = 0; i < 200 && !running; ++i) {
    running = readFile(firstLog).find("game: running") != std::string::npos;
    if (!running) usleep(50000);
  }
  Outcome second;
  if (running) second = runLauncher({"--headless", "--log", logPath, secondDir + "/" + name});
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  ASSERT_TRUE(running) << readFile(firstErr);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "quillmere: another instance of the game \"" + name +
                            "\" is running (a game of the same folder name); its window was brought to the front "
                            "and this one did not start\n");
  EXPECT_EQ(readFile(logPath), "");
  // A game that runs and ends by itself says nothing of the kind.
  writeFile(secondDir + "/" + name + "/projectInfo", readFile(std::string(QM_GAMES) + "/objects/projectInfo"));
  writeFile(secondDir + "/" + name + "/game.p", readFile(std::string(QM_GAMES) + "/objects/game.p"));
  Outcome alone = runLauncher({"--headless", secondDir + "/" + name});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.err, "");
  clearFolder(gameDir);
}

// ---- Game folder names -----------------------------------------------------------------

// The engine finds NAME.a and writes NAME.log by the folder's real name: one Shift-JIS cannot
// hold (in UTF-8, and as a Latin-1 byte) and one longer than the engine's 64-byte name buffer.
TEST_F(Launcher, FolderNamesShiftJisCannotHoldOrTooLongForTheNameBuffer) {
  const std::string tag = std::to_string(getpid());
  struct Case {
    std::string name;
    std::string engineArchive;  // the archive's name as the log shows it
  };
  const std::string longName = std::string(70, 'L') + tag;
  const Case cases[] = {
      {"caf\xC3\xA9" + tag, "caf?" + tag + ".a"},
      {"caf\xE9" + tag, "caf?" + tag + ".a"},
      {longName, longName.substr(0, 61) + ".a"},
  };
  for (const Case& c : cases) {
    const std::string dir = gameDir + "/" + c.name;
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    std::string pack = std::string("'") + QM_QMPACK + "' '" + dir + "/" + c.name + ".a' '" + QM_GAMES +
                       "/objects/projectInfo' '" + QM_GAMES + "/objects/game.p'";
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;

    Outcome o = runLauncher({"--headless", "--log", logPath, dir});
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_EQ(o.err, "");
    std::string logged = readFile(logPath);
    EXPECT_NE(logged.find("+++ packed mode [" + c.engineArchive + "] +++"), std::string::npos) << logged;
    EXPECT_NE(logged.find("game: end"), std::string::npos) << logged;
    std::remove(logPath.c_str());

    Outcome console = runLauncher({"--headless", dir, "*"});
    EXPECT_EQ(console.status, 0) << c.name << "\n" << console.err;
    std::string consoleLog = readFile(dir + "/" + c.name + ".log");
    EXPECT_NE(consoleLog.find("game: end"), std::string::npos) << c.name;
  }
}

// ---- Displays --------------------------------------------------------------------------

// A display number from first on with neither a socket nor a lock file: nothing answers there.
// Displays left unanswered are taken far above the ones Xvfb is started on, so that a test
// running at the same time cannot start a server on the number another test counts as dead.
int freeDisplayNumber(int first = 90) {
  for (int n = first; n < first + 200; ++n) {
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0) return n;
  }
  return -1;
}

// A virtual X display (Xvfb) for the length of a test.
class VirtualDisplay {
 public:
  // Empty when it runs; else why it could not be started.
  std::string start() {
    number_ = freeDisplayNumber();
    if (number_ < 0) return "no free display number";
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string display = ":" + std::to_string(number_);
      execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*)nullptr);
      _exit(127);
    }
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number_);
    for (int i = 0; i < 100; ++i) {
      if (access(socket.c_str(), F_OK) == 0) return {};
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "Xvfb is not installed (scripts/deps.sh --tests)"
                                                                : "Xvfb did not start";
      }
      usleep(50000);
    }
    return "Xvfb did not open its socket within 5 seconds";
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string display() const { return ":" + std::to_string(number_); }

 private:
  int number_ = -1;
  pid_t pid_ = -1;
};

class Display : public Launcher {
 protected:
  void SetUp() override {
    Launcher::SetUp();
    writeFile(gameDir + "/projectInfo", readFile(std::string(QM_GAMES) + "/objects/projectInfo"));
    writeFile(gameDir + "/game.p", readFile(std::string(QM_GAMES) + "/objects/game.p"));
  }
  static e2e::RunOptions env(std::vector<std::string> vars) {
    e2e::RunOptions options;
    options.withDisplay = false;
    options.env = std::move(vars);
    return options;
  }
};

// A display that does not answer: the game still runs and ends, headless, and stderr says so
// instead of SDL drawing into its offscreen driver unseen.
TEST_F(Display, ADisplayThatDoesNotAnswerIsReportedAndTheGameRunsHeadless) {
  const std::string dead = ":" + std::to_string(freeDisplayNumber(1000 + getpid() % 5000));
  const std::vector<std::vector<std::string>> settings = {
      {"DISPLAY=" + dead},
      {"WAYLAND_DISPLAY=qm-no-such-wayland-" + std::to_string(getpid())},
  };
  for (const auto& vars : settings) {
    Outcome o = runLauncher({"--log", logPath, gameDir}, env(vars));
    EXPECT_EQ(o.status, 0) << vars[0] << "\n" << o.err;
    std::vector<std::string> said = lines(o.err);
    ASSERT_FALSE(said.empty()) << vars[0];
    EXPECT_EQ(said.back(), "quillmere: no display could be opened; running without a window") << vars[0];
    EXPECT_NE(readFile(logPath).find("game: end"), std::string::npos) << vars[0];
    std::remove(logPath.c_str());
  }
  // Asked for by name, SDL's offscreen driver is used and nothing is said.
  Outcome asked = runLauncher({gameDir}, env({"DISPLAY=" + dead, "SDL_VIDEODRIVER=offscreen"}));
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.err, "");
}

TEST_F(Display, UnderAVirtualXDisplayTheGameRunsInAWindow) {
  VirtualDisplay x;
  std::string why = x.start();
  if (!why.empty()) GTEST_SKIP() << "no X server for this test: " << why;
  Outcome o = runLauncher({"--log", logPath, gameDir}, env({"DISPLAY=" + x.display()}));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");  // neither a headless note nor a fallback warning
  EXPECT_NE(readFile(logPath).find("game: end"), std::string::npos);
}

// ---- The tools' command lines ---------------------------------------------------------

// Runs a program with args; its exit status, stdout and stderr.
Outcome runTool(const std::string& program, const std::string& args) {
  std::string base = ::testing::TempDir() + "qm_tool_" + std::to_string(getpid());
  std::string cmd = "'" + program + "' " + args + " >'" + base + ".out' 2>'" + base + ".err'";
  int status = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = readFile(base + ".out");
  o.err = readFile(base + ".err");
  std::remove((base + ".out").c_str());
  std::remove((base + ".err").c_str());
  return o;
}

TEST(Tools, HelpOnStdoutAndUsageErrorsExitWithTwo) {
  struct Case {
    const char* tool;
    std::string program;
    std::string args;
    int status;
    std::string err;  // the whole of stderr; for --help, the start of stdout instead
  };
  const Case cases[] = {
      {"qmasm", QM_QMASM, "--help", 0, "usage: qmasm "},
      {"qmasm", QM_QMASM, "", 2, "qmasm: no source given; try --help\n"},
      {"qmasm", QM_QMASM, "--bogus x.qm", 2, "qmasm: unknown option --bogus; try --help\n"},
      {"qmasm", QM_QMASM, "x.qm -o", 2, "qmasm: -o needs a value; try --help\n"},
      {"qmgrp", QM_QMGRP, "--help", 0, "usage: qmgrp "},
      {"qmgrp", QM_QMGRP, "", 2, "qmgrp: no kind given; try --help\n"},
      {"qmgrp", QM_QMGRP, "nosuchkind -o x.g in.png", 2, "qmgrp: unknown kind nosuchkind; try --help\n"},
      {"qmgrp", QM_QMGRP, "rle32 --bogus -o x.g in.png", 2, "qmgrp: unknown option --bogus; try --help\n"},
      {"qmgrp", QM_QMGRP, "rle32 in.png", 2, "qmgrp: no output file (-o); try --help\n"},
      {"qmpack", QM_QMPACK, "--help", 0, "usage: qmpack "},
      {"qmpack", QM_QMPACK, "", 2, "qmpack: no archive given; try --help\n"},
      {"qmpack", QM_QMPACK, "x.a", 2, "qmpack: no input given; try --help\n"},
      {"qmpack", QM_QMPACK, "--kind=zip x.a in", 2, "qmpack: unknown kind zip; try --help\n"},
      {"qmpack", QM_QMPACK, "--bogus x.a in", 2, "qmpack: unknown option --bogus; try --help\n"},
  };
  for (const Case& c : cases) {
    Outcome o = runTool(c.program, c.args);
    EXPECT_EQ(o.status, c.status) << c.tool << " " << c.args;
    if (c.status == 0) {
      EXPECT_EQ(o.out.rfind(c.err, 0), 0u) << c.tool << " " << c.args << ": " << o.out;
      EXPECT_NE(o.out.find("Exit status"), std::string::npos) << c.tool;
      EXPECT_EQ(o.err, "") << c.tool;
    } else {
      EXPECT_EQ(o.err, c.err) << c.tool << " " << c.args;
      EXPECT_EQ(o.out, "") << c.tool;
    }
  }
}

}  // namespace
