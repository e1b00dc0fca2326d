#include "render2d/cells.h"

// No cell kind is loaded by this build yet, so the table holds nothing to release.
void freeAllCells() {}
void clearCellTable() {}
