/*
 * Manages the fixed table of cells, each owning at most one arena block whose meaning its slot
 * type gives. Every creator first empties the target slot with freeCell, builds a block in the
 * arena, and stores the block's arena address with setCell. copyCell duplicates a block byte for
 * byte, while moveCell and swapCells shift ownership between slots without copying. cellBlock and
 * cellBlockSize turn a slot back into a pointer and its arena size, and cellInfo reads Grp header
 * fields from that block or from one entry of a table image.
 */
#include "render2d/cells.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/arena.h"
#include "render2d/grp_validate.h"
#include "render2d/kernels.h"
#include "render2d/work_area.h"
#include "ground/archive.h"
#include "ground/file_util.h"

CellTable cellTable;

namespace {

// No range check: n must already be a valid cell number.
Cell& slot(int32_t n) { return cellTable.cell[n]; }

// Puts a block into an emptied cell.
void setCell(int32_t n, int32_t type, void* block) {
  slot(n).slotType = type;
  // The slot keeps the arena address, not the pointer; cellBlock turns it back with arenaPtr.
  slot(n).data = arenaAddr(block);
}

// A new image block of w x h pixels with the header of a run-time image, or null.
uint8_t* allocImage(int32_t w, int32_t h) {
  if (w < 0 || h < 0) return nullptr;
  // Summed in 64 bits so that a large w x h cannot overflow before the limit check; 100 x 50 gives
  // the header plus 20,000 bytes.
  const uint64_t bytes = kGrpHeaderSize + 4 * uint64_t(w) * uint64_t(h);
  if (bytes > kGrpHeaderSize + kGrpMaxBytes) return nullptr;
  auto* block = static_cast<uint8_t*>(arenaAlloc(size_t(bytes)));
  if (!block) return nullptr;
  Grp g{};
  g.width = w;
  g.height = h;
  g.grpType = grpPlain;
  g.depth = 32;
  // Only the header is written; the pixel bytes after it keep whatever the arena handed out.
  std::memcpy(block, &g, sizeof g);
  return block;
}

}  // namespace

uint8_t* cellBlock(int32_t n) {
  if (!validCell(n)) return nullptr;
  return static_cast<uint8_t*>(arenaPtr(slot(n).data));
}

uint32_t cellBlockSize(int32_t n) {
  const uint8_t* p = cellBlock(n);
  return p ? arenaBlockSize(p) : 0;
}

const uint8_t* cellGrp(int32_t n) {
  const uint8_t* p = cellBlock(n);
  // Null unless the slot is an image whose block is at least a header long, so callers can read
  // every Grp field.
  if (!p || slot(n).slotType != cellImage || arenaBlockSize(p) < kGrpHeaderSize) return nullptr;
  return p;
}

int freeCell(Cell* cell) {
  // A texture record would first be released by the 3D renderer; this build makes none.
  void* block = arenaPtr(cell->data);
  // Without an arena block at that address the slot is only emptied.
  if (block && arenaIsBlock(block)) arenaFree(block);
  cell->slotType = cellEmpty;
  cell->data = 0;
  return 0;
}

void freeAllCells() {
  for (Cell& c : cellTable.cell) freeCell(&c);
}

void clearCellTable() { cellTable = CellTable{}; }

void freeCellChecked(int32_t n) {
  if (validCell(n) && slot(n).data) freeCell(&slot(n));
}

int loadCellImage(int32_t n, const char* name) {
  if (!validCell(n)) return -2;
  // Emptied before loading, so every failure below leaves the cell empty rather than holding its
  // old image.
  freeCell(&slot(n));
  uint8_t* bytes = nullptr;
  const int size = loadFile(packModeField(kPackModeCells), name, &bytes);
  if (size <= 0 || !bytes) {
    // A load that handed back a block but no usable size still frees that block.
    if (bytes) arenaFree(bytes);
    return -1;
  }
  if (checkCellImage(bytes, size_t(size), name) != 0) {
    arenaFree(bytes);
    return -1;
  }
  setCell(n, cellImage, bytes);
  return 0;
}

int newCellImage(int32_t n, int32_t w, int32_t h) {
  freeCell(&slot(n));
  uint8_t* block = allocImage(w, h);
  if (!block) return -1;
  setCell(n, cellImage, block);
  return 0;
}

int getFromDibWork32(int32_t n, int32_t w, int32_t h, int32_t page, int32_t x, int32_t y, int32_t dx, int32_t dy) {
  freeCell(&slot(n));
  if (!validPage(page) || !workBits) return -1;
  // Offsets are summed in 64 bits; the next check rejects a sum that does not fit in int32, such
  // as x = 2,147,483,647 with dx = 1.
  PageRect r{int32_t(int64_t(x) + dx), int32_t(int64_t(y) + dy), 0, 0, w, h};
  if (int64_t(x) + dx != r.x || int64_t(y) + dy != r.y || !clipPageRect(r, -1, -1)) return -1;
  // clipPageRect may shrink r, and the image then takes the clipped r.w x r.h.
  uint8_t* block = allocImage(r.w, r.h);
  if (!block) return -1;
  imageKernels.grabPageRect(pagePixel(workPageWindow(page), r.x, r.y), block);
  setCell(n, cellImage, block);
  return 0;
}

int newCellFromPage(int32_t n, int32_t page, int32_t x, int32_t y, int32_t w, int32_t h) {
  return getFromDibWork32(n, w, h, page, x, y, 0, 0);
}

int newEffectCell(int32_t n, const int32_t a[8]) {
  freeCell(&slot(n));
  auto* block = static_cast<EffectRecord*>(arenaAlloc(sizeof(EffectRecord)));
  if (!block) return -1;
  std::memcpy(block->word, a, sizeof block->word);
  setCell(n, cellEffectRecord, block);
  return 0;
}

int newRefCell(int32_t n, int32_t m, int32_t base, int32_t spacing, int32_t digits) {
  freeCell(&slot(n));
  auto* block = static_cast<CellRef*>(arenaAlloc(sizeof(CellRef)));
  if (!block) return -1;
  *block = CellRef{m, int16_t(base), int8_t(spacing), uint8_t(digits)};
  setCell(n, cellNumberRef, block);
  return 0;
}

int newDataCell(int32_t n, int32_t size, int32_t value) {
  freeCell(&slot(n));
  // The +1 leaves room for the byte past size: size 10 needs 8 + 10 + 1 = 19 bytes, checked in 64
  // bits so a size near the int32 maximum cannot wrap.
  if (size < 0 || uint64_t(size) + sizeof(DataCellHeader) + 1 > kGrpMaxBytes) return -1;
  auto* block = static_cast<uint8_t*>(arenaAlloc(sizeof(DataCellHeader) + size_t(size) + 1));
  if (!block) return -1;
  const DataCellHeader header{size, value};
  std::memcpy(block, &header, sizeof header);
  setCell(n, cellData, block);
  return 0;
}

int copyCell(int32_t n, int32_t m) {
  // Copying a cell onto itself or from an empty cell returns 0 and leaves n as it was.
  if (n == m || !slot(m).data) return 0;
  if (slot(m).slotType == cellTexture) return -2;
  const uint8_t* from = cellBlock(m);
  // Size, pointer and type are read before n is freed; since n differs from m here, from stays
  // valid through the free.
  const uint32_t size = arenaBlockSize(from);
  const int32_t type = slot(m).slotType;
  freeCell(&slot(n));
  auto* block = static_cast<uint8_t*>(arenaAlloc(size));
  if (!block) return -1;
  std::memcpy(block, from, size);
  setCell(n, type, block);
  return 0;
}

void moveCell(int32_t n, int32_t m) {
  freeCell(&slot(n));
  // The block passes to n without copying, and clearing m leaves it owned by a single slot. With n
  // == m the freed slot is copied onto itself and then cleared.
  slot(n) = slot(m);
  slot(m) = Cell{};
}

void swapCells(int32_t n, int32_t m) { std::swap(slot(n), slot(m)); }

int32_t cellInfo(int32_t n, uint32_t key, const int32_t* index, bool* badIndex) {
  *badIndex = false;
  const uint8_t* block = cellBlock(n);
  if (!block) return -1;
  const uint32_t size = cellBlockSize(n);
  // The header as far as the block holds one (records smaller than a header read as zeros).
  uint8_t header[kGrpHeaderSize] = {};
  std::memcpy(header, block, std::min<size_t>(size, kGrpHeaderSize));
  switch (key) {
    case CellInfoKeyCType:
      // CTYPE and DTYPE are answered before the index is looked at, so any index is ignored for
      // them.
      return slot(n).slotType;
    case CellInfoKeyDType:
      // DTYPE is the block's first word, whatever the slot type.
      return int32_t(readU32(header));
    default:
      break;
  }
  if (index) {
    const Grp g = grpAt(header);
    // In a table image the width field is the entry count.
    const uint64_t count = uint32_t(g.width);
    // Rejected when the cell is not a table image, the index lies outside 0..count-1, or the block
    // is too short for count four-byte words after the header.
    if (slot(n).slotType != cellImage || !grpIsTable(g.grpType) || *index < 0 || uint64_t(*index) >= count ||
        kGrpHeaderSize + 4 * count > size) {
      *badIndex = true;
      return -1;
    }
    const uint64_t at = grpEntryPos(block, uint32_t(count), uint32_t(*index));
    std::memset(header, 0, sizeof header);
    // The entry's header replaces the table's, zero-filled past the block end, so the switch below
    // reports that entry's fields.
    if (at < size) std::memcpy(header, block + at, size_t(std::min<uint64_t>(size - at, kGrpHeaderSize)));
  }
  const Grp g = grpAt(header);
  switch (key) {
    case CellInfoKeyWidth:
    // WIDTH and COUNT both give the width field.
    case CellInfoKeyCount:
      return g.width;
    case CellInfoKeyHeight:
      return g.height;
    case CellInfoKeyXOffs:
      return g.dx;
    case CellInfoKeyYOffs:
      return g.dy;
    case CellInfoKeyGType:
      return g.grpType;
    case CellInfoKeyBit:
      return g.depth;
    case CellInfoKeySizeW:
      return g.param20;
    case CellInfoKeySizeH:
      return g.param24;
    case CellInfoKeyOpt1:
      return g.param28;
    case CellInfoKeyOpt2:
      return g.param30;
    default:
      return 0;
  }
}
