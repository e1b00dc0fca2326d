// The shell's entry and engine thread: appMain, the engine runs, the start mode and the final
// boxes. The process-wide words they fill are in ground/process_state.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ground/process_state.h"
#include "platform/window.h"

// The file-name part of hostPath with its extension replaced by ext (no dot), as engine
// text, cut so that it fits kHostNameSize bytes with the terminator.
void hostFileNameWithExtension(const char* path, const char* ext, char* out);
// The file-name part of hostPath without its extension, bytes unchanged, into out
// (kHostGameNameSize bytes; a longer name, which no file system holds, is cut).
void hostGameNameOf(const char* path, char* out);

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
