// The process-wide state of a game: what root was given, the names built from the host path,
// the engine thread's result and error text, and the window the engine run draws into.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/window.h"

constexpr size_t kHostNameSize = 64;
// A file name on the host: 255 bytes at most, and the terminator.
constexpr size_t kHostGameNameSize = 256;
constexpr size_t kEngineErrorTextSize = 128;

// Caption of every box the shell shows.
constexpr char kBoxCaption[] = "Brindlecast-ScriptEngine";

extern const char* hostPath;       // as passed to root (UTF-8 host path); not copied
extern const char* commandLine;    // as passed to root (engine text); not copied
extern uintptr_t libraryModule;    // the library's own module, stored at load
extern char mainArchiveName[kHostNameSize];  // host file name with the extension "a"
extern char mainClassName[kHostNameSize];    // host file name with the extension "app"
// The host path's file name without its extension, byte for byte as the file system spells it
// (mainArchiveName is its Shift-JIS form, cut to the engine's buffer): the engine finds NAME.a
// and NAME.ini in the game folder by this name.
extern char hostGameName[kHostGameNameSize];
extern int32_t exitCode;                     // runEngine's result, returned by root
extern char engineErrorText[kEngineErrorTextSize];  // start failure text, shown by the final box
// The window the engine run draws into: the main window while a run is going on, else 0.
extern WindowId engineDc;
