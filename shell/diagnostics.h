// BMP snapshots of the shown page, its alpha view or the whole work area.
#pragma once
#include <cstdint>

// Snapshot modes.
enum : int32_t { SnapshotShown = 0, SnapshotAlpha = 1, SnapshotWorkArea = 2 };

// Writes a 24-bit bottom-up BMP of the shown page's window (mode 0 or negative), its alpha
// view (1) or the whole work area (2) to fileName (engine text, relative to the current
// folder). Other modes, a missing work area or a file that cannot be made write nothing.
void saveSnapshot(const char* fileName, int32_t mode);
