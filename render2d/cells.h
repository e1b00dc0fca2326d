// The table of 192 cells. A cell holds one block of the low arena, owned by the cell, whose
// meaning its slot type gives: an image (Grp), a texture record, a page-effect record, a font
// text record, a number-glyph reference or a data block. Scripts name cells by number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/key.h"
#include "grp.h"

constexpr int kCellCount = 192;

enum CellSlotType : int32_t {
  cellEmpty = 0,
  cellImage = 1,     // a Grp
  cellTexture = 2,   // a texture record of the 3D renderer
  cellEffectRecord = 3,    // EffectRecord
  cellFontText = 4,  // FontTextRecord
  cellNumberRef = 5,       // CellRef
  cellData = 6,      // DataCell
};

// One slot: its type and the arena address of its block (0 when empty).
struct Cell {
  int32_t slotType;
  uint32_t data;
};
static_assert(sizeof(Cell) == 8);

struct CellTable {
  Cell cell[kCellCount];
};
extern CellTable cellTable;

// The eight parameters of a page effect; word 0 is the effect key.
struct EffectRecord {
  int32_t word[8];
};
static_assert(sizeof(EffectRecord) == 32);

// A reference to the digit glyphs of another cell, kept by that cell's number so that it
// can never point at a block that was freed or replaced.
struct CellRef {
  int32_t cell;
  int16_t base;     // base glyph index
  int8_t spacing;
  uint8_t digits;   // digit count
};
static_assert(sizeof(CellRef) == 8);

// A data block: size, a value word, then size + 1 bytes.
struct DataCellHeader {
  int32_t size;
  int32_t value;
};
static_assert(sizeof(DataCellHeader) == 8);

// A font text record: text length (negative: up to the NUL), a word, the font size, two
// words, then the Shift-JIS text.
struct FontTextRecord {
  int32_t length;
  int32_t unused4;
  int32_t size;
  int32_t unused12[2];
};
static_assert(sizeof(FontTextRecord) == 20);

inline bool validCell(int32_t n) { return n >= 0 && n < kCellCount; }
// The cell's block (null when empty) and its size in bytes.
uint8_t* cellBlock(int32_t n);
uint32_t cellBlockSize(int32_t n);

// ---- Internal operations (n must be a valid cell number unless said otherwise) ----------
// Releases the cell's block and empties the slot.
int freeCell(Cell* cell);
void freeAllCells();
// Zeroes the whole cell table (before any block exists: nothing is freed).
void clearCellTable();
// freeCell when n is a cell number and the slot holds data.
void freeCellChecked(int32_t n);
// Loads the resource name as the image of cell n (the image class's pack mode). -2 bad cell
// number; -1 nothing loaded or not a valid image (logged; the cell stays empty); 0 success.
int loadCellImage(int32_t n, const char* name);
// A new w x h 32-bit image (pixels not cleared). -1 when it cannot be had (cell left empty).
int newCellImage(int32_t n, int32_t w, int32_t h);
// A new image of the w x h rectangle at (x, y) of page's window; the rectangle is clipped to
// the page with its margins and the image gets the clipped size. -1 when nothing is left or
// no memory (cell left empty).
int newCellFromPage(int32_t n, int32_t page, int32_t x, int32_t y, int32_t w, int32_t h);
int getFromDibWork32(int32_t n, int32_t w, int32_t h, int32_t page, int32_t x, int32_t y, int32_t dx, int32_t dy);
int newEffectCell(int32_t n, const int32_t a[8]);
int newRefCell(int32_t n, int32_t m, int32_t base, int32_t spacing, int32_t digits);
// A zero-filled data block of size + 1 bytes. -1 when size is negative or too large.
int newDataCell(int32_t n, int32_t size, int32_t value);
// n := a byte copy of m. Nothing when n == m or m is empty; -1 no memory (n left empty);
// -2 m holds a texture record, which cannot be shared (nothing changes).
int copyCell(int32_t n, int32_t m);
// Frees n, moves m into n and empties m (n == m leaves the cell empty).
void moveCell(int32_t n, int32_t m);
void swapCells(int32_t n, int32_t m);

// Keys of getCellInfo.
enum CellInfoKey : uint32_t {
  CellInfoKeyWidth = key("WIDTH"),
  CellInfoKeyCount = key("COUNT"),
  CellInfoKeyHeight = key("HEIGHT"),
  CellInfoKeyXOffs = key("XOFFS"),
  CellInfoKeyYOffs = key("YOFFS"),
  CellInfoKeyGType = key("GTYPE"),
  CellInfoKeyBit = key("BIT"),
  CellInfoKeySizeW = key("SIZE/W"),
  CellInfoKeySizeH = key("SIZE/H"),
  CellInfoKeyOpt1 = key("OPT1"),
  CellInfoKeyOpt2 = key("OPT2"),
  CellInfoKeyCType = key("CTYPE"),
  CellInfoKeyDType = key("DTYPE"),
};

// The header field key names, of cell n's image or, with index, of entry *index of its
// table. -1 for an empty cell; 0 for an unknown key. An index on a cell that is no table
// image, or past its entries, gives -1 and sets *badIndex.
int32_t cellInfo(int32_t n, uint32_t key, const int32_t* index, bool* badIndex);

// The image of a cell when it holds one of at least a header's size, else null.
const uint8_t* cellGrp(int32_t n);
