/*
 * Sets up and tears down render2d's state for a run: the sine table, the cell table and draw
 * queue, the work area and the cell data.
 */
#include "render2d/run_parts.h"

#include "render2d/cell_queue.h"
#include "render2d/cells.h"
#include "render2d/work_area.h"

void clearCells() {
  clearCellTable();
  initCellQueue();
}

int initRenderTables(WindowId) {
  makeSinTable();
  clearCells();
  return 0;
}

int initWorkAreaRun(WindowId) { return initWorkArea(); }
void freeWorkAreaRun(WindowId) { freeWorkArea(); }

int initCellsRun(WindowId) {
  freeAllCells();
  return 0;
}
void freeCellsRun(WindowId) { freeAllCells(); }
