// The rotate built-in: the wrapping texture walk, the raster wave with a table held by a data
// cell, and the affine mappings. Page numbers and the wave cell are checked before any pixel
// is touched.
#include <cstring>
#include <initializer_list>

#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "ground/log.h"
#include "render2d/cells.h"
#include "render2d/page_rotate.h"
#include "render2d/wave_table.h"
#include "render2d/work_area.h"

namespace {

constexpr const char* kErrRotateType = "err:\xC0\xB2\xCC\xDF:rotate$%X";  // "err:ﾀｲﾌﾟ:rotate$%X"
constexpr const char* kErrRotatePage = "err:rotate(%d";
constexpr const char* kErrRotateWave = "err:rotate:wave(%d";

constexpr int kRotateArgs = 12;

// The wave table of data cell n copied out: its payload must hold the 600 row and 800 column
// offsets.
bool waveTableOf(int32_t n, int32_t table[kWaveRows + kWaveColumns]) {
  if (!validCell(n) || cellTable.cell[n].slotType != cellData || !cellBlock(n)) return false;
  const uint32_t blockSize = cellBlockSize(n);
  if (blockSize < sizeof(DataCellHeader) + kWaveTableBytes) return false;
  DataCellHeader header;
  std::memcpy(&header, cellBlock(n), sizeof header);
  if (header.size < kWaveTableBytes) return false;
  std::memcpy(table, cellBlock(n) + sizeof header, kWaveTableBytes);
  return true;
}

}  // namespace

int rotate(ScriptObject* vm) {
  int32_t type = 0;
  int32_t a[kRotateArgs] = {};
  int count = 0;
  if (argInt(vm, &type) != 0) return -1;
  while (argFollows(vm)) {
    if (count < kRotateArgs) {
      if (argInt(vm, &a[count]) != 0) return -1;
      ++count;
    } else if (argSkip(vm) != 0) {
      return -1;
    }
  }
  endR(vm);
  const int32_t family = type & 0xF0;
  switch (family) {
    case rotateWalk: {
      const int32_t dest = count >= 8 ? a[6] : 2, src = count >= 8 ? a[7] : 0;
      setNoResult(vm);
      int32_t bad = 0;
      if (!usablePages({dest, src}, &bad)) return fail(vm, kErrRotatePage, bad);
      rotateWalkPage(type, dest, src, a[0], a[1], a[2], a[3], a[4], a[5]);
      return 0;
    }
    case rotateWave: {
      int32_t bad = 0;
      if (!usablePages({a[1], a[2]}, &bad)) return fail(vm, kErrRotatePage, bad);
      static int32_t table[kWaveRows + kWaveColumns];
      if (!waveTableOf(a[0], table) || !waveTableFits(table, table + kWaveRows)) return fail(vm, kErrRotateWave, a[0]);
      rotateWavePage(a[1], a[2], table, table + kWaveRows, (type & 0xFF) == kRotateWaveTinted, uint32_t(a[3]));
      return 0;
    }
    case rotateAffine:
    case rotateAffineKeyed: {
      setNoResult(vm);
      int32_t bad = 0;
      if (!usablePages({a[0], a[5]}, &bad)) return fail(vm, kErrRotatePage, bad);
      int32_t uv[kAffineParams] = {a[6], a[7], a[8], a[9], a[10], a[11]};
      if (family == rotateAffine && count <= 9) {
        // Uniform scaling: only dudx given.
        uv[affDvdx] = uv[affDudy] = 0;
        uv[affDvdy] = uv[affDudx];
      }
      rotateAffinePage(a[0], a[1], a[2], a[3], a[4], a[5], uv, family == rotateAffineKeyed);
      return 0;
    }
    default:
      return fail(vm, kErrRotateType, type);
  }
}
