// render2d's parts of an engine run, rows of the engine thread's table (shell/engine_run.h):
// the tables a run starts from, the work area and the cells.
#pragma once
#include "platform/window.h"

// Empties the cell table and the draw queue.
void clearCells();
// The sine table is rebuilt and the cell table and the draw queue emptied. Gives 0.
int initRenderTables(WindowId window);
// Makes the work area (initWorkArea's result) / frees it.
int initWorkAreaRun(WindowId window);
void freeWorkAreaRun(WindowId window);
// Every cell's data is freed, when a run starts (gives 0) and when it ends.
int initCellsRun(WindowId window);
void freeCellsRun(WindowId window);
