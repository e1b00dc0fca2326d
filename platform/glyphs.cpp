// System font glyphs on FreeType, faces found through fontconfig.
#include "platform/glyphs.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/text_codec.h"

namespace {

// The engine's default face names its gothic face; IPAGothic stands in for it, and any
// Japanese face name falls back to it before the machine's other fonts.
constexpr const char* kAliases =
    "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
    "<alias binding=\"strong\"><family>\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF</family>"
    "<prefer><family>IPAGothic</family></prefer></alias>"
    "<alias binding=\"strong\"><family>MS Gothic</family><prefer><family>IPAGothic</family></prefer></alias>"
    "</fontconfig>";

// face is owned here and freed by FT_Done_Face in fontDelete. ascent is already scaled to pixels
// by scaleRound.
struct Font {
  FT_Face face = nullptr;
  int height = 0;
  int ascent = 0;
};

// There is one state for the process, and every field is read and written only under lock. started
// and failed make initialisation run once and remember its outcome. next hands out font ids and
// skips 0 when it wraps.
struct GlyphState {
  std::mutex lock;
  bool started = false;
  bool failed = false;
  FT_Library library = nullptr;
  FcConfig* config = nullptr;
  std::map<FontId, Font> fonts;
  FontId next = 1;
  std::string version;
};

GlyphState& state() {
  static GlyphState s;
  return s;
}

// Only the first call initialises; later calls repeat its result. The alias document is parsed
// after the machine's configuration, so its strong aliases take part in every match. A failure to
// parse it is ignored.
bool start(GlyphState& s) {
  if (s.started) return !s.failed;
  s.started = true;
  if (FT_Init_FreeType(&s.library) != 0) {
    s.failed = true;
    return false;
  }
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(s.library, &major, &minor, &patch);
  s.version = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  s.config = FcInitLoadConfigAndFonts();
  if (!s.config) {
    s.failed = true;
    return false;
  }
  FcConfigParseAndLoadFromMemory(s.config, reinterpret_cast<const FcChar8*>(kAliases), FcFalse);
  return true;
}

// The font file and face index fontconfig picks for a family name and language ja.
bool matchFace(GlyphState& s, const std::string& family, std::string* file, int* index) {
  // An empty family adds no family, so the pattern keeps only language ja and scalable and
  // fontconfig chooses its own default. FcConfigSubstitute runs before FcDefaultSubstitute, the
  // order FcFontMatch expects of a pattern. A match without a face index is taken as index 0.
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(s.config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(s.config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* path = nullptr;
  int idx = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
  if (ok) {
    *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &idx) != FcResultMatch) idx = 0;
    *index = idx;
  }
  FcPatternDestroy(match);
  return ok;
}

// The Unicode code point of a Shift-JIS code, 0 when it has none.
uint32_t codePoint(uint32_t code) {
  // A code above 0xFF is split into lead (high byte) and trail. A single '?' coming back from
  // sjisToUtf8 is taken as "no mapping" unless the code was '?' itself. The UTF-8 is decoded here:
  // for example, bytes E3 81 82 give 3 << 12 | 1 << 6 | 2 = 0x3042.
  char sjis[3] = {};
  if (code > 0xFF) {
    sjis[0] = char(code >> 8);
    sjis[1] = char(code & 0xFF);
  } else {
    sjis[0] = char(code);
  }
  if (code == 0) return 0;
  std::string u = sjisToUtf8(std::string_view(sjis, code > 0xFF ? 2 : 1));
  const unsigned char* p = reinterpret_cast<const unsigned char*>(u.data());
  size_t n = u.size();
  if (n == 1 && p[0] == '?' && !(code == '?')) return 0;
  if (n == 1) return p[0];
  if (n == 2 && (p[0] & 0xE0) == 0xC0) return uint32_t(p[0] & 0x1F) << 6 | (p[1] & 0x3F);
  if (n == 3 && (p[0] & 0xF0) == 0xE0) return uint32_t(p[0] & 0x0F) << 12 | uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  if (n == 4 && (p[0] & 0xF8) == 0xF0)
    return uint32_t(p[0] & 0x07) << 18 | uint32_t(p[1] & 0x3F) << 12 | uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
  return 0;
}

// Rounds half up for non-negative units. For example, 1800 units at height 16 with 2048 units per
// em gives (28800 + 1024) / 2048 = 14.
int scaleRound(long units, int height, int unitsPerEm) {
  if (unitsPerEm <= 0) return 0;
  return int((int64_t(units) * height + unitsPerEm / 2) / unitsPerEm);
}

}  // namespace

FontId fontCreate(const char* sjisFace, int pixelHeight) {
  // The height range is checked before the lock is taken. A null face name becomes an empty name,
  // which matches fontconfig's default. Each failure returns 0, and a face that was already opened
  // is freed when the pixel size is refused.
  if (pixelHeight < 1 || pixelHeight > 4095) return 0;
  GlyphState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!start(s)) return 0;
  std::string face;
  if (sjisFace) face.assign(sjisFace, strnlen(sjisFace, kFaceNameMax));
  std::string file;
  int index = 0;
  if (!matchFace(s, sjisToUtf8(face), &file, &index)) return 0;
  Font f;
  f.height = pixelHeight;
  if (FT_New_Face(s.library, file.c_str(), index, &f.face) != 0) return 0;
  if (FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(pixelHeight)) != 0) {
    FT_Done_Face(f.face);
    return 0;
  }
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.face, FT_SFNT_OS2));
  // FreeType reports an absent OS/2 table as version 0xFFFF; in that case the hhea ascender is
  // used instead.
  long ascentUnits = os2 && os2->version != 0xFFFF ? long(os2->usWinAscent) : long(f.face->ascender);
  f.ascent = scaleRound(ascentUnits, pixelHeight, f.face->units_per_EM);
  FontId id = s.next++;
  if (s.next == 0) s.next = 1;
  s.fonts[id] = std::move(f);
  return id;
}

// An unknown id, including 0, is ignored.
void fontDelete(FontId font) {
  GlyphState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.fonts.find(font);
  if (it == s.fonts.end()) return;
  FT_Done_Face(it->second.face);
  s.fonts.erase(it);
}

int fontAscent(FontId font) {
  GlyphState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.fonts.find(font);
  return it == s.fonts.end() ? 0 : it->second.ascent;
}

// The returned string belongs to the FreeType face and stays valid only until fontDelete of that
// font.
const char* fontFamily(FontId font) {
  GlyphState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.fonts.find(font);
  if (it == s.fonts.end() || !it->second.face->family_name) return "";
  return it->second.face->family_name;
}

// This calls start so that the version is known before any font exists. It is empty when FreeType
// failed to initialise.
const char* glyphLibraryVersion() {
  GlyphState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  start(s);
  return s.version.c_str();
}

int glyphOutline(FontId font, uint32_t code, GlyphFormat format, GlyphMetrics* metrics, uint8_t* buffer,
                 uint32_t bufferSize) {
  if (format != GlyphMask && format != GlyphGray16 && format != GlyphGray64) return -1;
  GlyphState& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.fonts.find(font);
  if (it == s.fonts.end()) return -1;
  FT_Face face = it->second.face;
  uint32_t cp = codePoint(code);
  if (cp == 0) return -1;
  FT_UInt index = FT_Get_Char_Index(face, cp);
  if (index == 0) return -1;
  // Embedded bitmaps and hinting are both turned off, so the slot holds the scalable outline at
  // the pixel size set in fontCreate.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return -1;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return -1;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  // Outline units are 26.6 fixed point (64 to a pixel), and the box is widened outward to whole
  // pixels. For example, xMin 70 and xMax 600 give x0 = 64, x1 = 640 and w = 9.
  FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63;
  FT_Pos x1 = (box.xMax + 63) & ~63, y1 = (box.yMax + 63) & ~63;
  uint32_t w = uint32_t((x1 - x0) >> 6), h = uint32_t((y1 - y0) >> 6);
  if (w == 0 || h == 0) return -1;
  GlyphMetrics m{};
  m.width = w;
  m.height = h;
  m.originX = int32_t(x0 >> 6);
  m.originY = int32_t(y1 >> 6);
  m.advanceX = int16_t((slot->advance.x + 32) >> 6);
  m.advanceY = 0;
  if (metrics) *metrics = m;
  // For w = 9, a mask row is ((9 + 31) / 32) * 4 = 4 bytes and a grey row is (9 + 3) & ~3 = 12
  // bytes.
  uint32_t pitch = format == GlyphMask ? ((w + 31) / 32) * 4 : (w + 3) & ~3u;
  uint64_t need = uint64_t(pitch) * h;
  if (need > 0x7FFFFFFF) return -1;
  // The metrics were written before this point, so a size query with a null buffer still gets
  // them.
  if (!buffer) return int(need);
  if (bufferSize < need) return -1;

  // Coverage 0..255 at the box's size, then levels (or bits) top-down.
  std::unique_ptr<uint8_t[]> cover(new uint8_t[size_t(w) * h]());
  FT_Bitmap bitmap{};
  bitmap.rows = h;
  bitmap.width = w;
  bitmap.pitch = int(w);
  bitmap.buffer = cover.get();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  // Moving the box's bottom-left corner to the origin puts the whole outline inside the w x h
  // bitmap. The positive pitch makes row 0 the top row.
  FT_Outline_Translate(&slot->outline, -x0, -y0);
  if (FT_Outline_Get_Bitmap(s.library, &slot->outline, &bitmap) != 0) return -1;
  std::memset(buffer, 0, size_t(need));
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* src = cover.get() + size_t(r) * w;
    uint8_t* dst = buffer + size_t(r) * pitch;
    for (uint32_t c = 0; c < w; ++c) {
      unsigned v = src[c];
      // 255 maps to 255 * 65 / 256 = 64 and 255 * 17 / 256 = 16, and 0 maps to 0. The mask sets a
      // bit for coverage of 128 or more, with the most significant bit first.
      if (format == GlyphGray64) dst[c] = uint8_t(v * 65 / 256);
      else if (format == GlyphGray16) dst[c] = uint8_t(v * 17 / 256);
      else if (v >= 128) dst[c >> 3] |= uint8_t(0x80 >> (c & 7));
    }
  }
  return int(need);
}
