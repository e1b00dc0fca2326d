// System font glyphs on FreeType: the default face resolves to IPAGothic, ascents follow its
// OS/2 table, and outlines answer the size queries and failures the engine relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/glyphs.h"

namespace {

// The engine's default face name in Shift-JIS (full-width "MS" and "gothic").
constexpr const char* kDefaultFace = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
constexpr uint32_t kKan = 0x8ABF;  // a kanji

struct FontHolder {
  FontId id;
  explicit FontHolder(int size, const char* face = kDefaultFace) : id(fontCreate(face, size)) {}
  ~FontHolder() { fontDelete(id); }
};

TEST(Glyphs, DefaultFaceIsIpaGothicWithItsAscents) {
  // IPAGothic: 2048 units an em, Windows ascent 1802.
  struct Case {
    int size;
    int ascent;
  } cases[] = {{12, 11}, {16, 14}, {24, 21}, {32, 28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FontHolder f(c.size);
    ASSERT_NE(f.id, 0u);
    EXPECT_STREQ(fontFamily(f.id), "IPAGothic");
    EXPECT_EQ(fontAscent(f.id), c.ascent);
  }
  FontHolder ascii(24, "MS Gothic");
  EXPECT_STREQ(fontFamily(ascii.id), "IPAGothic");
}

TEST(Glyphs, KanjiBoxes) {
  // IPAGothic 003.03 under FreeType 2.12: the control box rounded outward.
  struct Case {
    int size;
    uint32_t width, height;
    int originX, originY, advance;
  } cases[] = {{12, 12, 11, 0, 10, 12}, {16, 16, 16, 0, 14, 16}, {24, 22, 22, 1, 20, 24}, {32, 30, 30, 1, 27, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    FontHolder f(c.size);
    ASSERT_NE(f.id, 0u);
    GlyphMetrics m{};
    int need = glyphOutline(f.id, kKan, GlyphGray64, &m, nullptr, 0);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_EQ(m.originX, c.originX);
    EXPECT_EQ(m.originY, c.originY);
    EXPECT_EQ(m.advanceX, c.advance);
    EXPECT_EQ(m.advanceY, 0);
    EXPECT_EQ(need, int(((c.width + 3) & ~3u) * c.height));
  }
}

TEST(Glyphs, LevelsAndMask) {
  FontHolder f(24);
  ASSERT_NE(f.id, 0u);
  GlyphMetrics m{};
  int need = glyphOutline(f.id, kKan, GlyphGray64, &m, nullptr, 0);
  ASSERT_GT(need, 0);
  std::vector<uint8_t> levels(size_t(need) + 8, 0xEE);
  EXPECT_EQ(glyphOutline(f.id, kKan, GlyphGray64, &m, levels.data(), uint32_t(need) - 1), -1);
  ASSERT_EQ(glyphOutline(f.id, kKan, GlyphGray64, &m, levels.data(), uint32_t(levels.size())), need);
  EXPECT_EQ(*std::max_element(levels.begin(), levels.begin() + need), 64);
  EXPECT_EQ(levels[size_t(need)], 0xEE);  // nothing written past the glyph
  const uint32_t pitch = (m.width + 3) & ~3u;
  for (uint32_t r = 0; r < m.height; ++r)
    for (uint32_t c = m.width; c < pitch; ++c) EXPECT_EQ(levels[r * pitch + c], 0) << r << "," << c;

  std::vector<uint8_t> grey16(static_cast<size_t>(need));
  ASSERT_EQ(glyphOutline(f.id, kKan, GlyphGray16, &m, grey16.data(), uint32_t(need)), need);
  EXPECT_EQ(*std::max_element(grey16.begin(), grey16.end()), 16);
  for (size_t i = 0; i < grey16.size(); ++i) {
    if (grey16[i] == 16) {
      EXPECT_GE(levels[i], 61) << i;
    }
    if (levels[i] == 0) {
      EXPECT_EQ(grey16[i], 0) << i;
    }
  }

  int maskNeed = glyphOutline(f.id, kKan, GlyphMask, &m, nullptr, 0);
  EXPECT_EQ(maskNeed, int(((m.width + 31) / 32) * 4 * m.height));
  std::vector<uint8_t> mask(static_cast<size_t>(maskNeed));
  ASSERT_EQ(glyphOutline(f.id, kKan, GlyphMask, &m, mask.data(), uint32_t(maskNeed)), maskNeed);
  // A set bit is a pixel with at least half coverage.
  for (uint32_t r = 0; r < m.height; ++r)
    for (uint32_t c = 0; c < m.width; ++c) {
      bool bit = mask[r * ((m.width + 31) / 32) * 4 + c / 8] & (0x80 >> (c % 8));
      uint8_t level = levels[r * pitch + c];
      if (bit) {
        EXPECT_GE(level, 32) << r << "," << c;
      } else {
        EXPECT_LE(level, 32) << r << "," << c;
      }
    }
}

TEST(Glyphs, Failures) {
  FontHolder f(24);
  ASSERT_NE(f.id, 0u);
  GlyphMetrics m{};
  EXPECT_EQ(glyphOutline(f.id, ' ', GlyphGray64, &m, nullptr, 0), -1);       // empty outline
  EXPECT_EQ(glyphOutline(f.id, 0x8140, GlyphGray64, &m, nullptr, 0), -1);    // full-width space
  EXPECT_EQ(glyphOutline(f.id + 1000, kKan, GlyphGray64, &m, nullptr, 0), -1);
  EXPECT_EQ(glyphOutline(f.id, kKan, GlyphFormat(9), &m, nullptr, 0), -1);
  EXPECT_GT(glyphOutline(f.id, 'A', GlyphGray64, &m, nullptr, 0), 0);
  EXPECT_EQ(fontCreate(kDefaultFace, 0), 0u);
  EXPECT_EQ(fontCreate(kDefaultFace, 4096), 0u);
  EXPECT_EQ(fontAscent(0), 0);
  std::string longName(500, 'x');
  FontHolder unknown(16, longName.c_str());  // an unknown face still finds a Japanese face
  EXPECT_NE(unknown.id, 0u);
  EXPECT_GT(glyphOutline(unknown.id, kKan, GlyphGray64, &m, nullptr, 0), 0);
}

}  // namespace
