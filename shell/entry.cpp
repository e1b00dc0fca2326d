// The library's entry: root, the library load and unload hooks, and the window thread's
// body appMain with its message loop.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/cpu.h"
#include "platform/instance.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "platform/text_codec.h"
#include "platform/window.h"
#include "script_object.h"
#include "ground/file_util.h"
#include "shell_exports.h"
#include "ground/debug_settings.h"
#include "ground/process_state.h"
#include "shell/engine_state.h"
#include "shell/main_window.h"


namespace {

// "未対応のCPUです", "MMX命令がサポートされていません"
constexpr char kNoCpuidText[] = "\x96\xA2\x91\xCE\x89\x9E\x82\xCC""CPU\x82\xC5\x82\xB7";
constexpr char kNoMmxText[] =
    "MMX\x96\xBD\x97\xDF\x82\xAA\x83T\x83|\x81[\x83g\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
constexpr uint32_t kCpuBoxStyle = BoxIconStop | BoxSetForeground | BoxTopmost;

// Process attach and detach: the library's own module, and no object table.
__attribute__((constructor)) void libraryLoad() {
  libraryModule = reinterpret_cast<uintptr_t>(&libraryModule);
  objectTable = nullptr;
}
__attribute__((destructor)) void libraryUnload() { objectTable = nullptr; }

bool isLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

void hostFileNameWithExtension(const char* path, const char* ext, char* out) {
  std::string name = path ? path : "";
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string base = utf8ToSjis(name);
  std::string tail = std::string(".") + ext;
  // Cut the base at a whole character so that base, extension and terminator fit.
  size_t room = kHostNameSize - 1 > tail.size() ? kHostNameSize - 1 - tail.size() : 0;
  size_t keep = 0;
  while (keep < base.size()) {
    size_t step = isLead(static_cast<unsigned char>(base[keep])) ? 2 : 1;
    if (keep + step > room) break;
    keep += step;
  }
  std::string full = base.substr(0, keep) + tail;
  std::strncpy(out, full.c_str(), kHostNameSize - 1);
  out[kHostNameSize - 1] = 0;
}

void hostGameNameOf(const char* path, char* out) {
  std::string name = path ? path : "";
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::snprintf(out, kHostGameNameSize, "%s", name.c_str());
}

int appMain(uintptr_t instance, const char* path, const char* cmdLine) {
  hInstApp = instance;
  hostFileNameWithExtension(path, "app", mainClassName);
  if (WindowId other = windowFind(mainClassName)) return windowBringToFront(other) ? 0 : -1;

  if (!cpuHasCpuid()) {
    messageBox(0, kNoCpuidText, kBoxCaption, kCpuBoxStyle);
    return -1;
  }
  if (!cpuHasMmx()) {
    messageBox(0, kNoMmxText, kBoxCaption, kCpuBoxStyle);
    return -1;
  }

  commandLine = cmdLine;
  hostPath = path;
  registerMainClass(instance, mainClassName);
  hostFileNameWithExtension(path, "a", mainArchiveName);
  // Scripts and the log see the archive's Shift-JIS name; opening that name opens the file of
  // the game's real name, which Shift-JIS may not hold and the name buffer may cut.
  hostGameNameOf(path, hostGameName);
  pathSetMainArchive(mainArchiveName, (std::string(hostGameName) + ".a").c_str());
  loadDebugIni();
  WindowId window = createMainWindow(instance, mainClassName);
  hWndMain = window;

  std::thread engine(engineThread, window);

  Message msg;
  for (;;) {
    if (msgPeek(&msg, true)) {
      if (msg.id == MsgQuit) break;
      msgDispatch(msg);
    } else {
      msgWait();
    }
  }

  clockSleep(10);
  if (engine.joinable()) engine.join();
  return exitCode;
}

extern "C" int root(uintptr_t instance, uintptr_t, const char* cmdLine, const char* path, uintptr_t,
                    HostCallback callback) {
  funcDebugger.store(reinterpret_cast<intptr_t>(callback));
  try {
    return appMain(instance, path, cmdLine);
  } catch (const std::exception&) {
    return -1;
  }
}
