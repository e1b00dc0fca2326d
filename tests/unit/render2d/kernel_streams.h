// Seeded random sprite streams, palettes and colours for the kernel tests: raw streams built
// run by run (overlapping runs, kind switches, weights inside the 0..128 model or anywhere in
// 0..255), and streams of random pictures made by the image writers. Every stream passes the
// load-time check before a test draws it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "grp.h"
#include "render2d/grp_validate.h"
#include "tools/qmgrp/grp_encode.h"

namespace streams {

using Rng = std::mt19937;

inline int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// A byte that serves as a weight: 0..128 inside the model, any byte outside it.
inline uint8_t weightByte(Rng& rng, bool inModel) {
  if (inModel) return uint8_t(uniform(rng, 0, 3) == 0 ? (uniform(rng, 0, 1) ? 0 : 128) : uniform(rng, 0, 128));
  return uint8_t(rng());
}

inline uint32_t colourWord(Rng& rng, bool inModel) {
  uint32_t c = 0;
  for (int i = 0; i < 4; ++i) c |= uint32_t(inModel ? weightByte(rng, true) : uint8_t(rng())) << (8 * i);
  return c;
}

// 256 colours with any alpha byte; a few entries zero as a palette part shorter than 256 leaves.
inline std::vector<uint32_t> palette(Rng& rng) {
  std::vector<uint32_t> p(256);
  for (uint32_t& c : p) c = uniform(rng, 0, 15) == 0 ? 0 : uint32_t(rng());
  return p;
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

inline std::vector<uint8_t> header(int w, int h, int depth) {
  Grp g{};
  g.width = w;
  g.height = h;
  g.grpType = grpSprite;
  g.depth = int16_t(depth);
  std::vector<uint8_t> out(sizeof g);
  std::memcpy(out.data(), &g, sizeof g);
  return out;
}

struct Run {
  int c, r, count;
  bool opaque;
};

// Runs top to bottom; within a row a run may start anywhere, even back over the previous one
// (allowBack), and each run picks its kind at random.
inline std::vector<Run> randomRuns(Rng& rng, int w, int h, bool allowBack, bool kinds) {
  std::vector<Run> runs;
  int end = 0, row = 0;
  for (int r = 0; r < h; ++r) {
    int n = uniform(rng, 0, 3);
    int c = 0;
    for (int k = 0; k < n; ++k) {
      int start = allowBack && r == row ? uniform(rng, 0, w - 1) : uniform(rng, std::min(c, w - 1), w - 1);
      if (!allowBack && r == row && start < end) start = end;
      if (start >= w) break;
      int count = uniform(rng, 1, std::min(w - start, 60));
      runs.push_back({start, r, count, kinds && uniform(rng, 0, 1) == 1});
      c = start + count;
      end = c;
      row = r;
    }
  }
  return runs;
}

// Depth-9 stream of raw runs; blended pixels carry weight bytes.
inline std::vector<uint8_t> rawRle9(Rng& rng, int w, int h, bool inModel) {
  std::vector<uint8_t> g = header(w, h, 9);
  int c = 0, r = 0;
  bool opaque = false;
  for (const Run& run : randomRuns(rng, w, h, true, true)) {
    uint32_t kind = run.opaque == opaque ? 0 : uint32_t(uniform(rng, 1, 2));
    opaque = run.opaque;
    put32(g, rle9Header(uint32_t(run.r - r), uint32_t(run.count), kind, run.c - c));
    for (int i = 0; i < run.count; ++i) {
      if (!opaque) g.push_back(weightByte(rng, inModel));
      g.push_back(uint8_t(rng()));
    }
    c = run.c + run.count;
    r = run.r;
  }
  put32(g, rle9Header(uint32_t(rng()), uint32_t(rng()), kRle9KindEnd, 0) | kRle9End);
  return g;
}

// Depth-8, 32 or 48 stream of raw runs: offsets in a 1,024-pixel page agreeing with the packed
// deltas, the offset after a section marker stored 2 larger.
inline std::vector<uint8_t> rawRle(Rng& rng, int w, int h, int depth, bool inModel) {
  std::vector<uint8_t> g = header(w, h, depth);
  int64_t c = 0, r = 0, linear = 0;
  bool opaque = false;
  for (const Run& run : randomRuns(rng, w, h, false, depth == 32)) {
    if (run.opaque != opaque) {
      put32(g, kRleSwitchMarker);
      linear -= 2;
      opaque = run.opaque;
    }
    int64_t target = int64_t(run.r) * kRlePageStride + int64_t(run.c) * 4;
    put32(g, uint32_t(target - linear));
    put32(g, rlePackDelta(int32_t(run.c - c), uint32_t(run.r - r)));
    put32(g, uint32_t(run.count));
    for (int i = 0; i < run.count; ++i) {
      if (depth == 8) {
        g.push_back(uint8_t(rng()));
        continue;
      }
      uint32_t s = uint32_t(rng()) & 0x00FFFFFFu;
      s |= uint32_t(opaque ? uint8_t(rng()) : weightByte(rng, inModel)) << 24;
      put32(g, s);
      if (depth == 48) {
        // Levels often near the low end, where the reveal threshold of a colour in the model lies.
        uint16_t level = uint16_t(uniform(rng, 0, 1) ? rng() : uniform(rng, 0, 0x1000) + (uniform(rng, 0, 128) << 8));
        g.push_back(uint8_t(level));
        g.push_back(uint8_t(level >> 8));
      }
    }
    c = run.c + run.count;
    r = run.r;
    linear = target + 4 * int64_t(run.count);
  }
  put32(g, kRleEndMarker);
  return g;
}

// A random picture with transparent patches, through the image writer of its depth.
inline std::vector<uint8_t> encodedSprite(Rng& rng, int w, int h, int depth) {
  GrpImage8 indices{w, h, std::vector<uint8_t>(size_t(w) * h)};
  GrpImage8 mask{w, h, std::vector<uint8_t>(size_t(w) * h)};
  GrpImage32 image{w, h, std::vector<uint32_t>(size_t(w) * h)};
  std::vector<uint16_t> levels(size_t(w) * h);
  for (size_t i = 0; i < indices.pixels.size(); ++i) {
    bool hole = ((i % size_t(w)) / 7 + (i / size_t(w)) / 5) % 3 == 0;
    indices.pixels[i] = uint8_t(rng());
    uint8_t alpha = hole ? 0 : uniform(rng, 0, 2) == 0 ? 128 : uint8_t(uniform(rng, 0, 128));
    mask.pixels[i] = alpha;
    image.pixels[i] = (uint32_t(rng()) & 0x00FFFFFFu) | uint32_t(alpha) << 24;
    levels[i] = uint16_t(rng());
  }
  switch (depth) {
    case 9:
      return encodeRle9(indices, mask);
    case 8:
      return encodeRle8(indices, mask);
    case 32:
      return encodeRle32(image);
    default:
      return encodeRle48(image, levels);
  }
}

// A sprite of a depth checked by validateGrp: raw or written by the image writers.
inline std::vector<uint8_t> sprite(Rng& rng, int depth, int w, int h, int variant) {
  std::vector<uint8_t> g = variant == 0   ? encodedSprite(rng, w, h, depth)
                           : depth == 9  ? rawRle9(rng, w, h, variant == 1)
                                         : rawRle(rng, w, h, depth, variant == 1);
  GrpFault fault{};
  EXPECT_EQ(validateGrp(g.data(), g.size(), &fault), grpValid) << fault.reason << " at " << fault.at;
  return g;
}

}  // namespace streams
