#include "ground/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/text_codec.h"
#include "script_object.h"
#include "ground/log_format.h"
#include "shell_exports.h"

namespace {

constexpr char kBel = '\a';

// The console: a text buffer of everything it shows, its log file, and the terminal echo.
// Lines come from the engine thread, script threads and the window thread; the lock keeps
// the buffer's trimming and appending whole.
struct DebugConsole {
  std::mutex lock;
  char* buffer = nullptr;
  size_t shown = 0;
  std::string logPath;
  WindowId window = 0;
};
DebugConsole console;

bool isLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::string withoutBel(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p)
    if (*p != kBel) s += *p;
  return s;
}

void consoleAppend(const char* line) {
  std::lock_guard<std::mutex> hold(console.lock);
  if (!console.buffer) return;
  size_t lineLen = std::strlen(line);
  size_t bufLen = std::strlen(console.buffer);
  if (bufLen + lineLen + 4 >= kConsoleBufferSize) {
    size_t drop = bufLen < kConsoleTrim ? bufLen : kConsoleTrim;
    std::memmove(console.buffer, console.buffer + drop, bufLen - drop + 1);
    bufLen -= drop;
  }
  if (bufLen + lineLen + 2 >= kConsoleBufferSize) lineLen = kConsoleBufferSize - 3 - bufLen;
  std::memcpy(console.buffer + bufLen, line, lineLen);
  std::memcpy(console.buffer + bufLen + lineLen, "\r\n", 3);
  console.shown = bufLen + lineLen + 2;
  if (console.window) {
    windowSetText(console.window, console.buffer);
    msgPost(console.window, MsgEditScroll, 0, 0x7FFFFFFF);
  }

  // The terminal and the log file get the line in UTF-8, without the BEL that starts it.
  std::string utf8 = sjisToUtf8(withoutBel(std::string(line, lineLen).c_str()));
  std::fprintf(stderr, "%s\n", utf8.c_str());
  std::fflush(stderr);
  if (std::FILE* f = std::fopen(console.logPath.c_str(), "ab")) {
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
  }
}

void consoleClear() {
  std::lock_guard<std::mutex> hold(console.lock);
  console.shown = 0;
  if (console.window) windowSetText(console.window, "");
}

// Sends one composed line where funcDebugger points. literal: the line is final text.
void route(const char* line, intptr_t value, bool literal) {
  intptr_t dest = funcDebugger.load();
  if (dest == kDebuggerSilent || dest == kDebuggerEnding) return;
  if (dest == kDebuggerConsole) {
    if (!line)
      debugPrint(nullptr, 0);
    else if (literal)
      debugPrintLiteral(line);
    else
      debugPrint(line, value);
    return;
  }
  auto callback = reinterpret_cast<HostCallback>(dest);
  if (line && literal) {
    // The host formats every line with its argument; a literal line reaches it with each
    // '%' doubled, so that formatting gives the text back as it stands.
    char escaped[2 * kLogLineSize];
    escapeLogText(escaped, sizeof escaped, line);
    callback(1, reinterpret_cast<intptr_t>(escaped), 0);
    return;
  }
  callback(1, reinterpret_cast<intptr_t>(line), value);
}

}  // namespace

size_t logPrefix(char* out, const ScriptObject* vm, const char* text) {
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  int len = std::snprintf(out, kLogLineSize, "%c%02d%02d%02d ", kBel, tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
  // Only a machine's line reads the table: a machine runs inside its run, while the table
  // pointer may change under a line from elsewhere (the window thread, a teardown).
  const ObjectTable* table = vm ? objectTable : nullptr;
  if (table && table->moduleTable != 0) {
    // The id word may be ended from another thread, and the live count changes on the machines'
    // threads: both are read as the words they are.
    int32_t id = std::atomic_ref<int32_t>(const_cast<int32_t&>(vm->id)).load(std::memory_order_relaxed);
    if (id == kSystemMachineId)
      len += std::snprintf(out + len, kLogLineSize - size_t(len), "%03d:%04X%2d%3d|", vm->module, unsigned(vm->pc),
                           table->scratch,
                           std::atomic_ref<int32_t>(const_cast<int32_t&>(table->liveCount)).load(std::memory_order_relaxed));
    else
      len += std::snprintf(out + len, kLogLineSize - size_t(len), "%03d:%04X#%04X|", vm->module, unsigned(vm->pc),
                           unsigned(id));
  }
  if (size_t(len) >= kLogLineSize) len = int(kLogLineSize - 1);
  // The text itself, cut at the last whole character that fits.
  size_t i = size_t(len);
  const char* p = text ? text : "";
  while (*p) {
    size_t step = isLead(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1;
    if (i + step > kLogLineSize - 1) break;
    std::memcpy(out + i, p, step);
    i += step;
    p += step;
  }
  out[i] = 0;
  return i;
}

int logOut(const char* format, const ScriptObject* vm, intptr_t value) {
  if (!format) {
    route(nullptr, value, false);
    return 0;
  }
  if (funcDebugger.load() == kDebuggerSilent) return 0;
  char line[kLogLineSize];
  logPrefix(line, vm, format);
  route(line, value, false);
  return 0;
}

int logText(const char* text, const ScriptObject* vm) {
  if (!text) {
    route(nullptr, 0, true);
    return 0;
  }
  if (funcDebugger.load() == kDebuggerSilent) return 0;
  char line[kLogLineSize];
  logPrefix(line, vm, text);
  route(line, 0, true);
  return 0;
}

void debugPrint(const char* text, intptr_t value) {
  if (!text) {
    consoleClear();
    return;
  }
  char line[kLogLineSize + 1];
  formatLogLine(line, sizeof line, text, value);
  consoleAppend(line);
}

void debugPrintLiteral(const char* text) {
  if (!text) {
    consoleClear();
    return;
  }
  consoleAppend(text);
}

WindowId openDebugWindow(const char* logPath, WindowId mainWindow) {
  std::lock_guard<std::mutex> hold(console.lock);
  if (mainWindow && !console.window) {
    constexpr uint32_t style = StylePopup | StyleVisible | StyleCaption | StyleSysMenu | StyleSizeFrame |
                               StyleMinimizeBox | StyleMaximizeBox | StyleVScroll;
    console.window = windowCreate(kEditClass, "", style, 800, 0, 160, 200, mainWindow, 0, 0);
  }
  if (!console.buffer) {
    console.buffer = static_cast<char*>(std::calloc(kConsoleBufferSize, 1));
    if (!console.buffer) return console.window;
  }
  console.shown = 0;
  console.logPath = logPath ? logPath : "";
  if (std::FILE* f = std::fopen(console.logPath.c_str(), "wb")) std::fclose(f);
  return console.window;
}

bool consoleOpen() { return console.buffer != nullptr; }
const char* consoleBuffer() { return console.buffer ? console.buffer : ""; }
size_t consoleShownLength() { return console.shown; }
const char* consoleLogPath() { return console.logPath.c_str(); }
WindowId consoleWindow() { return console.window; }

void closeDebugWindow() {
  std::lock_guard<std::mutex> hold(console.lock);
  std::free(console.buffer);
  console.buffer = nullptr;
  console.shown = 0;
  console.logPath.clear();
  if (console.window) windowDestroy(console.window);
  console.window = 0;
}
