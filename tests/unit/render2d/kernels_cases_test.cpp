// Hand-worked sprite kernel cases, each drawn by both flavours: where the stream walk puts
// pixels in each orientation, how runs start and end, and the draw modes with rules of their
// own (marks, thresholds, level reveal, alpha-only and cleared-alpha modes).
#include <gtest/gtest.h>

#include <vector>

#include "kernel_flavours.h"
#include "kernel_streams.h"
#include "render2d/kernels.h"

namespace {

using streams::put32;

// A small surface of 1,024-pixel rows with the anchor well inside it.
struct Surface {
  std::vector<uint32_t> px = std::vector<uint32_t>(size_t(kPagePitch) * 64, 0x11223344u);
  uint32_t* anchor() { return px.data() + 32 * kPagePitch + 512; }
  uint32_t at(int x, int y) const { return px[size_t(32 + y) * kPagePitch + 512 + x]; }
};

// Draws with both flavours and returns both surfaces.
std::vector<Surface> drawBoth(int depth, DrawOption option, const std::vector<uint8_t>& stream,
                              const std::vector<uint32_t>& palette, BlendColor colour, uint32_t background) {
  std::vector<Surface> out(2);
  const SpriteKernelTable* tables[] = {spriteKernelTable(depth), kernels_sse2::spriteKernelTable(depth)};
  for (int f = 0; f < 2; ++f) {
    for (uint32_t& p : out[size_t(f)].px) p = background;
    SpriteKernel k = spriteKernelFor(tables[f], option);
    EXPECT_NE(k, nullptr);
    if (k) k(out[size_t(f)].anchor(), stream.data(), palette.data(), colour);
  }
  return out;
}

std::vector<uint32_t> rampPalette() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = 0x80000000u | i * 0x010101u;
  return p;
}

TEST(Rle9Cases, OpaqueRunPlacesPixelsAlongTheOrientation) {
  // First header switches to opaque: a run of three indices 0, 1, 2.
  std::vector<uint8_t> s;
  put32(s, rle9Header(0, 3, kRle9KindSwitch, 0));
  s.insert(s.end(), {0, 1, 2});
  put32(s, kRle9End);
  const std::vector<uint32_t> palette = rampPalette();
  struct Where { uint32_t orientation; int dx, dy; } cases[] = {{orientNormal, 1, 0}, {orientMirrored, -1, 0},
                                                               {orientTransposed, 0, 1}};
  for (const auto& c : cases)
    for (const Surface& out : drawBoth(9, modeNormal | c.orientation, s, palette, 0, 0)) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(out.at(c.dx * i, c.dy * i), palette[size_t(i)]) << c.orientation;
      EXPECT_EQ(out.at(c.dx * 3, c.dy * 3), 0u);
    }
}

TEST(Rle9Cases, KindCodesAndBackwardColumnDelta) {
  const std::vector<uint32_t> palette = rampPalette();
  // An end code first draws nothing.
  std::vector<uint8_t> empty;
  put32(empty, kRle9End | 0x12345);
  for (const Surface& out : drawBoth(9, modeNormal, empty, palette, 0, 7)) EXPECT_EQ(out.at(0, 0), 7u);
  // Blended start (alpha 128 writes the colour, alpha 0 keeps the page), then an opaque run
  // whose column delta -1 overwrites the last blended pixel.
  std::vector<uint8_t> s;
  put32(s, rle9Header(0, 2, kRle9KindKeep, 0));
  s.insert(s.end(), {128, 5, 0, 6});
  put32(s, rle9Header(0, 1, 2, -1));
  s.push_back(9);
  put32(s, kRle9End);
  for (const Surface& out : drawBoth(9, modeNormal, s, palette, 0, 7)) {
    EXPECT_EQ(out.at(0, 0), palette[5]);
    EXPECT_EQ(out.at(1, 0), palette[9]);
    EXPECT_EQ(out.at(2, 0), 7u);
  }
  // Mode 17 writes an opaque pixel whose colour has alpha 0x80 with alpha 0xFF.
  for (const Surface& out : drawBoth(9, modeMark, s, palette, 0, 7)) EXPECT_EQ(out.at(1, 0), palette[9] | 0xFF000000u);
}

// A blended run, a section marker, an opaque run stored 2 further, the end marker: the
// offset walk of the page kernel and the delta walk of the surface kernel draw the same.
TEST(Rle32Cases, BothWalksDrawTheSameSections) {
  std::vector<uint8_t> s;
  put32(s, 4096 + 8), put32(s, rlePackDelta(2, 1)), put32(s, 2), put32(s, 0x40FF0000), put32(s, 0x8000FF00);
  put32(s, kRleSwitchMarker);
  put32(s, 4096 - 4 * 2 - 4 + 2), put32(s, rlePackDelta(-3, 1)), put32(s, 1), put32(s, 0x1234ABCD);
  put32(s, kRleEndMarker);
  for (const Surface& page : drawBoth(32, modeNormal, s, {}, 0, 0)) {
    EXPECT_EQ(page.at(2, 1), 0x207F0000u);
    EXPECT_EQ(page.at(3, 1), 0x8000FF00u);
    EXPECT_EQ(page.at(1, 2), 0x1234ABCDu);  // opaque: the whole pixel
    for (const PlaneKernels* K : {&planeKernels, &kernels_sse2::planeKernels}) {
      Surface surface;
      for (uint32_t& p : surface.px) p = 0;
      K->drawRle32ToSurface(surface.anchor(), kPagePitch, s.data());
      EXPECT_EQ(surface.px, page.px);
    }
  }
}

struct PixelCase {
  const char* name;
  int depth;
  DrawOption option;
  uint32_t source;  // the pixel (depth 32, 48) or palette colour (depth 8, 9)
  uint32_t alpha;   // blended alpha byte (depth 9), level (depth 48), or 0x100 for an opaque pixel
  BlendColor colour;
  uint32_t destination, expected;
};

// One pixel of a stream of the case's depth.
std::vector<uint8_t> onePixel(const PixelCase& c) {
  std::vector<uint8_t> s;
  const bool opaque = c.alpha == 0x100;
  if (c.depth == 9) {
    put32(s, rle9Header(0, 1, opaque ? kRle9KindSwitch : kRle9KindKeep, 0));
    if (!opaque) s.push_back(uint8_t(c.alpha));
    s.push_back(0);
    put32(s, kRle9End);
    return s;
  }
  if (c.depth == 32 && opaque) put32(s, kRleSwitchMarker);
  put32(s, c.depth == 32 && opaque ? 2 : 0), put32(s, 0), put32(s, 1);
  if (c.depth == 8) s.push_back(0);
  else put32(s, c.source);
  if (c.depth == 48) s.push_back(uint8_t(c.alpha)), s.push_back(uint8_t(c.alpha >> 8));
  put32(s, kRleEndMarker);
  return s;
}

TEST(SpriteCases, ModesWithRulesOfTheirOwn) {
  const PixelCase cases[] = {
      {"behind: destination alpha 0 is drawn", 32, modeBehind, 0x80AABBCC, 0x100, 0, 0x00010203, 0x80AABBCC},
      {"behind: alpha 0x80 is negative, drawn", 32, modeBehind, 0x80AABBCC, 0x100, 0, 0x80010203, 0x80AABBCC},
      {"behind: alpha 1 is kept", 32, modeBehind, 0x80AABBCC, 0x100, 0, 0x01010203, 0x01010203},
      {"behind: alpha 127 is kept", 32, modeBehind, 0x80AABBCC, 0x100, 0, 0x7F010203, 0x7F010203},
      {"sub inverse: colour 0 keeps", 8, modeSubInverse, 0x00000000, 0x100, 0, 0x8090A0B0, 0x8090A0B0},
      {"sub inverse: colour 01 clears", 8, modeSubInverse, 0x01010101, 0x100, 0, 0x8090A0B0, 0},
      {"reveal: level 0 draws its own alpha", 48, modeLevelReveal, 0x40FF0000, 0x0000, 0x00FFFFFF, 0, 0x207F0000},
      {"reveal: level 4 leaves alpha 64", 48, modeLevelReveal, 0x80FF0000, 0x0400, 0x00FFFFFF, 0, 0x207F0000},
      {"reveal: level 8 draws nothing", 48, modeLevelReveal, 0x80FF0000, 0x08FF, 0x00FFFFFF, 0x11111111, 0x11111111},
      {"reveal: alpha 255 limited to 128", 48, modeLevelReveal, 0xFFFF0000, 0xFFFF, 0xFFFFFFFF, 0, 0xFFFF0000},
      {"alpha only keeps B, G, R", 32, modeAlphaOnly, 0x80FFFFFF, 0x100, 0x40000000, 0x12345678, 0x40345678},
      {"channel clear alpha writes alpha 0", 32, modeChannelClearAlpha, 0x80FFFFFF, 0x100, 0x80808080, 0x12345678,
       0x00FFFFFF},
      // Colour bytes above 128: only mode 6 of the normal orientation limits them to 128.
      {"channel limits its colour to 128", 32, modeChannel, 0x80000064, 0x100, 0x000000FF, 0, 0x00000064},
      {"mirrored channel takes its colour as passed", 32, uint32_t(modeChannel) | orientMirrored, 0x80000064, 0x100, 0x000000FF,
       0, 0x000000C7},
      {"channel clear alpha takes its colour as passed", 32, modeChannelClearAlpha, 0x80000064, 0x100, 0x000000FF, 0,
       0x000000C7},
      {"sub colour 0x00FFFFFF keeps the sprite", 9, modeSubColor, 0x80123456, 0x100, 0x00FFFFFF, 0, 0x80123456},
      {"sub colour 0 draws black, own alpha", 9, modeSubColor, 0x80123456, 0x100, 0, 0x11111111, 0x80000000},
      {"tone alpha 127/128 raises alpha", 32, modeToneAlpha, 0x80102030, 0x100, 0x807F7F7F, 0x00000000, 0xFF102030},
      {"tone 0x00 subtracts 254", 9, modeTone, 0xFFFFFFFF, 0x100, 0x00000000, 0, 0x01010101},
      {"mark of depth 32 sets bit 7", 32, modeMark, 0x12345678, 0x100, 0, 0, 0x92345678},
  };
  for (const PixelCase& c : cases) {
    const std::vector<uint8_t> stream = onePixel(c);
    const std::vector<uint32_t> palette(256, c.source);
    for (const Surface& out : drawBoth(c.depth, c.option, stream, palette, c.colour, c.destination))
      EXPECT_EQ(out.at(0, 0), c.expected) << c.name;
  }
}

TEST(SpriteCases, TransposedPlacesColumnsDownTheRows) {
  std::vector<uint8_t> s;
  put32(s, 4096 + 4), put32(s, rlePackDelta(1, 1)), put32(s, 2), put32(s, 0x80000001), put32(s, 0x80000002);
  put32(s, kRleEndMarker);
  // Stream (1, 1) and (2, 1) land on page columns X + 1 and rows Y + 1, Y + 2 at 0x400.
  for (const Surface& out : drawBoth(32, uint32_t(modeToneAlpha) | orientTransposed, s, {}, 0x807F7F7F, 0)) {
    EXPECT_EQ(out.at(1, 1) & 0x00FFFFFF, 1u);
    EXPECT_EQ(out.at(1, 2) & 0x00FFFFFF, 2u);
    EXPECT_EQ(out.at(2, 1), 0u);
  }
}

}  // namespace
