// The script file commands' engine-run state: the open files and searches scripts hold.
#pragma once
#include "platform/window.h"

// Closes every file and search that scripts left open; at the end of each engine run.
void freeFileRun(WindowId window);
