// The main-window services the sys statement reaches.
#include "shell/main_window.h"
#include "vm/sys_command.h"

int32_t sysWindowActive() { return windowActive.load(); }
void sysSetFullScreen() { setFullScreen(); }
void sysSetWindowed() { setWindowed(); }
