/*
 * Shared process state: end flag, log destination, instance, main window.
 */
#include "shell_exports.h"

std::atomic<int32_t> fEnd{0};
std::atomic<intptr_t> funcDebugger{0};
uintptr_t hInstApp = 0;
uint32_t hWndMain = 0;
