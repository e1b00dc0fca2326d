// The one log routine and the debug console. Every error and trace line of the engine goes
// through logOut; funcDebugger chooses where it ends up: nowhere (0, -1), the debug console
// (-3) or the host's callback (any other value).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

struct ScriptObject;

constexpr size_t kLogLineSize = 1024;          // composed line buffer, terminator included
constexpr size_t kConsoleBufferSize = 10000;   // console text buffer
constexpr size_t kConsoleTrim = 5000;          // bytes dropped from the front when it fills

// Composes the prefixed line from format (one printf-style argument, value) and routes it
// by funcDebugger. format may be null: the console is cleared, the callback gets a null
// line. Program texts only: script text goes through logText, which never interprets '%'.
int logOut(const char* format, const ScriptObject* vm, intptr_t value);

// Logs a text that came from a script (or a file) literally, with the same prefix.
int logText(const char* text, const ScriptObject* vm);

// Writes the line prefix (BEL, "HHMMSS ", the machine's position) followed by text, as it
// stands, into out (kLogLineSize bytes); the line is cut at a whole character. Returns
// its length.
size_t logPrefix(char* out, const ScriptObject* vm, const char* text);

// One console line: text formatted with value (null text clears the shown text).
void debugPrint(const char* text, intptr_t value);
// The same for a line that is already final text (no '%' is interpreted).
void debugPrintLiteral(const char* text);

// Opens the debug console owned by mainWindow (0: no window, buffer and file only): an edit
// window showing the text buffer, and its log file (created empty) at logPath. Every line
// is also echoed to the terminal. Returns the console window, or 0.
WindowId openDebugWindow(const char* logPath, WindowId mainWindow);

// Console state, readable by tests and the window layer.
bool consoleOpen();
const char* consoleBuffer();     // the whole buffer (Shift-JIS), terminated
size_t consoleShownLength();     // what the console shows: 0 after a clear, else the buffer
WindowId consoleWindow();
const char* consoleLogPath();    // UTF-8 path of the console log file

// Closes the console and frees its buffer (process end and tests).
void closeDebugWindow();
