// The sprite stream walkers. Each walks one stream layout in one orientation and hands every
// pixel, in stream order, to a pixel operation:
//   op.blended(d, s, a) -> new d   (a blended pixel: source colour s, its alpha byte a)
//   op.opaque(d, s)     -> new d   (an opaque pixel)
//   op.level(d, s, l)   -> new d   (depth 48: the pixel with its 16-bit level)
// An operation may also offer blendedRun/opaqueRun (dest, source pixels, count) for the runs
// of depth 32 whose pixels lie side by side on the destination; the walkers then hand it the
// whole run.
//
// The orientation is a template argument: the walkers move the position by column * its
// column step plus row * its row step (draw_option.h), both in pixels for a row pitch that the
// page kernels fix at compile time. Positions are kept as pixel (or byte) offsets from the
// anchor, so nothing is formed outside the destination except the pixels the stream places.
#pragma once
#include <cstddef>
#include <cstdint>

#include "grp.h"

// Pixel steps of an orientation for rows pitch pixels apart.
template <uint32_t Orient>
struct OrientStrides {
  static constexpr OrientationSteps steps = orientationSteps[(Orient >> 8) & 7];
  static constexpr ptrdiff_t column(ptrdiff_t pitch) { return steps.columnDx + steps.columnDy * pitch; }
  static constexpr ptrdiff_t row(ptrdiff_t pitch) { return steps.rowDx + steps.rowDy * pitch; }
  // Runs whose pixels lie side by side, left to right.
  static constexpr bool contiguous = steps.columnDx == 1 && steps.columnDy == 0;
};

// Depth-9 stream: 32-bit run headers, blended pixels of (alpha, index), opaque pixels of an
// index; the stream starts blended.
template <uint32_t Orient, class Op>
inline void walkRle9(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream, const uint32_t* palette, const Op& op) {
  const ptrdiff_t columnStep = OrientStrides<Orient>::column(pitch);
  const ptrdiff_t rowStep = OrientStrides<Orient>::row(pitch);
  ptrdiff_t at = 0;
  bool opaque = false;
  for (;;) {
    const uint32_t head = readU32(stream);
    stream += 4;
    const uint32_t kind = rle9Kind(head);
    if (kind == kRle9KindEnd) return;
    if (kind != kRle9KindKeep) opaque = !opaque;
    at += rle9ColumnDelta(head) * columnStep + ptrdiff_t(rle9RowDelta(head)) * rowStep;
    const uint32_t count = rle9Count(head);
    if (opaque) {
      for (uint32_t i = 0; i < count; ++i, at += columnStep) anchor[at] = op.opaque(anchor[at], palette[stream[i]]);
      stream += count;
    } else {
      for (uint32_t i = 0; i < count; ++i, at += columnStep, stream += 2)
        anchor[at] = op.blended(anchor[at], palette[stream[1]], stream[0]);
    }
  }
}

template <class Op>
concept HasRuns = requires(const Op& op, uint32_t* d, const uint8_t* s) {
  op.blendedRun(d, s, 1u);
  op.opaqueRun(d, s, 1u);
};

// One run of count pixels from src at anchor[at], then at moves one step past it.
template <int Depth, bool Contiguous, class Op>
inline const uint8_t* drawRleRun(uint32_t* anchor, ptrdiff_t& at, ptrdiff_t columnStep, const uint8_t* src,
                                 uint32_t count, bool opaque, const uint32_t* palette, const Op& op) {
  if constexpr (Depth == 8) {
    for (uint32_t i = 0; i < count; ++i, at += columnStep) anchor[at] = op.opaque(anchor[at], palette[src[i]]);
    return src + count;
  } else if constexpr (Depth == 48) {
    for (uint32_t i = 0; i < count; ++i, at += columnStep, src += 6)
      anchor[at] = op.level(anchor[at], readU32(src), readU16(src + 4));
    return src;
  } else {
    if constexpr (Contiguous && HasRuns<Op>) {
      if (opaque) op.opaqueRun(anchor + at, src, count);
      else op.blendedRun(anchor + at, src, count);
      at += ptrdiff_t(count) * columnStep;
      return src + 4 * size_t(count);
    } else {
      if (opaque) {
        for (uint32_t i = 0; i < count; ++i, at += columnStep, src += 4) anchor[at] = op.opaque(anchor[at], readU32(src));
      } else {
        for (uint32_t i = 0; i < count; ++i, at += columnStep, src += 4) {
          const uint32_t s = readU32(src);
          anchor[at] = op.blended(anchor[at], s, s >> 24);
        }
      }
      return src;
    }
  }
}

// Depth-8, 32 and 48 streams of 12-byte run headers and markers.
//
// FollowOffsets (the normal orientation on a work page): the position moves by each run's byte
// offset in a 1,024-pixel page and by every marker's own value (a section marker moves it back
// two bytes, which the next offset makes good). Otherwise the position moves by the packed
// deltas mapped through the orientation and markers leave it alone.
//
// Depth 32 starts in the blended section and switches at every section marker. Depth 8 and 48
// have one section: every marker ends them when following offsets, the end marker otherwise.
template <int Depth, uint32_t Orient, bool FollowOffsets, class Op>
inline void walkRle(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream, const uint32_t* palette, const Op& op) {
  const ptrdiff_t columnStep = OrientStrides<Orient>::column(pitch);
  const ptrdiff_t rowStep = OrientStrides<Orient>::row(pitch);
  constexpr bool contiguous = OrientStrides<Orient>::contiguous;
  bool opaque = Depth == 8;
  if constexpr (FollowOffsets) {
    static_assert(Orient == orientNormal);
    uint8_t* base = reinterpret_cast<uint8_t*>(anchor);
    ptrdiff_t byteAt = 0;
    for (;;) {
      const uint32_t offset = readU32(stream);
      if (offset >= kRleSwitchMarker) {
        stream += 4;
        if (Depth != 32 || offset == kRleEndMarker) return;
        opaque = !opaque;
        byteAt -= 2;
        continue;
      }
      byteAt += ptrdiff_t(offset);
      const uint32_t count = readU32(stream + 8);
      uint32_t* runStart = reinterpret_cast<uint32_t*>(base + byteAt);
      ptrdiff_t at = 0;
      stream = drawRleRun<Depth, true>(runStart, at, 1, stream + sizeof(RleRun), count, opaque, palette, op);
      byteAt += 4 * ptrdiff_t(count);
    }
  } else {
    ptrdiff_t at = 0;
    for (;;) {
      const uint32_t offset = readU32(stream);
      if (offset >= kRleSwitchMarker) {
        stream += 4;
        if (offset == kRleEndMarker) return;
        if (Depth == 32) opaque = !opaque;
        continue;
      }
      const uint32_t packed = readU32(stream + 4);
      const uint32_t count = readU32(stream + 8);
      at += rleColumnDelta(packed) * columnStep + ptrdiff_t(rleRowDelta(packed)) * rowStep;
      stream = drawRleRun<Depth, contiguous>(anchor, at, columnStep, stream + sizeof(RleRun), count, opaque, palette, op);
    }
  }
}
