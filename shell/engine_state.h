// The shell's process-wide state: what root was given, the names built from the host path,
// the engine thread's result and error text, and the device context of the engine run.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

constexpr size_t kHostNameSize = 64;
constexpr size_t kEngineErrorTextSize = 128;

// Caption of every box the shell shows.
constexpr char kBoxCaption[] = "Brindlecast-ScriptEngine";

extern const char* hostPath;       // as passed to root (UTF-8 host path); not copied
extern const char* commandLine;    // as passed to root (engine text); not copied
extern uintptr_t libraryModule;    // the library's own module, stored at load
extern char mainArchiveName[kHostNameSize];  // host file name with the extension "a"
extern char mainClassName[kHostNameSize];    // host file name with the extension "app"
extern int32_t exitCode;                     // runEngine's result, returned by root
extern char engineErrorText[kEngineErrorTextSize];  // start failure text, shown by the final box
// The window the engine run draws into: the main window while a run is going on, else 0.
extern WindowId engineDc;

// The file-name part of hostPath with its extension replaced by ext (no dot), as engine
// text, cut so that it fits kHostNameSize bytes with the terminator.
void hostFileNameWithExtension(const char* path, const char* ext, char* out);

// The WinMain-like body: single-instance test, processor test, window class, main archive
// name, debug settings, main window, engine thread, message loop. Returns the exit code.
int appMain(uintptr_t instance, const char* hostPath, const char* commandLine);

// The engine thread's body and the engine runs it carries out.
void engineThread(WindowId mainWindow);
int runEngine(WindowId mainWindow);

// The start mode of the command line: its first byte and what follows it.
uint32_t parseHex(const char* text);
void applyStartMode(const char* commandLine, int32_t* startPosition, int32_t* startArgument);

// The final boxes text: "エラー:%X/" with the result and its four bytes as characters, up to
// the first zero byte. Writes engine text into out (kEngineErrorTextSize bytes).
void formatResultText(int32_t result, char* out);
