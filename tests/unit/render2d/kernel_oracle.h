// A naive reference for the sprite kernels: decode a stream into its pixels in stream order,
// then composite each one onto the page with the per-lane formulas of its draw mode, one byte
// at a time with the reference lane functions of pixel_ops.h. Nothing here shares code with the
// walkers or the kernel operations.
#pragma once
#include <cstdint>
#include <vector>

#include "draw_option.h"
#include "grp.h"
#include "render2d/pixel_ops.h"

namespace oracle {

struct SpritePixel {
  int64_t c, r;     // stream column and row
  bool opaque;
  uint32_t s;       // colour (palette colour for depths 8 and 9)
  uint32_t a;       // blended pixels: the alpha byte as stored
  uint32_t level;   // depth 48
};

// The pixels of a validated stream in drawing order, positions from the packed deltas (depth
// 8, 32, 48) or the run headers (depth 9).
inline std::vector<SpritePixel> decode(const uint8_t* stream, int depth, const uint32_t* palette) {
  std::vector<SpritePixel> out;
  const uint8_t* p = stream;
  int64_t c = 0, r = 0;
  bool opaque = false;
  if (depth == 9) {
    for (;;) {
      uint32_t h = readU32(p);
      p += 4;
      uint32_t kind = (h >> 19) & 3;
      if (kind == 3) return out;
      if (kind == 1 || kind == 2) opaque = !opaque;
      c += int32_t(h) >> 21;
      r += h & 0x1FF;
      uint32_t n = (h >> 9) & 0x3FF;
      for (uint32_t i = 0; i < n; ++i, ++c) {
        if (opaque) {
          out.push_back({c, r, true, palette[*p], 0, 0});
          p += 1;
        } else {
          out.push_back({c, r, false, palette[p[1]], p[0], 0});
          p += 2;
        }
      }
    }
  }
  opaque = depth == 8;
  for (;;) {
    uint32_t offset = readU32(p);
    if (offset == 0xFFFFFFFFu) return out;
    if (offset == 0xFFFFFFFEu) {
      p += 4;
      opaque = !opaque;
      continue;
    }
    uint32_t packed = readU32(p + 4), n = readU32(p + 8);
    p += 12;
    c += int32_t(packed) >> 16;
    r += packed & 0xFFF;
    for (uint32_t i = 0; i < n; ++i, ++c) {
      if (depth == 8) {
        out.push_back({c, r, true, palette[*p], 0, 0});
        p += 1;
      } else if (depth == 32) {
        uint32_t s = readU32(p);
        out.push_back({c, r, opaque, s, s >> 24, 0});
        p += 4;
      } else {
        uint32_t s = readU32(p);
        out.push_back({c, r, false, s, s >> 24, readU16(p + 4)});
        p += 6;
      }
    }
  }
}

inline uint32_t bytes(const uint8_t b[4]) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The new destination pixel for one sprite pixel drawn in a draw mode.
inline uint32_t composite(int depth, uint32_t mode, uint32_t orientation, uint32_t dp, const SpritePixel& px,
                          uint32_t colour) {
  if (mode == 16) mode = 0;
  // Only mode 6 of the normal orientation limits its colour bytes to 128.
  bool clampChannel = depth == 32 && orientation == 0 && mode == 6;
  if (depth == 32 && mode == 0 && (orientation == 0x200 || orientation == 0x300)) {
    mode = 6;
    colour = 0x007F7F7F;
  }
  if (depth == 32 && mode == 0 && orientation >= 0x400) {
    mode = 12;
    colour = 0x7F7F7F7F;
  }
  if (mode == 17) {
    if (px.opaque) return px.s | (depth == 9 ? 0x7F000000u : 0x80000000u);
    mode = 0;
  }
  const uint8_t dA = pixelByte(dp, 3), cA = pixelByte(colour, 3);
  if (mode == 18) {
    if (int8_t(dA) > int8_t(uint8_t(colour))) return dp;
    mode = 0;
  }
  if (mode == 33) {
    uint8_t alpha = px.opaque ? cA : uint8_t(scale7Lane(uint16_t(px.a), cA));
    return (dp & 0x00FFFFFFu) | uint32_t(alpha) << 24;
  }
  uint8_t out[4];
  for (int i = 0; i < 4; ++i) {
    const uint8_t d = pixelByte(dp, i), s = pixelByte(px.s, i), c = pixelByte(colour, i);
    const uint16_t a = uint16_t(px.a);
    const bool op = px.opaque;
    uint8_t sp;
    switch (mode) {
      case 0:
        out[i] = op ? s : blend7Lane(d, s, a);
        break;
      case 1:
        sp = depth == 9 ? satAddByte(s, c) : s;
        out[i] = op ? satAddByte(d, sp) : addScaledLane(d, sp, a);
        break;
      case 2:
        sp = satAddByte(s, c);
        out[i] = op ? sp : blend7Lane(d, sp, a);
        break;
      case 3:
        out[i] = op ? satSubByte(d, s) : subScaledLane(d, s, a);
        break;
      case 4:
        if (depth == 8) {
          out[i] = satSubByte(d, uint8_t(256 - s));
        } else {
          sp = uint8_t(255 - s);
          out[i] = op ? satSubByte(d, sp) : subScaledLane(d, sp, a);
        }
        break;
      case 5:
        sp = i < 3 ? satSubByte(s, uint8_t(255 - c)) : s;
        out[i] = op ? sp : blend7Lane(d, sp, a);
        break;
      case 6:
      case 32: {
        uint8_t cc = clampChannel && c > 128 ? 128 : c;
        out[i] = op ? blend7Lane(d, s, cc) : blend7Lane(d, s, scale7Lane(a, cc));
        if (mode == 32 && i == 3) out[i] = 0;
        break;
      }
      case 7:
      case 8:
        sp = i == 3 ? s : mode == 7 ? satAddByte(s, c) : satSubByte(s, uint8_t(255 - c));
        out[i] = op ? blend7Lane(d, sp, cA) : blend7Lane(d, sp, scale7Lane(a, cA));
        break;
      case 9:
        out[i] = multiplyHalfLane(d, s);
        break;
      case 10:
        out[i] = toneShiftLane(d, toneOffsetLane(s));
        break;
      case 11:
        sp = toneShiftLane(s, toneOffsetLane(c));
        out[i] = op ? sp : blend7Lane(d, sp, a);
        break;
      case 12: {
        int16_t t = depth == 32 && i == 3 ? int16_t(2 * cA) : toneOffsetLane(c);
        sp = toneShiftLane(s, t);
        out[i] = op ? blend7Lane(d, sp, cA) : blend7Lane(d, sp, scale7Lane(a, cA));
        break;
      }
      case 13: {
        int levelHigh = int(px.level >> 8), over = levelHigh - cA;
        int alphaLoss = 16 * (over > 0 ? over : 0);
        int alpha = pixelByte(px.s, 3) - alphaLoss;
        if (alpha < 0) alpha = 0;
        int loss = i < 3 ? 16 * (255 - c) : alphaLoss;
        int v = s - loss;
        if (v < 0) v = 0;
        out[i] = blend7Lane(d, uint8_t(v), uint16_t(alpha > 128 ? 128 : alpha));
        break;
      }
      case 34: {
        uint16_t w = op ? satAddSignedByte(dA, c) : scale7Lane(satAddSignedByte(uint8_t(a), dA), c);
        out[i] = blend7Lane(d, s, w);
        break;
      }
      case 35: {
        uint16_t w = op ? satSubByte(c, dA) : scale7Lane(satSubByte(uint8_t(a), dA), c);
        out[i] = blend7Lane(d, s, w);
        break;
      }
      default:
        out[i] = d;
        break;
    }
  }
  return bytes(out);
}

}  // namespace oracle
