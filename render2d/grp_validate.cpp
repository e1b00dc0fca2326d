/*
 * Checks a cell image in memory before it is drawn. checkGrp starts at offset 0 and walks table
 * and group entry offsets recursively, giving each leaf type to its own checker. Every checker
 * bounds each read with need, charges its work to a shared budget with spend and records the bytes
 * its part occupies. A failure stores a code, a reason and a byte position through fail, and the
 * walk unwinds. After a complete walk, checkDisjoint refuses overlapping parts; validateGrp
 * returns the code and checkCellImage turns a failure into a log line and -1.
 */
#include "render2d/grp_validate.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "grp.h"
#include "ground/log.h"

namespace {

// The bytes one part occupies: [begin, end).
struct PartBytes {
  // begin is the part's header position and end is one past its last byte, so each range is
  // half-open.
  uint64_t begin, end;
};

// One check in progress. Entries shared by several tables are checked once (done keeps the
// nesting height found below each checked position). Entries always start after their
// container's offsets, so nesting moves strictly forward and cannot loop; the budget bounds
// the walking that overlapping entries could multiply before the overlap is seen. Every part
// checked records the bytes it occupies in parts (a leaf checker sets end to the first byte
// after its data); no two parts may share a byte, since the commands that change an image in
// place would otherwise rewrite a header, offset or stream another part relies on.
struct GrpChecker {
  // The whole buffer; a need test against size comes before every read through it.
  const uint8_t* data;
  uint64_t size;
  // The steps left: validateGrp starts it at twice the size plus 4096, and each header, table
  // entry, run, block, chip and map cell costs one.
  uint64_t budget;
  // Maps a position to the nesting height found below it, so an entry shared by several tables is
  // checked once but still tested against the depth limit.
  std::unordered_map<uint64_t, int> done;
  std::vector<PartBytes> parts;
  // Set by each leaf checker to the first byte after its data, then read by checkGrp when it
  // records the part.
  uint64_t end;
  // Holds grpValid until fail sets it; validateGrp returns it.
  int code;
  GrpFault fault;
};

// Returns false so a caller can write return fail(...); checkGrp pairs it with the comma operator
// to return -1 instead.
bool fail(GrpChecker& k, int code, const char* reason, uint64_t at) {
  k.code = code;
  k.fault = {reason, at};
  return false;
}

// [pos, pos + bytes) lies inside the data.
bool need(GrpChecker& k, uint64_t pos, uint64_t bytes, const char* what) {
  // The test is split in two so pos + bytes never overflows: with size 100, pos 90 and bytes 20,
  // 20 > 10 refuses.
  if (pos > k.size || bytes > k.size - pos) return fail(k, grpTruncated, what, pos);
  return true;
}

bool spend(GrpChecker& k, uint64_t steps, uint64_t at) {
  if (steps > k.budget) return fail(k, grpTooComplex, "image too complex to check", at);
  k.budget -= steps;
  return true;
}

// Pixel extent of w x h 32-bit pixels, refused past what the arena can hold.
bool extentFits(GrpChecker& k, int64_t w, int64_t h, uint64_t at) {
  // Negative sizes are refused first, so the unsigned product below is taken from real extents;
  // the limit counts 4 bytes per pixel whatever the depth.
  if (w < 0 || h < 0) return fail(k, grpBadSize, "negative width or height", at);
  if (uint64_t(w) * uint64_t(h) * 4 > kGrpMaxBytes) return fail(k, grpTooLarge, "image larger than memory can hold", at);
  return true;
}

// Depth-9 stream: walked as every kernel walks it; every run must lie in 0..w-1 x 0..h-1.
bool checkRle9(GrpChecker& k, uint64_t pos, const Grp& g) {
  uint64_t p = pos + kGrpHeaderSize;
  int64_t c = 0, r = 0;
  // The bytes per pixel alternate: the first run of a kind other than keep flips this to false (1
  // byte each), and the next such run flips it back (2 bytes each).
  bool blended = true;
  for (;;) {
    if (!need(k, p, 4, "sprite stream without end") || !spend(k, 1, p)) return false;
    uint32_t h = readU32(k.data + p);
    uint32_t kind = rle9Kind(h);
    if (kind == kRle9KindEnd) {
      k.end = p + 4;
      return true;
    }
    if (kind != kRle9KindKeep) blended = !blended;
    uint32_t count = rle9Count(h);
    if (count == 0) return fail(k, grpBadStream, "sprite run of no pixels", p);
    c += rle9ColumnDelta(h);
    r += rle9RowDelta(h);
    // The run starts at column c after the delta. With width 10, a run at column 7 of 3 pixels
    // passes and one of 4 pixels is refused.
    if (c < 0 || r >= g.height || c + int64_t(count) > g.width)
      return fail(k, grpBadStream, "sprite run outside its width and height", p);
    p += 4;
    uint64_t bytes = uint64_t(count) * (blended ? 2 : 1);
    if (!need(k, p, bytes, "sprite run passes the end")) return false;
    p += bytes;
    // c moves past the run, so the next delta counts from the column after it.
    c += count;
  }
}

// Depth-8, 32 and 48 streams. The normal orientation follows the byte offsets (adding markers
// to its position), the others the packed deltas; both walks must describe the same runs, so
// the offset of every run is checked against its delta.
bool checkRle(GrpChecker& k, uint64_t pos, const Grp& g) {
  const uint64_t pixelBytes = rlePixelBytes(g.depth);
  uint64_t p = pos + kGrpHeaderSize;
  // linear is the byte position the normal orientation reaches by adding stored offsets and run
  // pixels; c and r are where the deltas lead.
  int64_t c = 0, r = 0, linear = 0;
  for (;;) {
    if (!need(k, p, 4, "sprite stream without end") || !spend(k, 1, p)) return false;
    uint32_t offset = readU32(k.data + p);
    if (offset == kRleEndMarker) {
      k.end = p + 4;
      return true;
    }
    if (offset == kRleSwitchMarker) {
      if (g.depth != 32) return fail(k, grpBadStream, "section marker in a one-section sprite", p);
      // Only depth-32 streams may hold this marker; it moves the linear position back 2 bytes.
      linear -= 2;
      p += 4;
      continue;
    }
    if (!need(k, p, sizeof(RleRun), "sprite run header passes the end")) return false;
    uint32_t packed = readU32(k.data + p + 4);
    uint32_t count = readU32(k.data + p + 8);
    if (count == 0) return fail(k, grpBadStream, "sprite run of no pixels", p);
    c += rleColumnDelta(packed);
    r += rleRowDelta(packed);
    linear += offset;
    // A run at row 1, column 3 must sit at linear kRlePageStride + 12; any other sum of offsets is
    // refused.
    if (linear != r * kRlePageStride + c * 4) return fail(k, grpBadStream, "sprite run offset disagrees with its delta", p);
    if (c < 0 || r >= g.height || c + int64_t(count) > g.width)
      return fail(k, grpBadStream, "sprite run outside its width and height", p);
    p += sizeof(RleRun);
    uint64_t bytes = uint64_t(count) * pixelBytes;
    if (!need(k, p, bytes, "sprite run passes the end")) return false;
    p += bytes;
    c += count;
    // linear always advances 4 bytes per pixel, whatever the stream's own pixel size.
    linear += int64_t(count) * 4;
  }
}

bool checkBlockImage(GrpChecker& k, uint64_t pos, const Grp& g) {
  if (!extentFits(k, g.width, g.height, pos)) return false;
  int bs = blockImageSize(g);
  if (bs == 0) return fail(k, grpBadSize, "block size 0", pos + 28);
  // The grid is rounded up: width 100 with block size 32 gives 4 columns, and the last column
  // starts at x 96.
  int64_t columns = (int64_t(g.width) + bs - 1) / bs;
  int64_t rows = (int64_t(g.height) + bs - 1) / bs;
  if (columns > kBlockMaxPerRow) return fail(k, grpBadSize, "more than 255 blocks in a row", pos);
  uint64_t p = pos + kGrpHeaderSize;
  for (int64_t row = 0; row < rows; ++row) {
    for (int64_t column = 0; column < columns; ++column) {
      if (!need(k, p, 1, "block picture without end") || !spend(k, 1, p)) return false;
      uint8_t tag = k.data[p];
      // A tag above kBlockStored ends the picture early; its data ends just after that tag byte.
      if (tag > kBlockStored) {
        k.end = p + 1;
        return true;
      }
      ++p;
      // An empty block has no record. Any other block carries a width byte, a height byte and then
      // 4-byte pixels.
      if (tag == kBlockEmpty) continue;
      if (!need(k, p, 2, "block record passes the end")) return false;
      int bw = k.data[p], bh = k.data[p + 1];
      // In the column starting at x 96 of a 100-wide picture, a block up to 4 wide passes.
      if (column * bs + bw > g.width || row * bs + bh > g.height)
        return fail(k, grpBadRecord, "block outside the picture", p - 1);
      p += 2;
      uint64_t bytes = uint64_t(bw) * uint64_t(bh) * 4;
      if (!need(k, p, bytes, "block pixels pass the end")) return false;
      p += bytes;
    }
  }
  // Every grid cell had a tag, so the data ends after the last block.
  k.end = p;
  return true;
}

bool checkTileImage(GrpChecker& k, uint64_t pos, const Grp& g) {
  const int ts = tileImageTileSize(g), colours = tileImageColourCount(g);
  if (g.width < 0) return fail(k, grpBadSize, "negative frame count", pos);
  if (ts <= 0) return fail(k, grpBadSize, "tile size not positive", pos + 4);
  if (colours < 0) return fail(k, grpBadSize, "negative colour count", pos + 6);
  if (!extentFits(k, g.param20, g.param24, pos + 20)) return false;
  // cells is one frame's grid of param28 columns by param30 rows; the header's width gives the
  // frame count, each frame a grid of 2-byte codes.
  const uint64_t cells = uint64_t(g.param28) * g.param30;
  if (!need(k, pos + kGrpHeaderSize, 4 * uint64_t(colours), "tile colours pass the end")) return false;
  const uint64_t frames = pos + tileImageFramesPos(g);
  if (!need(k, frames, 2 * cells * uint64_t(g.width), "tile frames pass the end")) return false;
  const uint64_t tiles = pos + tileImageTilesPos(g);
  const uint64_t record = tileRecordBytes(ts);
  uint64_t p = frames;
  uint16_t lastTile = 0;  // the highest tile code used: the records end after its record
  // The need above already covers every frame's codes, so the loop only charges the budget per
  // frame and tests each code.
  for (int64_t f = 0; cells > 0 && f < g.width; ++f) {
    if (!spend(k, cells, p)) return false;
    for (int64_t row = 0; row < g.param30; ++row) {
      for (int64_t column = 0; column < g.param28; ++column, p += 2) {
        uint16_t code = readU16(k.data + p);
        if (code == kTileEmpty) continue;
        int64_t x = column * ts, y = row * ts;
        if (code >= kTileSolidFirst) {
          // 0xFFFF - code must be below the colour count: with 3 colours, codes 0xFFFD to 0xFFFF
          // pass and 0xFFFC is refused.
          if (0xFFFF - code >= colours) return fail(k, grpBadRecord, "tile colour past the colours", p);
          if (x + ts > g.param20 || y + ts > g.param24) return fail(k, grpBadRecord, "tile square outside the frame", p);
          continue;
        }
        // Other codes index tile records from 1: code 1 is the record at tiles, and code 2 is one
        // record later.
        uint64_t at = tiles + uint64_t(code - 1) * record;
        if (!need(k, at, record, "tile record past the end")) return false;
        int tw = k.data[at], th = k.data[at + 1];
        if (tw > ts || th > ts) return fail(k, grpBadRecord, "tile larger than the tile size", at);
        if (x + tw > g.param20 || y + th > g.param24) return fail(k, grpBadRecord, "tile outside the frame", p);
        lastTile = std::max(lastTile, code);
      }
    }
  }
  // The part ends after the record of the highest code any frame uses.
  k.end = tiles + uint64_t(lastTile) * record;
  return true;
}

bool checkChipMap(GrpChecker& k, uint64_t pos, const Grp& g) {
  const int cs = chipMapChipSize(g), extra = chipMapExtraWords(g);
  const int32_t chips = g.param24;
  if (g.depth != 8 && g.depth != 32) return fail(k, grpBadDepth, "chip map neither 8 nor 32 bits deep", pos + 18);
  if (g.width < 0) return fail(k, grpBadSize, "negative layer count", pos);
  if (cs <= 0) return fail(k, grpBadSize, "chip size not positive", pos + 4);
  if (extra < 0) return fail(k, grpBadSize, "negative extra word count", pos + 6);
  if (chips < 0) return fail(k, grpBadSize, "negative chip count", pos + 24);
  if (!extentFits(k, int64_t(g.param28) * cs, int64_t(g.param30) * cs, pos + 28)) return false;
  const uint64_t cells = uint64_t(g.param28) * g.param30;
  if (!need(k, pos + kGrpHeaderSize, 4 * uint64_t(extra), "chip map extra words pass the end")) return false;
  const uint64_t layers = pos + chipMapLayersPos(g);
  if (!need(k, layers, 2 * cells * uint64_t(g.width), "chip map layers pass the end")) return false;
  const uint64_t chipsAt = pos + chipMapChipsPos(g);
  const uint64_t record = chipRecordBytes(cs, g.depth);
  if (!need(k, chipsAt, record * uint64_t(chips), "chips pass the end")) return false;
  if (!spend(k, uint64_t(chips), chipsAt)) return false;
  for (int32_t i = 0; i < chips; ++i) {
    uint64_t at = chipsAt + uint64_t(i) * record;
    int w = k.data[at], h = k.data[at + 1];
    // Each chip record begins with a width byte and a height byte; with chip size 16, values 2 to
    // 18 pass.
    if (w < 2 || h < 2 || w > cs + 2 || h > cs + 2) return fail(k, grpBadRecord, "chip size outside 2..size+2", at);
  }
  if (!spend(k, cells * uint64_t(g.width), layers)) return false;
  for (uint64_t i = 0, n = cells * uint64_t(g.width); i < n; ++i) {
    uint16_t code = readU16(k.data + layers + 2 * i);
    // A code may equal the chip count: with 5 chips, a cell of 5 passes and 6 is refused.
    if (code > chips) return fail(k, grpBadRecord, "map cell past the chip count", layers + 2 * i);
  }
  k.end = chipsAt + record * uint64_t(chips);
  return true;
}

// Checks the image at pos, nested level deep. Returns the nesting height below it, or -1.
int checkGrp(GrpChecker& k, uint64_t pos, int level) {
  if (!need(k, pos, kGrpHeaderSize, "image header passes the end")) return -1;
  // A position checked before returns its stored height, but the depth test is repeated because it
  // may now be reached from a deeper level.
  if (auto it = k.done.find(pos); it != k.done.end()) {
    if (level + it->second > kGrpMaxNesting) return fail(k, grpBadNesting, "tables nested too deep", pos), -1;
    return it->second;
  }
  if (!spend(k, 1, pos)) return -1;
  const Grp g = grpAt(k.data + pos);
  const uint8_t* base = k.data + pos;
  int height = 0;
  bool ok = true;
  if (grpIsTable(g.grpType) || grpIsGroup(g.grpType)) {
    if (g.width < 0) return fail(k, grpBadSize, "negative entry count", pos), -1;
    const uint32_t n = uint32_t(g.width);
    if (!need(k, pos + kGrpHeaderSize, 4 * uint64_t(n), "entry offsets pass the end")) return -1;
    // An entry-less table adds no level, so it is allowed even at the limit.
    if (n > 0 && level >= kGrpMaxNesting) return fail(k, grpBadNesting, "tables nested too deep", pos), -1;
    if (!spend(k, n, pos)) return -1;
    // A table or group records only its header and offset array; each entry records its own bytes.
    k.parts.push_back({pos, pos + kGrpHeaderSize + 4 * uint64_t(n)});
    for (uint32_t i = 0; i < n; ++i) {
      uint64_t entry = pos + grpEntryPos(base, n, i);
      // Entry positions count from this table's position, and each entry must leave room for a
      // full header.
      if (entry > k.size || k.size - entry < kGrpHeaderSize)
        return fail(k, grpBadOffset, "entry outside the image", pos + kGrpHeaderSize + 4 * uint64_t(i)), -1;
      int below = checkGrp(k, entry, level + 1);
      if (below < 0) return -1;
      // A table whose deepest entry has height 1 gets height 2.
      height = std::max(height, below + 1);
    }
  } else {
    const uint64_t data = pos + kGrpHeaderSize;
    k.end = data;  // a type no reader takes: only its header is ever read
    switch (g.grpType) {
      case grpPalette:
        ok = g.width >= 0 ? need(k, data, 4 * uint64_t(uint32_t(g.width)), "palette passes the end")
                          : fail(k, grpBadSize, "negative colour count", pos);
        k.end = data + 4 * uint64_t(uint32_t(g.width));
        break;
      case grpPlain:
        ok = extentFits(k, g.width, g.height, pos) &&
             need(k, data, uint64_t(g.width) * uint64_t(g.height) * grpPlainPixelBytes(g.depth), "pixels pass the end");
        k.end = data + uint64_t(g.width) * uint64_t(g.height) * grpPlainPixelBytes(g.depth);
        break;
      case grpSprite:
        if (!extentFits(k, g.width, g.height, pos)) return -1;
        if (g.depth == 9) ok = checkRle9(k, pos, g);
        else if (g.depth == 8 || g.depth == 32 || g.depth == 48) ok = checkRle(k, pos, g);
        else ok = fail(k, grpBadDepth, "sprite of unknown depth", pos + 18);
        break;
      case grpPalImage:
      case grpPalPlane:
        ok = extentFits(k, g.width, g.height, pos) &&
             need(k, pos + kPalImageIndices, uint64_t(g.width) * uint64_t(g.height), "palette image passes the end");
        k.end = pos + kPalImageIndices + uint64_t(g.width) * uint64_t(g.height);
        break;
      case grpToneCurve:
        ok = need(k, data, kToneCurveBytes, "tone curve passes the end");
        k.end = data + kToneCurveBytes;
        break;
      case grpBlockImage:
        ok = checkBlockImage(k, pos, g);
        break;
      case grpTileImage:
        ok = checkTileImage(k, pos, g);
        break;
      case grpChipMap:
        ok = checkChipMap(k, pos, g);
        break;
      case grpFontImage:
        if (g.width <= 0) ok = fail(k, grpBadSize, "font glyph size not positive", pos);
        else ok = extentFits(k, g.width, g.height, pos) &&
                  need(k, data, uint64_t(g.width) * uint64_t(g.height), "glyphs pass the end");
        k.end = data + uint64_t(g.width) * uint64_t(g.height);
        break;
      default:
        break;
    }
    if (!ok) return -1;
    // Each leaf records the end its checker set; tables were recorded before their entries.
    k.parts.push_back({pos, k.end});
  }
  // Reached only on success, so a position that failed is never stored as done.
  k.done.emplace(pos, height);
  return height;
}

// No byte belongs to two parts. A part reached again at the same position was recorded once.
bool checkDisjoint(GrpChecker& k) {
  // Once the parts are sorted by start, each must begin at or after the furthest end so far. With
  // [0,40) and then [32,48), 32 < 40 is refused.
  std::sort(k.parts.begin(), k.parts.end(), [](const PartBytes& a, const PartBytes& b) { return a.begin < b.begin; });
  uint64_t reached = 0;
  for (const PartBytes& part : k.parts) {
    if (part.begin < reached) return fail(k, grpOverlap, "parts overlap", part.begin);
    reached = std::max(reached, part.end);
  }
  return true;
}

}  // namespace

int validateGrp(const uint8_t* data, size_t size, GrpFault* fault) {
  // With the budget at 2 * size + 4096, a 1,000-byte image may take 6,096 steps.
  GrpChecker k{data, size, 2 * uint64_t(size) + 4096, {}, {}, 0, grpValid, {"", 0}};
  if (!data) {
    // A null buffer counts as empty, so need records a truncated header at byte 0.
    k.size = 0;
    need(k, 0, kGrpHeaderSize, "image header passes the end");
  } else if (checkGrp(k, 0, 0) >= 0) {
    // Overlaps are tested only after a complete walk; a refusal is left in k.code.
    checkDisjoint(k);
  }
  if (fault) *fault = k.fault;
  return k.code;
}

// Any fault becomes -1. The log line carries the name (empty when null), the reason and the byte
// position.
int checkCellImage(const uint8_t* data, size_t size, const char* name) {
  GrpFault fault;
  if (validateGrp(data, size, &fault) == grpValid) return 0;
  char line[512];
  std::snprintf(line, sizeof line, "%s: bad image: %s at byte %" PRIu64, name ? name : "", fault.reason, fault.at);
  logText(line, nullptr);
  return -1;
}
