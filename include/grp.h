// Cell images. An image is one `Grp`: a 32-byte header followed by its data, laid out the
// same in a file and in a cell. All fields are little-endian. Entries of tables and groups
// start at any byte, so nested headers and stream fields are read by copy (grpAt, readU32),
// never through a cast pointer.
//
// Every image that comes from a file passes validateGrp (render2d/grp_validate.h) before
// anything else reads it; the readers and kernels below rely on what it guarantees and
// test nothing themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct Grp {
  int32_t width;     // pixels; entries of a table or group; colours of a palette part;
                     // layers of a ChipMap; frames of a TileImage; glyph size of a font image
  int32_t height;    // pixels; TileImage/ChipMap: tile or chip size (low half), count (high half)
  int32_t dx;        // drawing offset, applied according to the orientation
  int32_t dy;
  int16_t grpType;   // GrpType; bit 7 of the low byte marks a table, bit 6 a group
  int16_t depth;     // bits per pixel or stream kind: 8, 9, 32, 48
  int32_t param20;   // type-specific (TileImage frame width, ChipMap fit size, digit advance...)
  int32_t param24;   // type-specific (TileImage frame height, ChipMap chip count...)
  uint16_t param28;  // BlockImage block size (low byte); map columns of types 11 and 12
  uint16_t param30;  // map rows of types 11 and 12
};
static_assert(sizeof(Grp) == 32);
static_assert(offsetof(Grp, height) == 4);
static_assert(offsetof(Grp, dx) == 8);
static_assert(offsetof(Grp, dy) == 12);
static_assert(offsetof(Grp, grpType) == 16);
static_assert(offsetof(Grp, depth) == 18);
static_assert(offsetof(Grp, param20) == 20);
static_assert(offsetof(Grp, param24) == 24);
static_assert(offsetof(Grp, param28) == 28);
static_assert(offsetof(Grp, param30) == 30);

constexpr size_t kGrpHeaderSize = 32;

// Largest image the low arena can hold; every size below is computed in 64 bits and an
// image whose pixels would need more is refused.
constexpr uint64_t kGrpMaxBytes = uint64_t(1) << 30;

// Image types. The plain forms compare the whole 16-bit field; a field with bit 7 is a
// table, one with bit 6 (other than exactly grpPalPlane) a group.
enum GrpType : int16_t {
  grpPalette = 0,       // palette part: width colours of 4 bytes (B, G, R, A)
  grpPlain = 1,         // depth 32: width*height BGRA pixels; depth 8: width*height bytes
  grpSprite = 4,        // run-length sprite stream of depth 9, 8, 32 or 48
  grpPalImage = 7,      // 256 colours, then width*height index bytes at byte 1,056
  grpToneCurve = 8,     // 256 entries of 4 bytes: new B, G, R for an old value i
  grpBlockImage = 10,   // BlockImage
  grpTileImage = 11,    // TileImage
  grpChipMap = 12,      // ChipMap of depth 32 or 8
  grpFontImage = 15,    // font image: width = glyph size s; s*s-byte glyphs, one after another
  grpPalPlane = 0x44,   // 8-bit plane for transfers, laid out as grpPalImage; never a group
};
constexpr int kGrpTableBit = 0x80;
constexpr int kGrpGroupBit = 0x40;

inline bool grpIsTable(int16_t type) { return (type & kGrpTableBit) != 0; }
inline bool grpIsGroup(int16_t type) {
  return !grpIsTable(type) && (type & kGrpGroupBit) != 0 && type != grpPalPlane;
}

inline uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t readU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline Grp grpAt(const uint8_t* p) {
  Grp g;
  std::memcpy(&g, p, sizeof g);
  return g;
}

// Tables and groups: width = entry count n; n u32 offsets from byte 32; entry i is the Grp
// at byte 32 + 4*n + offset[i] of the container.
inline uint64_t grpEntryPos(const uint8_t* container, uint32_t count, uint32_t i) {
  return kGrpHeaderSize + 4 * uint64_t(count) + readU32(container + kGrpHeaderSize + 4 * size_t(i));
}

// Palette images (grpPalImage, grpPalPlane): colour of index k at 32 + 4*k, pixel (x, y)
// at 1,056 + y*width + x.
constexpr size_t kPalImageColours = 32;
constexpr size_t kPalImageIndices = 1056;
constexpr size_t kPaletteEntries = 256;
constexpr size_t kToneCurveBytes = 256 * 4;

// Bytes per pixel of the plain and chip forms: depth 8 is one byte, every other depth is
// read as 4-byte pixels.
inline int grpPlainPixelBytes(int16_t depth) { return depth == 8 ? 1 : 4; }

// ---- Depth-9 sprite stream (RleSprite9) -------------------------------------------------
// Runs of a 32-bit header and pixels, no alignment. Header: bits 0-8 row delta (0..511),
// bits 9-18 count (1..1023), bits 19-20 kind code (00 same kind, 01/10 the other kind,
// 11 end), bits 21-31 signed column delta. The stream starts in the blended kind.
// Blended pixel: alpha (0..128), palette index. Opaque pixel: palette index.
constexpr uint32_t kRle9KindKeep = 0;
constexpr uint32_t kRle9KindSwitch = 1;
constexpr uint32_t kRle9KindEnd = 3;
constexpr uint32_t kRle9End = kRle9KindEnd << 19;
constexpr int kRle9MaxRowDelta = 511;
constexpr int kRle9MaxCount = 1023;
constexpr int kRle9MinColumnDelta = -1024;
constexpr int kRle9MaxColumnDelta = 1023;

inline uint32_t rle9RowDelta(uint32_t h) { return h & 0x1FF; }
inline uint32_t rle9Count(uint32_t h) { return (h >> 9) & 0x3FF; }
inline uint32_t rle9Kind(uint32_t h) { return (h >> 19) & 3; }
inline int32_t rle9ColumnDelta(uint32_t h) { return int32_t(h) >> 21; }
constexpr uint32_t rle9Header(uint32_t rowDelta, uint32_t count, uint32_t kind, int32_t columnDelta) {
  return (rowDelta & 0x1FF) | ((count & 0x3FF) << 9) | ((kind & 3) << 19) | (uint32_t(columnDelta) << 21);
}

// ---- Depth-8, 32 and 48 sprite streams (RleSprite8, RleSprite32, RleSprite48) -----------
// Runs of a 12-byte header and count pixels (1, 4 or 6 bytes each), or 4-byte markers in
// the offset position: kRleEndMarker ends the stream, kRleSwitchMarker (depth 32 only)
// switches between the blended section (first) and the opaque section.
// The offset is the byte distance in a 1,024-pixel 32-bit page from the position after the
// previous run; the normal orientation follows it and adds every marker to its position,
// so the first run after a switch stores its offset 2 larger. The other orientations follow
// the packed delta and do not move on markers.
struct RleRun {
  uint32_t offset;       // rowDelta*4096 + columnDelta*4 (+2 per switch marker just passed)
  uint32_t packedDelta;  // (columnDelta << 16) | (rowDelta & 0xFFF)
  uint32_t count;        // pixels, at least 1
};
static_assert(sizeof(RleRun) == 12);
static_assert(offsetof(RleRun, packedDelta) == 4);
static_assert(offsetof(RleRun, count) == 8);

constexpr uint32_t kRleEndMarker = 0xFFFFFFFFu;
constexpr uint32_t kRleSwitchMarker = 0xFFFFFFFEu;
constexpr int64_t kRlePageStride = 4096;  // bytes per row of the page the offsets assume
constexpr int kRleMaxRowDelta = 0xFFF;
constexpr int kRleMinColumnDelta = -32768;
constexpr int kRleMaxColumnDelta = 32767;

inline int32_t rleColumnDelta(uint32_t packed) { return int32_t(packed) >> 16; }
inline uint32_t rleRowDelta(uint32_t packed) { return packed & 0xFFF; }
constexpr uint32_t rlePackDelta(int32_t columnDelta, uint32_t rowDelta) {
  return (uint32_t(columnDelta) << 16) | (rowDelta & 0xFFF);
}
inline int rlePixelBytes(int16_t depth) { return depth == 8 ? 1 : depth == 48 ? 6 : 4; }

// ---- BlockImage (type 10, depth 32) ----------------------------------------------------
// Block size bs = byte 28. From byte 32, one record per block in row-major order over
// ceil(width/bs) x ceil(height/bs) blocks: kBlockStored {u8 w, u8 h, w*h BGRA pixels} drawn
// at (column*bs, row*bs); kBlockEmpty; any other byte ends the picture. The decoder stops at
// the end byte or after the last block of the grid, whichever comes first.
constexpr uint8_t kBlockEmpty = 0;
constexpr uint8_t kBlockStored = 1;
constexpr uint8_t kBlockEnd = 2;  // what writers put; any byte above 1 ends
constexpr int kBlockMaxPerRow = 255;
inline int blockImageSize(const Grp& g) { return g.param28 & 0xFF; }

// ---- TileImage (type 11, depth 32) -----------------------------------------------------
// width = frame count F; height = tile size ts (low i16) and colour count C (high i16);
// param20/param24 = pixel width and height of a frame; param28/param30 = columns and rows.
// Data: C colours; F frames of rows*columns u16 codes; tile records of 2 + 4*ts*ts bytes
// {u8 w, u8 h, w*h BGRA pixels}. Code 0 empty, 1..0xFCFF tile code-1, 0xFD00..0xFFFF a
// ts x ts square of colour 0xFFFF - code. Every tile and square lies inside the frame size.
constexpr uint16_t kTileEmpty = 0;
constexpr uint16_t kTileSolidFirst = 0xFD00;
inline int tileImageTileSize(const Grp& g) { return int16_t(uint32_t(g.height) & 0xFFFF); }
inline int tileImageColourCount(const Grp& g) { return int16_t(uint32_t(g.height) >> 16); }
inline uint64_t tileRecordBytes(int ts) { return 2 + 4 * uint64_t(ts) * uint64_t(ts); }
inline uint64_t tileImageFramesPos(const Grp& g) { return kGrpHeaderSize + 4 * uint64_t(tileImageColourCount(g)); }
inline uint64_t tileImageTilesPos(const Grp& g) {
  return tileImageFramesPos(g) + 2 * uint64_t(uint32_t(g.width)) * g.param28 * g.param30;
}

// ---- ChipMap (type 12, depth 32 or 8) --------------------------------------------------
// width = layer count; height = chip size cs (low i16) and extra word count E (high i16);
// param20 = fit width (low u16) and height (high u16); param24 = chip count N;
// param28/param30 = map columns and rows. Data: E u32 words; the layers, rows*columns u16
// cells each (0 empty, n chip n-1); N chip records {u8 w, u8 h, (cs+2)^2 pixels} whose w and h
// (2..cs+2) include a one-pixel border; pixels are 4 bytes (depth 32) or 1 byte (depth 8).
inline int chipMapChipSize(const Grp& g) { return int16_t(uint32_t(g.height) & 0xFFFF); }
inline int chipMapExtraWords(const Grp& g) { return int16_t(uint32_t(g.height) >> 16); }
inline uint64_t chipRecordBytes(int cs, int16_t depth) {
  return 2 + uint64_t(grpPlainPixelBytes(depth)) * uint64_t(cs + 2) * uint64_t(cs + 2);
}
inline uint64_t chipMapLayersPos(const Grp& g) { return kGrpHeaderSize + 4 * uint64_t(chipMapExtraWords(g)); }
inline uint64_t chipMapChipsPos(const Grp& g) {
  return chipMapLayersPos(g) + 2 * uint64_t(uint32_t(g.width)) * g.param28 * g.param30;
}

// ---- Font image (type 15, depth 8) -----------------------------------------------------
// width = glyph size s; the data is an 8-bit plane of s columns and height rows holding
// height / s glyphs of s*s coverage bytes, glyph k at byte 32 + k*s*s.
inline uint32_t fontImageGlyphCount(const Grp& g) {
  return g.width > 0 && g.height > 0 ? uint32_t(g.height / g.width) : 0;
}
