// The host launcher: picks an engine library, changes into the game's folder, and calls the
// engine's entry root with a host path named after that folder and, when asked, a callback
// that writes the engine's log to a file.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text_codec.h"
#include "ground/log_format.h"

namespace {

constexpr const char* kUsage =
    "usage: quillmere [--headless] [--lib baseline|sse2] [--log FILE] GAME_DIR [ENGINE_COMMAND_LINE]\n"
    "\n"
    "Runs the game in GAME_DIR with the Quillmere engine.\n"
    "\n"
    "  --headless      run without a screen window (also chosen by itself when neither\n"
    "                  DISPLAY nor WAYLAND_DISPLAY is set); message boxes are answered OK\n"
    "  --lib baseline  load libquillmere.so (the default)\n"
    "  --lib sse2      load libquillmere-sse2.so, the same engine with SSE2 pixel kernels\n"
    "  --log FILE      write every engine log line to FILE in UTF-8, one line per entry\n"
    "  --help          show this text\n"
    "\n"
    "The launcher changes into GAME_DIR and gives the engine the host path GAME_DIR/NAME,\n"
    "where NAME is the folder's own name: the engine then finds its main archive NAME.a and\n"
    "its debug settings NAME.ini in GAME_DIR, and the debug console writes NAME.log there.\n"
    "The libraries are looked up in ../lib beside the launcher.\n"
    "\n"
    "ENGINE_COMMAND_LINE is passed to the engine as it stands. Its first character selects a\n"
    "start mode; since the modes 1-3 are control characters, a leading backslash and digit\n"
    "stand for them:\n"
    "  \\1HEX   start the initial script at code position HEX (hexadecimal, ends at ':')\n"
    "  \\2HEX   pass HEX as the initial script's argument\n"
    "  \\3      pass 0x1EAF as the initial script's argument\n"
    "  *       debug console: log lines go to the terminal and NAME.log (unless --log is\n"
    "          given), and a last box shows the exit code\n"
    "A leading \\\\ stands for one backslash.\n"
    "\n"
    "The exit status is the low byte of the engine's result; when the result is not 0 its\n"
    "full value is printed on stderr. Every message box the engine shows is also printed on\n"
    "stderr in UTF-8.\n";

using HostCallback = intptr_t (*)(intptr_t, intptr_t, intptr_t);
using RootFn = int (*)(uintptr_t, uintptr_t, const char*, const char*, uintptr_t, HostCallback);

std::FILE* logFile = nullptr;
std::mutex logLock;

// The engine calls this with (1, line, value) for every log line: the line is a format with
// one argument. Other call forms (script steps, traps) are answered 0: carry on.
intptr_t logCallback(intptr_t kind, intptr_t line, intptr_t value) {
  if (kind != 1 || line == 0 || !logFile) return 0;
  std::string utf8 = hostLogText(reinterpret_cast<const char*>(line), value);
  std::lock_guard<std::mutex> hold(logLock);
  std::fprintf(logFile, "%s\n", utf8.c_str());
  std::fflush(logFile);
  return 0;
}

std::string decodeCommandLine(const char* arg) {
  std::string s = arg;
  if (s.size() >= 2 && s[0] == '\\') {
    if (s[1] >= '1' && s[1] <= '3') return std::string(1, char(s[1] - '0')) + s.substr(2);
    if (s[1] == '\\') return s.substr(1);
  }
  return s;
}

std::string launcherDir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string path = buf;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

int fail(const char* message, const char* detail = nullptr) {
  if (detail)
    std::fprintf(stderr, "quillmere: %s: %s\n", message, detail);
  else
    std::fprintf(stderr, "quillmere: %s\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  std::string lib = "baseline";
  std::string logPath;
  const char* gameDir = nullptr;
  const char* engineLine = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!gameDir && (a == "--help" || a == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!gameDir && a == "--headless") {
      headless = true;
    } else if (!gameDir && a == "--lib" && i + 1 < argc) {
      lib = argv[++i];
    } else if (!gameDir && a == "--log" && i + 1 < argc) {
      logPath = argv[++i];
    } else if (!gameDir && a.size() > 1 && a[0] == '-' && a[1] == '-') {
      std::fputs(kUsage, stderr);
      return fail("unknown option", a.c_str());
    } else if (!gameDir) {
      gameDir = argv[i];
    } else if (!engineLine) {
      engineLine = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return fail("too many arguments");
    }
  }
  if (!gameDir) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (lib != "baseline" && lib != "sse2") return fail("--lib takes baseline or sse2, not", lib.c_str());

  if (!logPath.empty()) {
    logFile = std::fopen(absolutePath(logPath).c_str(), "w");
    if (!logFile) return fail("cannot write the log file", logPath.c_str());
  }

  char resolved[PATH_MAX];
  if (!realpath(gameDir, resolved)) return fail("no such game folder", gameDir);
  std::string dir = resolved;
  if (chdir(dir.c_str()) != 0) return fail("cannot enter the game folder", dir.c_str());
  std::string folder = dir == "/" ? "root" : dir.substr(dir.find_last_of('/') + 1);
  std::string hostPath = (dir == "/" ? "" : dir) + "/" + folder;

  if (headless || (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))) setenv("QUILLMERE_BACKEND", "headless", 1);

  std::string libPath = launcherDir() + "/../lib/" + (lib == "sse2" ? "libquillmere-sse2.so" : "libquillmere.so");
  void* handle = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail("cannot load the engine", dlerror());
  auto root = reinterpret_cast<RootFn>(dlsym(handle, "root"));
  if (!root) return fail("the engine has no entry root", libPath.c_str());

  std::string cmdLine = engineLine ? decodeCommandLine(engineLine) : std::string();
  int result = root(1, 0, cmdLine.c_str(), hostPath.c_str(), 0, logFile ? logCallback : nullptr);
  if (result != 0) std::fprintf(stderr, "quillmere: root returned 0x%08X\n", unsigned(result));
  if (logFile) {
    std::lock_guard<std::mutex> hold(logLock);
    std::fclose(logFile);
    logFile = nullptr;
  }
  return result & 0xFF;
}
