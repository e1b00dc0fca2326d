// The cell group's built-ins (cellCtrl and its sub-commands, cellRef, getCellInfo,
// cellFadeColor, cellEffect, cellFromPage, cellFree, cellLoad), drawCell and drawGrpToPlane.
#include <algorithm>
#include <cstring>

#include "include/key.h"
#include "vm/args.h"
#include "platform/arena.h"
#include "render2d/cells.h"
#include "render2d/draw_grp.h"
#include "render2d/grp_walk.h"
#include "render2d/page_effect.h"
#include "vm/builtin_bodies.h"
#include "render2d/work_area.h"
#include "ground/log.h"
#include "vm/values.h"

namespace {

// cellCtrl keys.
enum CellCtrlKey : uint32_t {
  CellKeyCopy = key("COPY"),
  CellKeyMove = key("MOVE"),
  CellKeyXchg = key("XCHG"),
  CellKeyPeek = key("PEEK"),
  CellKeyPoke = key("POKE"),
  CellKeyTone = key("TONE"),
  CellKeyMono = key("MONO"),
  CellKeyNega = key("NEGA"),
  CellKeyXMono = key("XMONO"),
  CellKeyAlpha = key("ALPHA"),
  CellKeyAdd = key("ADD"),
  CellKeySub = key("SUB"),
  CellKeyFill = key("FILL"),
  CellKeyMulti = key("MULTI"),
  CellKeyCreate = key("CREATE"),
};


constexpr const char* kErrCellCtrl = "err:cellCtrl[%s]";
constexpr const char* kErrCellCtrlN = "err:cellCtrl:n(%d";
constexpr const char* kErrCellCtrlM = "err:cellCtrl:m(%d";
constexpr const char* kErrCopyTexture = "err:copy:texture(%d";
constexpr const char* kErrPeekN = "err:peek:n(%d";
constexpr const char* kErrPokeN = "err:poke:n(%d";
constexpr const char* kErrPeekB = "err:peek:b(%d";
constexpr const char* kErrPokeB = "err:poke:b(%d";
constexpr const char* kErrPeekT = "err:peek:t(%d";
constexpr const char* kErrPokeT = "err:poke:t(%d";
constexpr const char* kErrPeekXy = "err:peek:xy(%d";
constexpr const char* kErrPokeXy = "err:poke:xy(%d";
constexpr const char* kErrPeekPage = "err:peek:page(%d";
constexpr const char* kErrPokePage = "err:poke:page(%d";
constexpr const char* kErrToneCurve = "err:tone:curve(%d";
constexpr const char* kErrChip = "err:chip(%d";
constexpr const char* kErrAlpha = "err:alpha(%d";
constexpr const char* kErrRect = "err:cellRect(%d";
constexpr const char* kErrCellRef = "err:cellRef(%d";
constexpr const char* kErrGetCellInfo = "err:getCellInfo(%d";
constexpr const char* kErrGetCellInfoIndex = "err:getCellInfo:idx(%d";
constexpr const char* kErrFadeColor = "err:\xC0\xB2\xCC\xDF""cellFadeColor(%d"; // "err:ﾀｲﾌﾟcellFadeColor(%d"
constexpr const char* kErrCellEffect = "err:cellEffect(%d";
constexpr const char* kErrCellFromPage = "err:cellFromPage(%d";
constexpr const char* kErrCellFromPagePage = "err:cellFromPage:page(%d";
constexpr const char* kErrCellLoad = "err:cellLoad[%s]";
constexpr const char* kErrCellLoadCode = "re:%d";
constexpr const char* kErrDrawCell = "err:drawCell(%d";
constexpr const char* kErrDrawCellPage = "err:drawCell:page(%d";
constexpr const char* kErrDrawCellLater = "drawCell:type(%d) is not drawn by this build";
constexpr const char* kErrDrawGrpToPlaneSrc = "err:\xC0\xB2\xCC\xDF""drawGrpToPlane/src(%d"; // "err:ﾀｲﾌﾟdrawGrpToPlane/src(%d"
constexpr const char* kErrDrawGrpToPlaneDest = "err:\xC0\xB2\xCC\xDF""drawGrpToPlane/dest(%d"; // "err:ﾀｲﾌﾟdrawGrpToPlane/dest(%d"
constexpr const char* kErrCellFromPageArgs[5] = {"err:page", "err:x", "err:y", "err:width", "err:height"};

constexpr int kPageBit = 0x8000;

// A plain 32-bit image held by cell n (header and all its pixels inside the block), or null.
uint8_t* plain32(int32_t n) {
  const uint8_t* p = cellGrp(n);
  if (!p) return nullptr;
  const Grp g = grpAt(p);
  if (g.grpType != grpPlain || g.depth != 32 || g.width < 0 || g.height < 0) return nullptr;
  if (kGrpHeaderSize + 4 * uint64_t(g.width) * uint64_t(g.height) > cellBlockSize(n)) return nullptr;
  return cellBlock(n);
}

// ---- peek and poke ----------------------------------------------------------------------

// The pixel (x, y) of a page window or of cell n, as a byte address and a size (1 or 4).
// 0, or -1 after logging the fault with the error texts of the sub-command.
struct PixelAt {
  uint8_t* p;
  int bytes;
};

int pixelAddress(ScriptObject* vm, int32_t n, int32_t x, int32_t y, bool poke, PixelAt* at) {
  if (n & kPageBit) {
    const int32_t page = n & 3;
    if (!validPage(page) || !workBits) return fail(vm, poke ? kErrPokePage : kErrPeekPage, page);
    if (x < 0 || y < 0 || x >= kPageWidth || y >= kPageHeight) return fail(vm, poke ? kErrPokeXy : kErrPeekXy, n);
    *at = {reinterpret_cast<uint8_t*>(pagePixel(workPageWindow(page), x, y)), 4};
    return 0;
  }
  const uint8_t* image = cellGrp(n);
  if (!validCell(n) || !cellBlock(n)) return fail(vm, poke ? kErrPokeN : kErrPeekN, n);
  if (!image) return fail(vm, poke ? kErrPokeT : kErrPeekT, n);
  const Grp g = grpAt(image);
  uint64_t base;
  int bytes;
  if (g.grpType == grpPlain) {
    if (g.depth != 32 && g.depth != 8) return fail(vm, poke ? kErrPokeB : kErrPeekB, n);
    base = kGrpHeaderSize;
    bytes = g.depth == 32 ? 4 : 1;
  } else if (g.grpType == grpPalImage) {
    base = kPalImageIndices;
    bytes = 1;
  } else {
    return fail(vm, poke ? kErrPokeT : kErrPeekT, n);
  }
  const uint64_t at64 = base + (uint64_t(y) * uint32_t(g.width) + uint64_t(x)) * bytes;
  if (x < 0 || y < 0 || x >= g.width || y >= g.height || at64 + bytes > cellBlockSize(n))
    return fail(vm, poke ? kErrPokeXy : kErrPeekXy, n);
  *at = {cellBlock(n) + at64, bytes};
  return 0;
}

// ---- Rectangles of a plain 32-bit image ---------------------------------------------------

template <class Fn>
void eachRectByte(uint8_t* image, int32_t x, int32_t y, int32_t w, int32_t h, Fn fn) {
  const Grp g = grpAt(image);
  if (x < 0) x = 0, y = 0, w = g.width, h = g.height;
  // Clip to the image, in 64 bits.
  int64_t x0 = x, y0 = std::max(y, 0), x1 = int64_t(x) + w, y1 = int64_t(y) + h;
  x1 = std::min<int64_t>(x1, g.width);
  y1 = std::min<int64_t>(y1, g.height);
  for (int64_t row = y0; row < y1; ++row) {
    uint8_t* p = image + kGrpHeaderSize + (row * g.width + x0) * 4;
    for (int64_t i = 0; i < (x1 - x0) * 4; ++i) p[i] = fn(p[i], int(i & 3));
  }
}

uint8_t colourByte(uint32_t colour, int i) { return uint8_t(colour >> (8 * i)); }

int rectCommand(ScriptObject* vm, uint32_t key, int32_t n) {
  int32_t a[5];
  if (readInts(vm, a, 5) != 0) return -1;
  endR(vm);
  uint8_t* image = plain32(n);
  if (!image) return fail(vm, kErrRect, n);
  const uint32_t c = uint32_t(a[4]);
  switch (key) {
    case CellKeyAdd:
      eachRectByte(image, a[0], a[1], a[2], a[3],
                   [c](uint8_t b, int i) { return uint8_t(std::min(255, b + colourByte(c, i))); });
      break;
    case CellKeySub:
      eachRectByte(image, a[0], a[1], a[2], a[3],
                   [c](uint8_t b, int i) { return uint8_t(std::max(0, b - colourByte(c, i))); });
      break;
    case CellKeyFill:
      eachRectByte(image, a[0], a[1], a[2], a[3], [c](uint8_t, int i) { return colourByte(c, i); });
      break;
    default:  // CellKeyMulti: signed 16-bit product, arithmetic shift by 7, saturated
      eachRectByte(image, a[0], a[1], a[2], a[3], [c](uint8_t b, int i) {
        const int16_t product = int16_t(uint16_t(b * colourByte(c, i)));
        return uint8_t(std::clamp(product >> 7, 0, 255));
      });
      break;
  }
  setIntResult(vm, 0);
  return 0;
}

// ---- alpha ---------------------------------------------------------------------------------

// The alpha a source plane value gives.
uint8_t planeAlpha(uint8_t s, int32_t threshold, int32_t gain) {
  if (gain == 0) return s;
  const int d = std::max(0, int(s) - int(threshold & 0xFF));
  const int16_t product = int16_t(uint16_t(uint32_t(d) * uint32_t(uint16_t(gain))));
  return uint8_t(std::clamp<int>(product, 0, 255));
}

// Sets the alpha of every chip of a depth-32 chip map from the chips of a depth-8 one.
int chipMapAlpha(int32_t n, int32_t m, int32_t threshold, int32_t gain) {
  const Grp a = grpAt(cellBlock(n)), b = grpAt(cellBlock(m));
  const int cs = chipMapChipSize(a);
  if (cs != chipMapChipSize(b) || a.param28 != b.param28 || a.param30 != b.param30 || a.param24 != b.param24 ||
      a.width != b.width || cs < 0 || a.param24 < 0)
    return -20;
  const uint64_t dstRecord = chipRecordBytes(cs, 32), srcRecord = chipRecordBytes(cs, 8);
  const uint64_t dstPos = chipMapChipsPos(a), srcPos = chipMapChipsPos(b);
  const uint64_t chips = uint64_t(a.param24);
  if (dstPos + chips * dstRecord > cellBlockSize(n) || srcPos + chips * srcRecord > cellBlockSize(m)) return -20;
  const uint64_t pixels = uint64_t(cs + 2) * uint64_t(cs + 2);
  for (uint64_t k = 0; k < chips; ++k) {
    uint8_t* d = cellBlock(n) + dstPos + k * dstRecord + 2;
    const uint8_t* s = cellBlock(m) + srcPos + k * srcRecord + 2;
    for (uint64_t i = 0; i < pixels; ++i) d[4 * i + 3] = planeAlpha(s[i], threshold, gain);
  }
  return 0;
}

bool isChipMap(int32_t n, int16_t depth) {
  const uint8_t* p = cellGrp(n);
  if (!p) return false;
  const Grp g = grpAt(p);
  return g.grpType == grpChipMap && g.depth == depth;
}

int alphaCommand(ScriptObject* vm, int32_t n) {
  int32_t m = 0;
  if (argInt(vm, &m) != 0) return -1;
  int32_t opt[3] = {0, 0, 0};  // invert, threshold, gain
  if (readOptionalInts(vm, opt, 3) != 0) return -1;
  endR(vm);
  if (!validCell(m)) return fail(vm, kErrCellCtrlM, m);
  // A texture surface as the target needs the 3D renderer's records, which this build lacks.
  int code = -9;
  if (isChipMap(n, 32) && isChipMap(m, 8)) code = chipMapAlpha(n, m, opt[1], opt[2]);
  if (code != 0) return fail(vm, kErrAlpha, code);
  return 0;
}

// ---- cellCtrl ----------------------------------------------------------------------------

int twoCellCommand(ScriptObject* vm, uint32_t key, int32_t n) {
  int32_t m = 0;
  if (argInt(vm, &m) != 0) return -1;
  endR(vm);
  if (!validCell(m)) return fail(vm, kErrCellCtrlM, m);
  switch (key) {
    case CellKeyCopy:
      if (copyCell(n, m) == -2) return fail(vm, kErrCopyTexture, m);
      return 0;
    case CellKeyMove:
      moveCell(n, m);
      return 0;
    case CellKeyXchg:
      swapCells(n, m);
      return 0;
    default: {  // CellKeyTone
      const uint8_t* curve = cellGrp(m);
      if (!curve || grpAt(curve).grpType != grpToneCurve || cellBlockSize(m) < kGrpHeaderSize + kToneCurveBytes)
        return fail(vm, kErrToneCurve, n);
      // An empty cell has nothing to tone; a block that is no image is refused.
      if (cellBlock(n)) {
        uint8_t* image = const_cast<uint8_t*>(cellGrp(n));
        if (!image) return fail(vm, kErrToneCurve, n);
        toneGrp(image, curve);
      }
      setNoResult(vm);
      return 0;
    }
  }
}

}  // namespace

int cellCtrl(ScriptObject* vm) {
  int32_t key = 0, n = 0;
  if (argInt(vm, &key) != 0 || argInt(vm, &n) != 0) return -1;
  const uint32_t k = uint32_t(key);
  switch (k) {
    case CellKeyPeek:
    case CellKeyPoke: {
      const bool poke = k == CellKeyPoke;
      int32_t a[3] = {0, 0, 0};
      if (readInts(vm, a, poke ? 3 : 2) != 0) return -1;
      endR(vm);
      PixelAt at{};
      if (pixelAddress(vm, n, a[0], a[1], poke, &at) != 0) return -1;
      if (poke) {
        if (at.bytes == 4) std::memcpy(at.p, &a[2], 4);
        else *at.p = uint8_t(a[2]);
        setNoResult(vm);
      } else {
        int32_t v = at.bytes == 4 ? int32_t(readU32(at.p)) : *at.p;
        setIntResult(vm, v);
      }
      return 0;
    }
    case CellKeyCopy:
    case CellKeyMove:
    case CellKeyXchg:
    case CellKeyTone:
    case CellKeyMono:
    case CellKeyNega:
    case CellKeyXMono:
    case CellKeyAlpha:
    case CellKeyAdd:
    case CellKeySub:
    case CellKeyFill:
    case CellKeyMulti:
    case CellKeyCreate:
      break;
    default:
      // An unknown key is answered whatever the cell number.
      if (skipRest(vm) != 0) return -1;
      endR(vm);
      unknownKey(vm, kErrCellCtrl, k);
      setIntResult(vm, -1);
      return 0;
  }
  if (!validCell(n)) {
    if (skipRest(vm) != 0) return -1;
    endR(vm);
    return fail(vm, kErrCellCtrlN, n);
  }
  switch (k) {
    case CellKeyCopy:
    case CellKeyMove:
    case CellKeyXchg:
    case CellKeyTone:
      return twoCellCommand(vm, k, n);
    case CellKeyMono:
    case CellKeyNega:
    case CellKeyXMono: {
      endR(vm);
      // An empty cell has nothing to filter; a block that is no image is refused.
      if (cellBlock(n)) {
        uint8_t* image = const_cast<uint8_t*>(cellGrp(n));
        if (!image) return fail(vm, kErrChip, n);
        filterGrpChips(image, k == CellKeyMono ? 1 : k == CellKeyNega ? 2 : 3);
      }
      setNoResult(vm);
      return 0;
    }
    case CellKeyAlpha:
      return alphaCommand(vm, n);
    case CellKeyAdd:
    case CellKeySub:
    case CellKeyFill:
    case CellKeyMulti:
      return rectCommand(vm, k, n);
    case CellKeyCreate: {
      int32_t a[3];
      if (readInts(vm, a, 3) != 0) return -1;
      endR(vm);
      if (a[0] <= 0 || a[1] <= 0 || newCellImage(n, a[0], a[1]) != 0) {
        setIntResult(vm, -1);
        return 0;
      }
      const Grp g = grpAt(cellBlock(n));
      auto* px = cellBlock(n) + kGrpHeaderSize;
      const uint64_t count = uint64_t(g.width) * uint64_t(g.height);
      for (uint64_t i = 0; i < count; ++i) std::memcpy(px + 4 * i, &a[2], 4);
      setIntResult(vm, 0);
      return 0;
    }
    default:
      return -1;  // not reached: unknown keys are answered above
  }
}

int cellRef(ScriptObject* vm) {
  int32_t a[5] = {0, 0, 0, 0, 0};  // n, m, base, spacing, digits
  if (readInts(vm, a, 3) != 0 || readOptionalInts(vm, a + 3, 2) != 0) return -1;
  endR(vm);
  if (!validCell(a[0])) return fail(vm, kErrCellRef, a[0]);
  if (!validCell(a[1])) return fail(vm, kErrCellRef, a[1]);
  setIntResult(vm, newRefCell(a[0], a[1], a[2], a[3], a[4]));
  return 0;
}

int getCellInfo(ScriptObject* vm) {
  int32_t n = 0, key = 0, index = 0;
  int read = 0;
  if (argInt(vm, &n) != 0 || argInt(vm, &key) != 0 || readOptionalInts(vm, &index, 1, &read) != 0) return -1;
  endC(vm);
  if (!validCell(n)) return fail(vm, kErrGetCellInfo, n);
  bool badIndex = false;
  const int32_t v = cellInfo(n, uint32_t(key), read > 0 ? &index : nullptr, &badIndex);
  if (badIndex) logOut(kErrGetCellInfoIndex, vm, index);
  setIntResult(vm, v);
  return 0;
}

int cellFadeColor(ScriptObject* vm) {
  int32_t a[3];  // n, colour, level
  if (readInts(vm, a, 3) != 0) return -1;
  endR(vm);
  // Only a whole 32-bit image: an 8-bit plane holds a quarter of the bytes the map would write.
  uint8_t* image = plain32(a[0]);
  if (!image) return fail(vm, kErrFadeColor, a[0]);
  int32_t table[3][256];
  for (int c = 0; c < 3; ++c) {
    const int64_t target = (uint32_t(a[1]) >> (8 * c)) & 0xFF;
    for (int i = 0; i < 256; ++i) table[c][i] = int32_t(i + int64_t(a[2]) * (target - i) / 255);
  }
  const Grp g = grpAt(image);
  const uint64_t count = uint64_t(g.width) * uint64_t(g.height);
  uint8_t* px = image + kGrpHeaderSize;
  for (uint64_t i = 0; i < count; ++i, px += 4) {
    const uint32_t v = uint32_t(table[0][px[0]]) | uint32_t(table[1][px[1]]) << 8 | uint32_t(table[2][px[2]]) << 16;
    std::memcpy(px, &v, 4);
  }
  setNoResult(vm);
  return 0;
}

int cellEffect(ScriptObject* vm) {
  int32_t n = 0;
  int32_t a[8] = {};
  if (argInt(vm, &n) != 0 || argInt(vm, &a[0]) != 0 || readOptionalInts(vm, a + 1, 7) != 0) return -1;
  endR(vm);
  if (!validCell(n)) return fail(vm, kErrCellEffect, n);
  setIntResult(vm, newEffectCell(n, a));
  return 0;
}

int cellFromPage(ScriptObject* vm) {
  int32_t a[6] = {};  // n, page, x, y, w, h
  if (argInt(vm, &a[0]) != 0) return -1;
  for (int i = 1; i < 6; ++i) {
    if (!argFollows(vm)) {
      // The list ended early: name the first missing argument and stop.
      endR(vm);
      logOut(kErrCellFromPageArgs[i - 1], vm, 0);
      return -1;
    }
    if (argInt(vm, &a[i]) != 0) return -1;
  }
  endR(vm);
  if (!validCell(a[0])) return fail(vm, kErrCellFromPage, a[0]);
  if (!validPage(a[1])) return fail(vm, kErrCellFromPagePage, a[1]);
  if (newCellFromPage(a[0], a[1], a[2], a[3], a[4], a[5]) != 0) return fail(vm, kErrCellFromPage, a[0]);
  return 0;
}

int cellFree(ScriptObject* vm) {
  int32_t n = 0, m = 0;
  int read = 0;
  if (argInt(vm, &n) != 0 || readOptionalInts(vm, &m, 1, &read) != 0) return -1;
  endR(vm);
  if (read == 0) m = n;
  for (int64_t i = std::max(n, 0); i <= std::min(m, kCellCount - 1); ++i) freeCellChecked(int32_t(i));
  return 0;
}

int cellLoad(ScriptObject* vm) {
  int32_t n = 0;
  char name[kArgTextSize];
  if (argInt(vm, &n) != 0 || argText(vm, name) != 0) return -1;
  endR(vm);
  const int code = loadCellImage(n, name);
  if (code != 0) {
    logOut(kErrCellLoad, vm, intptr_t(name));
    logOut(kErrCellLoadCode, vm, code);
  }
  setIntResult(vm, code);
  return 0;
}

int drawCell(ScriptObject* vm) {
  int32_t a[6] = {};  // page, n, x, y, opt, colour
  if (readInts(vm, a, 2) != 0 || readOptionalInts(vm, a + 2, 4) != 0) return -1;
  endR(vm);
  const int32_t page = a[0], n = a[1];
  if (!validCell(n)) return fail(vm, kErrDrawCell, n);
  const int32_t type = cellTable.cell[n].slotType;
  if (!cellBlock(n) || type == cellEmpty || type == cellTexture || type == cellData) return -1;
  if (!validPage(page) || !workBits) return fail(vm, kErrDrawCellPage, page);
  uint32_t* window = workPageWindow(page);
  switch (type) {
    case cellImage:
      if (cellGrp(n)) drawGrpOnPage(window, cellBlock(n), a[2], a[3], DrawOption(a[4]), BlendColor(a[5]));
      break;
    case cellNumberRef: {
      // The digits are the referenced cell's image, looked up now; a reference to a cell
      // without an image draws nothing. The number drawn is the option argument.
      CellRef ref{-1, 0, 0, 0};
      if (cellBlockSize(n) >= sizeof ref) std::memcpy(&ref, cellBlock(n), sizeof ref);
      if (validCell(ref.cell) && cellGrp(ref.cell))
        drawNumberOnPage(window, cellBlock(ref.cell), a[4], a[2], a[3], ref.base, ref.spacing, BlendColor(a[5]),
                         ref.digits);
      break;
    }
    case cellEffectRecord: {
      // A copy: the effect may replace cells (getFromDibWork32), this one included.
      EffectRecord record{};
      if (cellBlockSize(n) >= sizeof record) {
        std::memcpy(&record, cellBlock(n), sizeof record);
        applyPageEffect(record, a[2], a[3], page, uint32_t(a[4]), uint32_t(a[5]));
      }
      break;
    }
    default:  // font text records
      logOut(kErrDrawCellLater, vm, type);
      break;
  }
  setIntResult(vm, 0);
  return 0;
}

// Draws the sprites of cell src's image into the pixels of cell dest's plain 32-bit image.
// The destination must be a plain image of 4-byte pixels that its block holds whole: the
// sprite kernels write 4-byte pixels, so any other plain image would be written past its end.
int drawGrpToPlane(ScriptObject* vm) {
  int32_t a[5] = {};  // dest, src, x, y, option
  if (readInts(vm, a, 2) != 0 || readOptionalInts(vm, &a[2], 3) != 0) return -1;
  if (argFollows(vm) && argSkip(vm) != 0) return -1;  // the sixth argument is not used
  endR(vm);
  const int32_t dest = a[0], src = a[1];
  const uint8_t* image = cellGrp(src);
  if (!image) return fail(vm, kErrDrawGrpToPlaneSrc, src);
  uint8_t* plane = plain32(dest);
  if (!plane) return fail(vm, kErrDrawGrpToPlaneDest, dest);
  blitGrpToPlane(image, plane, a[2], a[3], DrawOption(a[4]));
  return 0;
}
