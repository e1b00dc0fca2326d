/*
 * Builds each log line with a bell character and a local-time prefix, then sends it where
 * funcDebugger points. Nothing is sent while it is silent or ending. In console mode the line goes
 * to stderr without the bell, and otherwise it goes to the host callback with code 1 and the
 * value.
 */
#include "shell/log.h"

#include <cstdio>
#include <ctime>

#include "shell_exports.h"

namespace {

// Time prefix; the script position part is added once the script machine exists.
int composeLine(char* out, size_t size, const char* text) {
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  // Example: at 09:05:07 the text x gives "\a090507 x"; a line longer than the 1024-byte buffer is
  // cut, and the prefix can push the end of the text out.
  return std::snprintf(out, size, "\a%02d%02d%02d %s", tmv.tm_hour, tmv.tm_min, tmv.tm_sec, text);
}

void route(const char* line, intptr_t value) {
  intptr_t dest = funcDebugger.load();
  if (dest == kDebuggerSilent || dest == kDebuggerEnding) return;
  if (dest == kDebuggerConsole) {
    std::fprintf(stderr, "%s\n", line + 1);
    return;
  }
  reinterpret_cast<HostCallback>(dest)(1, reinterpret_cast<intptr_t>(line), value);
}

}  // namespace

int logOut(const char* format, const ScriptObject*, intptr_t value) {
  if (!format) return 0;
  char formatted[1024];
  std::snprintf(formatted, sizeof formatted, format, value);
  char line[1024];
  composeLine(line, sizeof line, formatted);
  route(line, value);
  return 0;
}

int logText(const char* text, const ScriptObject*) {
  if (!text) return 0;
  char line[1024];
  composeLine(line, sizeof line, text);
  route(line, 0);
  return 0;
}
