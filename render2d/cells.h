// The table of 192 cells.
#pragma once

// Releases every cell's data and empties its slot.
void freeAllCells();
// Zeroes the whole cell table (once per engine thread, before the first run).
void clearCellTable();
