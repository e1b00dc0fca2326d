/*
 * Builds the bytes of each cell image type from pixel planes. Every public encoder checks its
 * input, writes a header through header() and setHeader(), then appends that type's data. On
 * failure it sets lastError, directly or through failed(), and returns an empty vector;
 * grpEncodeError() reads that reason afterwards. The sprite encoders share planRuns(), which
 * splits pixels into runs and adds fillers where one header cannot reach, and then emitRle9() or
 * emitRle() turns those steps into bytes. Chip maps and tile images cut planes into squares and
 * share equal records through a map ordered by BytesOrder, numbering distinct records from 1.
 */
#include "grp_encode.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Orders byte strings for de-duplication: by size, then by content (any strict order serves).
struct BytesOrder {
  // Size decides first, so memcmp only compares strings of equal length; two empty strings compare
  // equal because the empty check yields false.
  bool operator()(const GrpBytes& a, const GrpBytes& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
  }
};

}  // namespace

namespace {

// Holds the reason for the latest failure; a later successful call does not clear it.
std::string lastError;

// Stores the reason and returns the empty vector that callers treat as failure.
GrpBytes failed(const std::string& why) {
  lastError = why;
  return {};
}

// Little-endian, low byte first: 0x11223344 appends 44 33 22 11.
void putU32(GrpBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putU16(GrpBytes& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// With blue in the low byte, the word lands in the file as the bytes B, G, R, A.
void putPixel(GrpBytes& out, uint32_t bgra) { putU32(out, bgra); }

// Every image starts here: a zero-initialised Grp with the four given fields set is copied to the
// front of a zero-filled kGrpHeaderSize buffer.
GrpBytes header(int32_t width, int32_t height, int16_t type, int16_t depth) {
  Grp g{};
  g.width = width;
  g.height = height;
  g.grpType = type;
  g.depth = depth;
  GrpBytes out(kGrpHeaderSize);
  std::memcpy(out.data(), &g, sizeof g);
  return out;
}

// Rewrites the header in place after later fields are filled in; image must already hold at least
// sizeof(Grp) bytes.
void setHeader(GrpBytes& image, const Grp& g) { std::memcpy(image.data(), &g, sizeof g); }

// The product is taken in 64 bits so that w*h cannot overflow. Fewer than 4 bytes per pixel is
// counted as 4, so a 100x100 plane counts as 40000 bytes at any depth.
bool sizeOk(int w, int h, uint64_t pixelBytes) {
  if (w < 0 || h < 0) {
    lastError = "negative width or height";
    return false;
  }
  if (uint64_t(w) * uint64_t(h) * std::max<uint64_t>(pixelBytes, 4) > kGrpMaxBytes) {
    lastError = "image larger than the engine can hold";
    return false;
  }
  return true;
}

// Besides the size limit, the pixel vector must hold exactly width*height entries, so later at()
// reads stay inside it.
template <class Image>
bool planeOk(const Image& image) {
  if (!sizeOk(image.width, image.height, 4)) return false;
  if (image.pixels.size() != size_t(image.width) * size_t(image.height)) {
    lastError = "pixel count does not match width and height";
    return false;
  }
  return true;
}

// Alpha is the top byte of a B, G, R, A word.
uint8_t alphaOf(uint32_t bgra) { return uint8_t(bgra >> 24); }

// ---- sprite streams ----------------------------------------------------------------------

enum RunKind { runBlended = 1, runOpaque = 2 };

// One run of the stream in scan order; a filler is a single transparent blended pixel that
// carries the position across a distance one header cannot move.
struct RunStep {
  int row;
  int column;
  // Number of pixels in the step; a filler always has 1.
  int count;
  int kind;
  bool filler;
};

// Bounds of one header's move from the end of the previous step: rows only go down by at most
// maxRowDelta, and the column offset must lie between minColumnDelta and maxColumnDelta.
struct MoveLimits {
  int maxRowDelta;
  int minColumnDelta;
  int maxColumnDelta;
  // Longest run one header may carry; a longer span is split into consecutive steps.
  int maxCount;
  bool fillers;  // a transparent pixel exists in this depth
};

// Runs of equal non-zero class along each row (classify: 0 left out, runBlended, runOpaque),
// in scan order, with fillers where a move exceeds the header's range.
bool planRuns(int w, int h, const std::function<int(int, int)>& classify, const MoveLimits& lim,
              std::vector<RunStep>& steps) {
  // (pr, pc) is where the stream stands: the row of the last step and the column just past its
  // end.
  int pc = 0, pr = 0;
  // Adds fillers until (row, column) is reachable in one header. Each filler moves as far as the
  // limits allow, with its column capped at w-1, and then moves pc past itself. Example: with
  // maxColumnDelta 10, a run at column 25 and pc 0, fillers land at columns 10 and 21, leaving a
  // final move of 3.
  auto moveTo = [&](int row, int column) {
    for (;;) {
      int dr = row - pr, dc = column - pc;
      if (dr <= lim.maxRowDelta && dc >= lim.minColumnDelta && dc <= lim.maxColumnDelta) return true;
      if (!lim.fillers) {
        lastError = "a gap in this sprite is too long for its stream";
        return false;
      }
      // A negative column move is clamped to minColumnDelta, so a filler on a new row can step
      // back toward the start of that row.
      int nr = pr + std::min(dr, lim.maxRowDelta);
      int nc = std::min(pc + std::clamp(dc, lim.minColumnDelta, lim.maxColumnDelta), w - 1);
      steps.push_back({nr, nc, 1, runBlended, true});
      pr = nr;
      pc = nc + 1;
    }
  };
  for (int y = 0; y < h; ++y) {
    int x = 0;
    while (x < w) {
      // The class is asked once per pixel; 0 skips the pixel, so transparent pixels never appear
      // in a run.
      int kind = classify(x, y);
      if (kind == 0) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < w && end - x < lim.maxCount && classify(end, y) == kind) ++end;
      if (!moveTo(y, x)) return false;
      steps.push_back({y, x, end - x, kind, false});
      // The next header's move is measured from the pixel just past this run.
      pr = y;
      pc = end;
      x = end;
    }
  }
  return true;
}

// Depth-9 stream: writePixel(out, x, y, blended) appends one pixel.
void emitRle9(GrpBytes& out, const std::vector<RunStep>& steps,
              const std::function<void(GrpBytes&, int, int, bool)>& writePixel) {
  // Follows the same position as planRuns, plus the current mode, which starts as blended. A
  // header is flagged with kRle9KindSwitch only when a step's kind differs from the one before.
  int pc = 0, pr = 0;
  bool blended = true;
  for (const RunStep& s : steps) {
    bool wantBlended = s.kind == runBlended;
    uint32_t kind = wantBlended == blended ? kRle9KindKeep : kRle9KindSwitch;
    blended = wantBlended;
    // Row and column moves are relative to the previous step's end, as in planRuns.
    putU32(out, rle9Header(uint32_t(s.row - pr), uint32_t(s.count), kind, s.column - pc));
    for (int i = 0; i < s.count; ++i) {
      if (s.filler) {
        // A filler is always blended, so its single pixel is two zero bytes, matching the
        // alpha-then-index layout of blended pixels.
        out.push_back(0);
        out.push_back(0);
      } else {
        writePixel(out, s.column + i, s.row, blended);
      }
    }
    pr = s.row;
    pc = s.column + s.count;
  }
  putU32(out, kRle9End);
}

// Depth-8, 32 and 48 stream. sections: depth 32 switches sections with markers.
void emitRle(GrpBytes& out, const std::vector<RunStep>& steps, bool sections, int pixelBytes,
             const std::function<void(GrpBytes&, int, int)>& writePixel) {
  // markers counts the section switches written since the last header; it goes into that header's
  // first word and is then reset.
  int pc = 0, pr = 0;
  bool blended = true;
  int64_t markers = 0;
  for (const RunStep& s : steps) {
    // Only depth 32 passes sections. The stream starts in the blended section, so an opaque first
    // run is preceded by one marker.
    if (sections && (s.kind == runBlended) != blended) {
      putU32(out, kRleSwitchMarker);
      ++markers;
      blended = !blended;
    }
    int dr = s.row - pr, dc = s.column - pc;
    // First word: dr*kRlePageStride + dc*4 + 2*markers. For example, dr 1, dc 3 and one marker
    // give kRlePageStride + 14. The second word packs the same move through rlePackDelta, and the
    // third holds the count.
    putU32(out, uint32_t(int64_t(dr) * kRlePageStride + int64_t(dc) * 4 + 2 * markers));
    putU32(out, rlePackDelta(dc, uint32_t(dr)));
    putU32(out, uint32_t(s.count));
    markers = 0;
    for (int i = 0; i < s.count; ++i) {
      // A filler pixel is pixelBytes zero bytes.
      if (s.filler) out.insert(out.end(), size_t(pixelBytes), 0);
      else writePixel(out, s.column + i, s.row);
    }
    pr = s.row;
    pc = s.column + s.count;
  }
  putU32(out, kRleEndMarker);
}

constexpr MoveLimits kRle9Limits{kRle9MaxRowDelta, kRle9MinColumnDelta, kRle9MaxColumnDelta, kRle9MaxCount, true};

// Runs are effectively unbounded. Callers pass fillers only when their depth can write a
// transparent pixel; depth 8 passes false, so a gap that cannot be crossed fails.
MoveLimits rleLimits(bool fillers) {
  return {kRleMaxRowDelta, kRleMinColumnDelta, kRleMaxColumnDelta, 0x7FFFFFFF, fillers};
}

// Refuses widths above kRleMaxColumnDelta before any runs are planned.
bool rleWidthOk(int w) {
  if (w > kRleMaxColumnDelta) {
    lastError = "sprite wider than 32767 pixels";
    return false;
  }
  return true;
}

// ---- cut images ------------------------------------------------------------------------

template <class Pixel>
const Pixel& at(const std::vector<Pixel>& pixels, int width, int x, int y) {
  // The index is computed in size_t, so y*width cannot overflow an int; there is no bounds check,
  // and callers stay inside the plane.
  return pixels[size_t(y) * size_t(width) + size_t(x)];
}

// Fails on an empty list, on any plane that fails planeOk, and on any size that differs from the
// first.
template <class Image>
bool sameSize(const std::vector<Image>& images) {
  if (images.empty()) {
    lastError = "no frames or layers";
    return false;
  }
  for (const Image& i : images) {
    if (!planeOk(i)) return false;
    if (i.width != images[0].width || i.height != images[0].height) {
      lastError = "frames or layers differ in size";
      return false;
    }
  }
  return true;
}

// Cuts each layer, row by row and layer after layer, into cs-square chips. Each chip that is not
// empty becomes a record with a one-pixel border, and equal records share one id.
template <class Image>
GrpBytes encodeChipMap(const std::vector<Image>& layers, int cs, const std::vector<uint32_t>& extra,
                       uint16_t fitWidth, uint16_t fitHeight, int16_t depth) {
  if (!sameSize(layers)) return {};
  if (cs < 1 || cs > 253) return failed("chip size outside 1..253");
  if (extra.size() > 0x7FFF) return failed("too many extra words");
  const int w = layers[0].width, h = layers[0].height;
  // Ceiling division: w 100 and cs 32 give 4 columns, the last one 4 pixels wide.
  const int columns = (w + cs - 1) / cs, rows = (h + cs - 1) / cs;
  if (columns > 0xFFFF || rows > 0xFFFF) return failed("chip map too large");
  if (layers.size() > 0x7FFFFFFF) return failed("too many layers");
  const int bpp = depth == 8 ? 1 : 4;
  const size_t recordBytes = size_t(chipRecordBytes(cs, depth));
  std::vector<uint16_t> cells;
  std::map<GrpBytes, uint16_t, BytesOrder> known;
  GrpBytes chips;
  for (const Image& layer : layers) {
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const int x0 = column * cs, y0 = row * cs;
        const int cw = std::min(cs, w - x0), ch = std::min(cs, h - y0);
        // A chip is empty when every pixel is 0 (depth 8) or has alpha 0 (depth 32); the loops
        // stop at the first visible pixel.
        bool empty = true;
        for (int y = y0; y < y0 + ch && empty; ++y)
          for (int x = x0; x < x0 + cw && empty; ++x) {
            auto p = at(layer.pixels, w, x, y);
            empty = depth == 8 ? p == 0 : alphaOf(uint32_t(p)) == 0;
          }
        // Cell 0 marks an empty chip, which is why stored chip ids start at 1.
        if (empty) {
          cells.push_back(0);
          continue;
        }
        // Every record is zero-padded to recordBytes, so edge chips narrower than cs have the same
        // size and compare by content alone.
        GrpBytes record(recordBytes, 0);
        // The stored width and height include the border, so they are cw+2 and ch+2.
        record[0] = uint8_t(cw + 2);
        record[1] = uint8_t(ch + 2);
        for (int j = 0; j < ch + 2; ++j) {
          for (int i = 0; i < cw + 2; ++i) {
            // Clamping repeats the edge pixels into the border: i 0 reads column x0, and i cw+1
            // reads x0+cw-1.
            int x = std::clamp(x0 + i - 1, x0, x0 + cw - 1), y = std::clamp(y0 + j - 1, y0, y0 + ch - 1);
            uint32_t p = uint32_t(at(layer.pixels, w, x, y));
            // Rows inside a record are always cs+2 pixels apart, even for a narrower edge chip.
            // memcpy takes the first bpp bytes of p in memory.
            std::memcpy(&record[2 + (size_t(j) * (cs + 2) + i) * bpp], &p, size_t(bpp));
          }
        }
        auto it = known.find(record);
        if (it == known.end()) {
          // Ids are 16-bit and 0 is taken by empty cells, so at most 65535 distinct chips fit.
          if (known.size() >= 0xFFFF) return failed("more than 65535 different chips");
          it = known.emplace(record, uint16_t(known.size() + 1)).first;
          chips.insert(chips.end(), record.begin(), record.end());
        }
        cells.push_back(it->second);
      }
    }
  }
  // The width field holds the layer count; the height field packs cs in the low 16 bits and the
  // number of extra words above it.
  GrpBytes out = header(int32_t(layers.size()), int32_t(uint32_t(cs) | (uint32_t(extra.size()) << 16)), grpChipMap, depth);
  Grp g = grpAt(out.data());
  // fitWidth and fitHeight share param20; param24 receives the count of distinct chips, and
  // param28/param30 the grid size.
  g.param20 = int32_t(uint32_t(fitWidth) | (uint32_t(fitHeight) << 16));
  g.param24 = int32_t(known.size());
  g.param28 = uint16_t(columns);
  g.param30 = uint16_t(rows);
  setHeader(out, g);
  // Data order after the header: the extra words, one 16-bit cell per chip position for each
  // layer, then the distinct records in id order, since records are appended as their ids are
  // assigned.
  for (uint32_t e : extra) putU32(out, e);
  for (uint16_t c : cells) putU16(out, c);
  out.insert(out.end(), chips.begin(), chips.end());
  return out;
}

// The header's width is the entry count. After it come one 32-bit offset per entry, counted from
// the start of the first entry, and then the entries back to back. Entries of 40 and 60 bytes give
// offsets 0 and 40.
GrpBytes encodeContainer(int16_t type, const std::vector<GrpBytes>& entries) {
  GrpBytes out = header(int32_t(entries.size()), 0, type, 0);
  uint64_t offset = 0;
  for (const GrpBytes& e : entries) {
    // Only the size is checked here: an entry must be at least as long as a header.
    if (e.size() < kGrpHeaderSize) return failed("entry is not an image");
    putU32(out, uint32_t(offset));
    offset += e.size();
    // The running offset is 64-bit, so going past 32 bits is caught instead of wrapping.
    if (offset > 0xFFFFFFFFu) return failed("entries too large for a table");
  }
  for (const GrpBytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

}  // namespace

// Reason for the latest failure of any encoder in this file.
const std::string& grpEncodeError() { return lastError; }

// Height 1 and depth 32. The colours are written without checks, so an empty list gives a
// header-only image.
GrpBytes encodePalette(const std::vector<uint32_t>& colours) {
  GrpBytes out = header(int32_t(colours.size()), 1, grpPalette, 32);
  for (uint32_t c : colours) putPixel(out, c);
  return out;
}

GrpBytes encodePlain32(const GrpImage32& image) {
  if (!planeOk(image)) return {};
  GrpBytes out = header(image.width, image.height, grpPlain, 32);
  for (uint32_t p : image.pixels) putPixel(out, p);
  return out;
}

GrpBytes encodePlain8(const GrpImage8& image) {
  if (!planeOk(image)) return {};
  GrpBytes out = header(image.width, image.height, grpPlain, 8);
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

// Always writes 256 palette words, with missing entries set to 0, then one index byte per pixel;
// indices are not checked against the palette length.
GrpBytes encodePalImage(const std::vector<uint32_t>& palette, const GrpImage8& indices, int16_t type) {
  if (!planeOk(indices)) return {};
  if (palette.size() > kPaletteEntries) return failed("more than 256 colours");
  GrpBytes out = header(indices.width, indices.height, type, 8);
  for (size_t i = 0; i < kPaletteEntries; ++i) putPixel(out, i < palette.size() ? palette[i] : 0);
  out.insert(out.end(), indices.pixels.begin(), indices.pixels.end());
  return out;
}

// The top byte of each entry is cleared before it is written.
GrpBytes encodeToneCurve(const std::vector<uint32_t>& curve) {
  if (curve.size() != 256) return failed("a tone curve has 256 entries");
  GrpBytes out = header(256, 1, grpToneCurve, 32);
  for (uint32_t c : curve) putPixel(out, c & 0x00FFFFFF);
  return out;
}

// Alpha 1..127 makes a blended run and 128 or more an opaque run. Blended pixels store their alpha
// byte before the index; opaque ones store only the index.
GrpBytes encodeRle9(const GrpImage8& indices, const GrpImage8& alpha) {
  if (!planeOk(indices) || !planeOk(alpha)) return {};
  if (alpha.width != indices.width || alpha.height != indices.height) return failed("alpha plane differs in size");
  const int w = indices.width;
  auto classify = [&](int x, int y) {
    uint8_t a = at(alpha.pixels, w, x, y);
    return a == 0 ? 0 : a >= 128 ? runOpaque : runBlended;
  };
  std::vector<RunStep> steps;
  if (!planRuns(w, indices.height, classify, kRle9Limits, steps)) return {};
  GrpBytes out = header(w, indices.height, grpSprite, 9);
  emitRle9(out, steps, [&](GrpBytes& o, int x, int y, bool blended) {
    if (blended) o.push_back(at(alpha.pixels, w, x, y));
    o.push_back(at(indices.pixels, w, x, y));
  });
  return out;
}

GrpBytes encodeRle8(const GrpImage8& indices, const GrpImage8& mask) {
  if (!planeOk(indices) || !planeOk(mask) || !rleWidthOk(indices.width)) return {};
  if (mask.width != indices.width || mask.height != indices.height) return failed("mask differs in size");
  const int w = indices.width;
  // Any non-zero mask byte makes a pixel visible; every visible pixel is opaque, so no section
  // markers are written.
  auto classify = [&](int x, int y) { return at(mask.pixels, w, x, y) ? runOpaque : 0; };
  std::vector<RunStep> steps;
  if (!planRuns(w, indices.height, classify, rleLimits(false), steps)) return {};
  GrpBytes out = header(w, indices.height, grpSprite, 8);
  emitRle(out, steps, false, 1, [&](GrpBytes& o, int x, int y) { o.push_back(at(indices.pixels, w, x, y)); });
  return out;
}

GrpBytes encodeRle32(const GrpImage32& image) {
  if (!planeOk(image) || !rleWidthOk(image.width)) return {};
  const int w = image.width;
  auto classify = [&](int x, int y) {
    uint8_t a = alphaOf(at(image.pixels, w, x, y));
    return a == 0 ? 0 : a >= 128 ? runOpaque : runBlended;
  };
  std::vector<RunStep> steps;
  if (!planRuns(w, image.height, classify, rleLimits(true), steps)) return {};
  GrpBytes out = header(w, image.height, grpSprite, 32);
  emitRle(out, steps, true, 4, [&](GrpBytes& o, int x, int y) {
    uint32_t p = at(image.pixels, w, x, y);
    // Opaque pixels are stored with alpha exactly 0x80, while blended pixels keep their own alpha.
    if (alphaOf(p) >= 128) p = (p & 0x00FFFFFF) | 0x80000000u;
    putPixel(o, p);
  });
  return out;
}

GrpBytes encodeRle48(const GrpImage32& image, const std::vector<uint16_t>& levels) {
  if (!planeOk(image) || !rleWidthOk(image.width)) return {};
  if (levels.size() != image.pixels.size()) return failed("level plane differs in size");
  const int w = image.width;
  // Every visible pixel falls into one class and sections is false, so each pixel is 6 bytes: the
  // B, G, R, A word and then its 16-bit level.
  auto classify = [&](int x, int y) { return alphaOf(at(image.pixels, w, x, y)) ? runBlended : 0; };
  std::vector<RunStep> steps;
  if (!planRuns(w, image.height, classify, rleLimits(true), steps)) return {};
  GrpBytes out = header(w, image.height, grpSprite, 48);
  emitRle(out, steps, false, 6, [&](GrpBytes& o, int x, int y) {
    putPixel(o, at(image.pixels, w, x, y));
    putU16(o, at(levels, w, x, y));
  });
  return out;
}

// Table and group differ only in the type bit written to the header.
GrpBytes encodeTable(const std::vector<GrpBytes>& entries) { return encodeContainer(kGrpTableBit, entries); }
GrpBytes encodeGroup(const std::vector<GrpBytes>& entries) { return encodeContainer(kGrpGroupBit, entries); }

// Blocks run row by row. Each is kBlockEmpty, or kBlockStored followed by its width, height and
// pixels, and the stream ends with kBlockEnd. Edge blocks carry their real size: w 70 and bs 32
// give widths 32, 32 and 6.
GrpBytes encodeBlockImage(const GrpImage32& image, int bs) {
  if (!planeOk(image)) return {};
  if (bs < 1 || bs > 255) return failed("block size outside 1..255");
  const int w = image.width, h = image.height;
  const int columns = (w + bs - 1) / bs, rows = (h + bs - 1) / bs;
  // Only the number of blocks per row is limited here.
  if (columns > kBlockMaxPerRow) return failed("more than 255 blocks in a row");
  GrpBytes out = header(w, h, grpBlockImage, 32);
  Grp g = grpAt(out.data());
  // The block size is carried in param28.
  g.param28 = uint16_t(bs);
  setHeader(out, g);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int x0 = column * bs, y0 = row * bs;
      const int bw = std::min(bs, w - x0), bh = std::min(bs, h - y0);
      bool empty = true;
      for (int y = y0; y < y0 + bh && empty; ++y)
        for (int x = x0; x < x0 + bw && empty; ++x) empty = alphaOf(at(image.pixels, w, x, y)) == 0;
      if (empty) {
        out.push_back(kBlockEmpty);
        continue;
      }
      out.push_back(kBlockStored);
      out.push_back(uint8_t(bw));
      out.push_back(uint8_t(bh));
      for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) putPixel(out, at(image.pixels, w, x, y));
    }
  }
  out.push_back(kBlockEnd);
  return out;
}

// Each cell is kTileEmpty, a colour code or a tile id. Tile ids count up from 1 and colour codes
// count down from 0xFFFF, and maxColours together with the tile limit keeps both ranges on their
// own side of kTileSolidFirst.
GrpBytes encodeTileImage(const std::vector<GrpImage32>& frames, int ts) {
  if (!sameSize(frames)) return {};
  if (ts < 1 || ts > 255) return failed("tile size outside 1..255");
  if (frames.size() > 0x7FFFFFFF) return failed("too many frames");
  const int w = frames[0].width, h = frames[0].height;
  const int columns = (w + ts - 1) / ts, rows = (h + ts - 1) / ts;
  if (columns > 0xFFFF || rows > 0xFFFF) return failed("frame too large");
  const size_t recordBytes = size_t(tileRecordBytes(ts));
  const size_t maxColours = 0x10000 - kTileSolidFirst;
  std::vector<uint32_t> colours;
  std::map<uint32_t, uint16_t> colourCodes;
  std::map<GrpBytes, uint16_t, BytesOrder> known;
  GrpBytes tiles;
  std::vector<uint16_t> cells;
  for (const GrpImage32& frame : frames) {
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        const int x0 = column * ts, y0 = row * ts;
        const int cw = std::min(ts, w - x0), ch = std::min(ts, h - y0);
        const uint32_t first = at(frame.pixels, w, x0, y0);
        // Only full ts-by-ts cells can be solid, so a partial edge cell of one colour is stored as
        // a tile.
        bool empty = true, solid = cw == ts && ch == ts;
        for (int y = y0; y < y0 + ch; ++y)
          for (int x = x0; x < x0 + cw; ++x) {
            uint32_t p = at(frame.pixels, w, x, y);
            empty = empty && alphaOf(p) == 0;
            solid = solid && p == first;
          }
        if (empty) {
          cells.push_back(kTileEmpty);
          continue;
        }
        if (solid) {
          auto c = colourCodes.find(first);
          // Once the colour list is full, a new solid colour falls through and is stored as an
          // ordinary tile.
          if (c == colourCodes.end() && colours.size() < maxColours) {
            c = colourCodes.emplace(first, uint16_t(0xFFFF - colours.size())).first;
            colours.push_back(first);
          }
          if (c != colourCodes.end()) {
            cells.push_back(c->second);
            continue;
          }
        }
        // Unlike chip records, tile pixels are packed at the cell's own width cw; the rest of the
        // record stays zero.
        GrpBytes record(recordBytes, 0);
        record[0] = uint8_t(cw);
        record[1] = uint8_t(ch);
        size_t o = 2;
        for (int y = y0; y < y0 + ch; ++y)
          for (int x = x0; x < x0 + cw; ++x, o += 4) {
            uint32_t p = at(frame.pixels, w, x, y);
            std::memcpy(&record[o], &p, 4);
          }
        auto it = known.find(record);
        if (it == known.end()) {
          // Tile ids must stay below kTileSolidFirst, where the colour codes end.
          if (known.size() >= size_t(kTileSolidFirst - 1)) return failed("too many different tiles");
          it = known.emplace(record, uint16_t(known.size() + 1)).first;
          tiles.insert(tiles.end(), record.begin(), record.end());
        }
        cells.push_back(it->second);
      }
    }
  }
  // The width field holds the frame count; the height field packs ts low and the colour count
  // high.
  GrpBytes out = header(int32_t(frames.size()), int32_t(uint32_t(ts) | (uint32_t(colours.size()) << 16)),
                        grpTileImage, 32);
  Grp g = grpAt(out.data());
  // param20 and param24 hold the frame size, and param28/param30 hold the cell grid.
  g.param20 = w;
  g.param24 = h;
  g.param28 = uint16_t(columns);
  g.param30 = uint16_t(rows);
  setHeader(out, g);
  // After the header come the solid colours in code order (0xFFFF first), then the cells of every
  // frame, then the tiles in id order.
  for (uint32_t c : colours) putPixel(out, c);
  for (uint16_t c : cells) putU16(out, c);
  out.insert(out.end(), tiles.begin(), tiles.end());
  return out;
}

GrpBytes encodeChipMap32(const std::vector<GrpImage32>& layers, int chipSize, const std::vector<uint32_t>& extra,
                         uint16_t fitWidth, uint16_t fitHeight) {
  return encodeChipMap(layers, chipSize, extra, fitWidth, fitHeight, 32);
}

GrpBytes encodeChipMap8(const std::vector<GrpImage8>& layers, int chipSize, const std::vector<uint32_t>& extra,
                        uint16_t fitWidth, uint16_t fitHeight) {
  return encodeChipMap(layers, chipSize, extra, fitWidth, fitHeight, 8);
}

// The width is the glyph size and the height must be a whole multiple of it: 16x48 holds three
// glyphs. Width 0 is refused before the modulo.
GrpBytes encodeFontImage(const GrpImage8& glyphs) {
  if (!planeOk(glyphs)) return {};
  if (glyphs.width < 1 || glyphs.height % glyphs.width != 0)
    return failed("font plane must hold whole square glyphs stacked top to bottom");
  GrpBytes out = header(glyphs.width, glyphs.height, grpFontImage, 8);
  out.insert(out.end(), glyphs.pixels.begin(), glyphs.pixels.end());
  return out;
}

// Leaves a buffer shorter than a header unchanged.
void setGrpOffset(GrpBytes& image, int32_t dx, int32_t dy) {
  if (image.size() < kGrpHeaderSize) return;
  Grp g = grpAt(image.data());
  g.dx = dx;
  g.dy = dy;
  setHeader(image, g);
}
