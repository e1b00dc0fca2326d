// toneGrp, filterGrpChips and blitGrpToPlane.
#include "render2d/grp_walk.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "grp.h"
#include "render2d/chip_map.h"
#include "render2d/kernels.h"

namespace {

// Calls fn on every part of the image: the entries of a table (or the image itself), each
// group entry replaced by its parts.
template <class Fn>
void forEachPart(uint8_t* image, Fn fn) {
  auto entry = [&](uint8_t* e) {
    const Grp g = grpAt(e);
    if (!grpIsGroup(g.grpType)) {
      fn(e);
      return;
    }
    for (int32_t i = 0; i < g.width; ++i) fn(e + grpEntryPos(e, uint32_t(g.width), uint32_t(i)));
  };
  const Grp head = grpAt(image);
  if (!grpIsTable(head.grpType)) {
    entry(image);
    return;
  }
  for (int32_t i = 0; i < head.width; ++i) entry(image + grpEntryPos(image, uint32_t(head.width), uint32_t(i)));
}

}  // namespace

// Parts may share bytes (entries of a table may overlap), so changing one part's pixels could
// change another's header or runs: every span is gathered from the untouched image first.
int toneGrp(uint8_t* image, const uint8_t* curve) {
  std::vector<PixelSpan> spans;
  forEachPart(image, [&](uint8_t* part) {
    const Grp g = grpAt(part);
    const size_t base = size_t(part - image);
    if (g.grpType == grpPalette) spans.push_back({base + kGrpHeaderSize, size_t(std::max(g.width, 0))});
    else if (g.grpType == grpSprite && g.depth == 32) rle32PixelSpans(part, base, spans);
    else if (g.grpType == grpChipMap) chipPixelSpans(part, base, spans);
  });
  toneSpans(image, spans, curve);
  return 0;
}

int filterGrpChips(uint8_t* image, int32_t mode) {
  std::vector<PixelSpan> spans;
  forEachPart(image, [&](uint8_t* part) {
    if (grpAt(part).grpType == grpChipMap) chipPixelSpans(part, size_t(part - image), spans);
  });
  filterSpans(image, spans, mode);
  return 0;
}

int blitGrpToPlane(const uint8_t* src, uint8_t* dest, int32_t x, int32_t y, DrawOption option) {
  const Grp target = grpAt(dest);
  // The sprite kernels write 4-byte pixels.
  if (target.grpType != grpPlain || grpPlainPixelBytes(target.depth) != 4) return -1;
  const uint8_t* g = src;
  Grp head = grpAt(g);
  while (grpIsTable(head.grpType)) {
    const uint32_t index = option >> 16;
    if (head.width <= 0 || index >= uint32_t(head.width)) return -1;
    g += grpEntryPos(g, uint32_t(head.width), index);
    head = grpAt(g);
    option &= 0xFFFF;
  }
  int64_t ax = x, ay = y;
  uint32_t count = 1;
  const bool group = grpIsGroup(head.grpType);
  if (group) {
    ax += head.dx;
    ay += head.dy;
    count = uint32_t(std::max(head.width, 0));
  }
  uint32_t palette[kPaletteEntries] = {};
  bool havePalette = false;
  uint32_t* pixels = reinterpret_cast<uint32_t*>(dest + kGrpHeaderSize);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* part = group ? g + grpEntryPos(g, count, i) : g;
    const Grp p = grpAt(part);
    if (p.grpType == grpPalette) {
      const int32_t n = std::clamp<int32_t>(p.width, 0, int32_t(kPaletteEntries));
      std::memset(palette, 0, sizeof palette);
      std::memcpy(palette, part + kGrpHeaderSize, size_t(n) * 4);
      havePalette = true;
      continue;
    }
    if (p.grpType != grpSprite) continue;
    const int64_t px = ax + p.dx, py = ay + p.dy;
    if (px < 0 || py < 0 || px + p.width > target.width || py + p.height > target.height) continue;
    uint32_t* anchor = pixels + (py * target.width + px);
    if (p.depth == 9 && havePalette)
      planeKernels.drawRle9ToPlane(anchor, target.width, part + kGrpHeaderSize, palette);
    else if (p.depth == 32)
      planeKernels.drawRle32ToSurface(anchor, target.width, part + kGrpHeaderSize);
  }
  return 0;
}
