#include "shell_exports.h"

// Start-up is built in the shell's entry code; until then the engine refuses every game.
int root(uintptr_t, uintptr_t, const char*, const char*, uintptr_t, HostCallback callback) {
  funcDebugger.store(reinterpret_cast<intptr_t>(callback));
  return 0x696E6953;  // "Sini": the script engine could not start
}

uintptr_t setCursor(uintptr_t cursor) { return cursor; }
