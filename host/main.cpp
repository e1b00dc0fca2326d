// The host launcher: picks an engine library, changes into the game's folder, and calls the
// engine's entry root with a host path named after that folder and, when asked, a callback
// that writes the engine's log to a file or to one of the launcher's own streams.
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/text_codec.h"
#include "ground/log_format.h"
#include "project.h"

#ifndef QM_VERSION
#define QM_VERSION "unknown"
#endif
#ifndef QM_LIBDIR_FROM_BINDIR
#define QM_LIBDIR_FROM_BINDIR "../lib"
#endif

namespace {

constexpr const char* kUsage =
    "usage: quillmere [--headless] [--lib baseline|sse2] [--log FILE] GAME_DIR [ENGINE_COMMAND_LINE]\n"
    "\n"
    "Runs the game in GAME_DIR with the Quillmere engine.\n"
    "\n"
    "  --headless      run without a screen window (also chosen by itself, with a note on stderr,\n"
    "                  when none of DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER is set);\n"
    "                  message boxes are answered OK\n"
    "  --lib baseline  load libquillmere.so (the default)\n"
    "  --lib sse2      load libquillmere-sse2.so, the same engine with SSE2 pixel kernels\n"
    "  --log FILE      write every engine log line in UTF-8, one line per entry; FILE is\n"
    "                  appended to (opened only once GAME_DIR is found); '-' or /dev/stdout\n"
    "                  means the launcher's stdout, /dev/stderr its stderr\n"
    "  --version       print the launcher's version\n"
    "  --help          show this text\n"
    "\n"
    "The launcher changes into GAME_DIR and gives the engine the host path GAME_DIR/NAME,\n"
    "where NAME is the folder's own name: the engine then finds its main archive NAME.a and\n"
    "its debug settings NAME.ini in GAME_DIR, and the debug console writes NAME.log there.\n"
    "The libraries are looked up in ../lib beside the launcher (or the install's library folder).\n"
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
    "full value is printed on stderr with a line on what it means. Every message box the\n"
    "engine shows is also printed on stderr in UTF-8. Usage errors exit with 2.\n";

using HostCallback = intptr_t (*)(intptr_t, intptr_t, intptr_t);
using RootFn = int (*)(uintptr_t, uintptr_t, const char*, const char*, uintptr_t, HostCallback);

// Results of root that the engine's final box reports as a failure to start.
constexpr uint32_t kResultStartFailed = 0x696E6953;    // "Sini"
constexpr uint32_t kResultInitialFailed = 0x4C444D44;  // "DMDL"

std::FILE* logFile = nullptr;
bool logFileOwned = false;  // false when the log goes to stdout or stderr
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

bool envSet(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

int fail(const char* message, const char* detail = nullptr) {
  if (detail)
    std::fprintf(stderr, "quillmere: %s: %s\n", message, detail);
  else
    std::fprintf(stderr, "quillmere: %s\n", message);
  return 2;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "quillmere: %s; try --help\n", message.c_str());
  return 2;
}

// Opens where --log sends the lines: the launcher's own streams for "-", /dev/stdout and
// /dev/stderr (opening those paths anew would truncate or interleave with a redirection),
// else the file, appended to so that nothing already in it is lost.
bool openLog(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") {
    logFile = stdout;
  } else if (path == "/dev/stderr") {
    logFile = stderr;
  } else {
    logFile = std::fopen(absolutePath(path).c_str(), "a");
    logFileOwned = logFile != nullptr;
  }
  return logFile != nullptr;
}

// The entry of the current folder whose name equals name without regard to ASCII case, as the
// engine looks names up; empty when there is none.
std::string findNoCase(const std::string& name) {
  std::string found;
  if (DIR* d = opendir(".")) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, name.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

bool modifiedTime(const std::string& path, struct timespec* t) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  *t = st.st_mtim;
  return true;
}

// The initial module named by a loose project file, as UTF-8; empty when there is none to read.
std::string initialModuleName(const std::string& projectFile) {
  if (projectFile.empty()) return {};
  std::FILE* f = std::fopen(projectFile.c_str(), "rb");
  if (!f) return {};
  char header[kProjectHeaderSize];
  size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  if (n != sizeof header) return {};
  const char* name = header + offsetof(ProjectInfo, initialModule);
  size_t length = strnlen(name, kModuleNameSize);
  if (length == 0 || length == kModuleNameSize) return {};
  return sjisToUtf8(std::string_view(name, length));
}

// One plain line on what a failure result of root means, with the files the engine looked
// for in the game folder (the current directory). gameName is the base of NAME.a.
std::string resultMeaning(uint32_t result, const std::string& gameName) {
  const std::string archive = gameName + ".a";
  std::string project = findNoCase("projectInfo");
  std::string packed = findNoCase(archive);
  struct timespec projectTime{}, archiveTime{};
  bool hasProject = modifiedTime(project, &projectTime);
  bool hasArchive = modifiedTime(packed, &archiveTime);
  bool archiveNewer = hasArchive && (!hasProject || archiveTime.tv_sec > projectTime.tv_sec ||
                                     (archiveTime.tv_sec == projectTime.tv_sec && archiveTime.tv_nsec > projectTime.tv_nsec));
  if (result == kResultStartFailed) {
    std::string line =
        "\"Sini\": the script engine could not start: it needs a valid project file, projectInfo in the game "
        "folder or a projectInfo member of the main archive " + archive + " (read when it is newer)";
    if (!hasProject && !hasArchive) return line + "; the folder has neither";
    if (archiveNewer) return line + "; " + packed + " was read and holds no valid projectInfo";
    return line + "; " + project + " was read and is not a valid project file";
  }
  if (result == kResultInitialFailed) {
    std::string module = archiveNewer ? std::string() : initialModuleName(project);
    std::string file = module.empty() ? "its NAME.p file" : "\"" + module + "\", the file " + module + ".p";
    return "\"DMDL\": the initial module could not be loaded: the project file names " + file +
           (archiveNewer ? ", expected in the main archive " + packed : ", expected in the game folder") +
           " (the log, --log FILE, names what failed)";
  }
  return "the game ended with an error result: the engine's log (--log FILE) shows the statement or start-up "
         "step that failed";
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
    if (!gameDir && a.size() > 1 && a[0] == '-') {
      if (a == "--help" || a == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
      } else if (a == "--version" || a == "-V") {
        std::printf("quillmere %s\n", QM_VERSION);
        return 0;
      } else if (a == "--headless") {
        headless = true;
      } else if (a == "--lib" || a == "--log") {
        if (i + 1 >= argc) return usageError(a + " needs a value");
        (a == "--lib" ? lib : logPath) = argv[++i];
        if (a == "--log" && logPath.empty()) return usageError("--log needs a file name");
      } else {
        return usageError("unknown option " + a);
      }
    } else if (!gameDir) {
      gameDir = argv[i];
    } else if (!engineLine) {
      engineLine = argv[i];
    } else {
      return usageError("too many arguments (GAME_DIR and one ENGINE_COMMAND_LINE)");
    }
  }
  if (!gameDir) return usageError("no game folder given");
  if (lib != "baseline" && lib != "sse2") return usageError("--lib takes baseline or sse2, not " + lib);

  char resolved[PATH_MAX];
  if (!realpath(gameDir, resolved)) return fail("no such game folder", gameDir);
  std::string dir = resolved;
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail("not a folder", gameDir);
  std::string folder = dir == "/" ? "root" : dir.substr(dir.find_last_of('/') + 1);
  std::string hostPath = (dir == "/" ? "" : dir) + "/" + folder;
  std::string gameName = folder.substr(0, folder.rfind('.'));

  // The log is opened only now that the game folder is known to exist, relative to where the
  // launcher was started.
  if (!logPath.empty() && !openLog(logPath)) return fail("cannot write the log file", logPath.c_str());
  if (chdir(dir.c_str()) != 0) return fail("cannot enter the game folder", dir.c_str());

  if (headless) {
    setenv("QUILLMERE_BACKEND", "headless", 1);
  } else if (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY") && !envSet("SDL_VIDEODRIVER")) {
    setenv("QUILLMERE_BACKEND", "headless", 1);
    std::fputs("quillmere: neither DISPLAY nor WAYLAND_DISPLAY is set; running without a window (--headless)\n",
               stderr);
  }

  const std::string libName = lib == "sse2" ? "libquillmere-sse2.so" : "libquillmere.so";
  std::string libPath = launcherDir() + "/../lib/" + libName;
  if (access(libPath.c_str(), F_OK) != 0) libPath = launcherDir() + "/" + QM_LIBDIR_FROM_BINDIR + "/" + libName;
  void* handle = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return fail("cannot load the engine", dlerror());
  auto root = reinterpret_cast<RootFn>(dlsym(handle, "root"));
  auto window = static_cast<const uint32_t*>(dlsym(handle, "hWndMain"));
  if (!root || !window) return fail("the engine lacks its exports root and hWndMain", libPath.c_str());

  std::string cmdLine = engineLine ? decodeCommandLine(engineLine) : std::string();
  int result = root(1, 0, cmdLine.c_str(), hostPath.c_str(), 0, logFile ? logCallback : nullptr);
  if (result != 0) {
    std::fprintf(stderr, "quillmere: root returned 0x%08X\n", unsigned(result));
    std::fprintf(stderr, "quillmere: %s\n", resultMeaning(uint32_t(result), gameName).c_str());
  } else if (*window == 0) {
    // root makes the game window before anything else runs; it returns 0 without one only when
    // it found the window of a game of the same name and brought that to the front instead.
    std::fprintf(stderr,
                 "quillmere: another instance of the game \"%s\" is running (a game of the same folder name); "
                 "its window was brought to the front and this one did not start\n",
                 folder.c_str());
  }
  if (logFile) {
    std::lock_guard<std::mutex> hold(logLock);
    if (logFileOwned) std::fclose(logFile);
    logFile = nullptr;
  }
  return result & 0xFF;
}
