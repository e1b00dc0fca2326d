// drawGrp: table and group walks, palette parts, anchors and the choice of kernel for each
// part; the tiled draw of large plain images; the number drawer.
//
// Kernels never clip, so every placement is bounded here: sprite anchors are tested against
// the page's margins for the orientation (the load-time check keeps every pixel of a stream
// inside its declared width and height), plain and 8-bit rectangles are cut to the page, and
// a placement a kernel cannot cut is refused.
#include <algorithm>
#include <cstring>

#include "render2d/blow_kernels.h"
#include "render2d/chip_map.h"
#include "render2d/draw_grp.h"
#include "render2d/draw_grp_plan.h"
#include "ground/log.h"

namespace {

constexpr int64_t kLastCornerX = kWindowWidth - 1;   // a plain image's corner: x -112..799
constexpr int64_t kLastCornerY = kWindowHeight - 1;  // and y -48..599

bool isLargePlain(const Grp& g) { return g.width >= kWindowWidth && g.height >= kWindowHeight; }

// The plain-image kernel of a whole option (table index cleared), for an image of 4-byte
// pixels.
ImageKernelId plainKernelFor(DrawOption option, int16_t depth) {
  switch (option) {
    case modeNormal:
      return depth == 32 ? ImageKernelId::copyGrpRect : ImageKernelId::blendPlaneRect;
    case modeChannel:
      return ImageKernelId::blendPlaneRect;
    case modeToneAlpha:
      return ImageKernelId::drawGrpToneAlpha;
    case 15:
      return ImageKernelId::drawGrpAlphaSkipRows;
    case modeCopy:
      return ImageKernelId::drawGrpAlphaColor;
    case 256:
      return ImageKernelId::drawGrpAlpha;
    default:
      return ImageKernelId::none;
  }
}

ImageKernelId image8KernelFor(DrawOption option, bool window) {
  switch (option) {
    case 0:
      return window ? ImageKernelId::draw8Screen : ImageKernelId::draw8;
    case 2:
      return window ? ImageKernelId::draw8ScreenAdd : ImageKernelId::draw8Add;
    case 5:
      return window ? ImageKernelId::draw8ScreenSub : ImageKernelId::draw8Sub;
    case 6:
      return window ? ImageKernelId::draw8ScreenBlend : ImageKernelId::draw8Blend;
    default:
      return ImageKernelId::none;
  }
}

// The highest sprite mode an orientation looks at.
uint32_t highestSpriteMode(uint32_t orientation) {
  return orientation == orientNormal ? modeAlphaSub : orientation == orientMirrored ? modeMark : modeCopy;
}

// A sprite's anchor for the orientation and whether the whole sprite then stays inside the
// page with its margins. The stream's pixels lie at columns 0..w-1 and rows 0..h-1 of it.
bool spriteAnchor(const Grp& g, uint32_t orientation, int64_t x, int64_t y, int64_t& ax, int64_t& ay) {
  const OrientationSteps& o = orientationSteps[orientation >> 8];
  const bool turned = o.columnDx == 0;
  // The page extent of the sprite: columns along X, rows along Y.
  const int64_t along = turned ? g.height : g.width;
  const int64_t down = turned ? g.width : g.height;
  const int64_t offX = turned ? g.dy : g.dx, offY = turned ? g.dx : g.dy;
  const int stepX = turned ? o.rowDx : o.columnDx;  // +1: the sprite grows right of X
  const int stepY = turned ? o.columnDy : o.rowDy;  // +1: it grows below Y
  ax = stepX > 0 ? x + offX : x - offX;
  ay = stepY > 0 ? y + offY : y - offY;
  const bool insideX = stepX > 0 ? ax >= kPageLeft && ax + along < kPageRight
                                 : ax - along >= kPageLeft && ax < kPageRight;
  const bool insideY = stepY > 0 ? ay >= kPageTop && ay + down < kPageBottom
                                 : ay - down >= kPageTop && ay < kPageBottom;
  return insideX && insideY;
}

GrpPartPlan planSprite(const Grp& g, int64_t x, int64_t y, DrawOption option, bool havePalette) {
  GrpPartPlan plan;
  const uint32_t orientation = option & 0xF00;
  if (orientation > orientAntiTransposed) return plan;
  if (drawModeOf(option) > highestSpriteMode(orientation)) return plan;
  // Depth-8 and depth-9 streams hold palette indices: without a palette part they draw nothing.
  if ((g.depth == 8 || g.depth == 9) && !havePalette) return plan;
  const SpriteKernel kernel = spriteKernelFor(spriteKernelTable(g.depth), option);
  if (!kernel) return plan;
  int64_t ax, ay;
  if (!spriteAnchor(g, orientation, x, y, ax, ay)) return plan;
  plan.kind = GrpDrawKind::sprite;
  plan.sprite = kernel;
  plan.rect.x = int(ax);
  plan.rect.y = int(ay);
  return plan;
}

GrpPartPlan planPlain(const Grp& g, int64_t x, int64_t y, DrawOption option) {
  GrpPartPlan plan;
  // Depth-8 plain images hold one byte per pixel; every plain kernel reads four.
  const bool fourBytes = grpPlainPixelBytes(g.depth) == 4;
  if (isLargePlain(g)) {
    ImageKernelId k = tiledKernelFor(option);
    if (k != ImageKernelId::none && fourBytes) {
      plan.kind = GrpDrawKind::tiled;
      plan.image = k;
    }
    return plan;
  }
  const int64_t cx = x + g.dx, cy = y + g.dy;
  if (cx < kPageLeft || cx > kLastCornerX || cy < kPageTop || cy > kLastCornerY) {
    plan.kind = GrpDrawKind::stop;
    return plan;
  }
  if (option >= kFirstSmearMode && option <= kLastSmearMode) {
    // A smear carries its states across the whole image, so it is never cut: the image must
    // lie on the page with its margins (then its width also fits the scratch row).
    if (!fourBytes || !pageRectInside(int(cx), int(cy), g.width, g.height) || g.width > kPagePitch) return plan;
    plan.kind = GrpDrawKind::smear;
    plan.smearMode = uint8_t(option);
    plan.rect = PageRect{int(cx), int(cy), 0, 0, g.width, g.height};
    return plan;
  }
  const ImageKernelId k = option > 256 ? ImageKernelId::none : plainKernelFor(option, g.depth);
  if (k == ImageKernelId::none || !fourBytes) return plan;
  PageRect r{int(cx), int(cy), 0, 0, g.width, g.height};
  if (!clipPageRect(r, g.width, g.height)) return plan;
  // The row-mark kernel draws whole rows only.
  if (k == ImageKernelId::drawGrpAlphaSkipRows && (r.sx != 0 || r.w != g.width)) return plan;
  plan.kind = GrpDrawKind::plain;
  plan.image = k;
  plan.rect = r;
  return plan;
}

// Page-window coordinates far outside the page say the same as any other position off it.
int clampPosition(int64_t v) { return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }

GrpPartPlan planImage8(const Grp& g, int64_t x, int64_t y, DrawOption option) {
  GrpPartPlan plan;
  if (option > 6) return plan;
  if (isLargePlain(g)) {
    // (x, y) scrolls the image; the 800x600 region must lie inside it.
    if (x < 0 || y < 0 || x + kWindowWidth > g.width || y + kWindowHeight > g.height) return plan;
    plan.image = image8KernelFor(option, true);
    if (plan.image == ImageKernelId::none) return plan;
    plan.kind = GrpDrawKind::image8Window;
    plan.rect.sx = int(x);
    plan.rect.sy = int(y);
    return plan;
  }
  const ImageKernelId k = image8KernelFor(option, false);
  if (k == ImageKernelId::none) return plan;
  PageRect r{clampPosition(x), clampPosition(y), 0, 0, g.width, g.height};
  if (!clipPageRect(r, g.width, g.height)) return plan;
  plan.kind = GrpDrawKind::image8;
  plan.image = k;
  plan.rect = r;
  return plan;
}

const uint8_t* plainPixel(const uint8_t* image, int sx, int sy) {
  return image + kGrpHeaderSize + (ptrdiff_t(sy) * grpAt(image).width + sx) * 4;
}

void runImageKernel(ImageKernelId id, uint32_t* dest, uint8_t* image, const PageRect& r, BlendColor colour) {
  const ImageKernels& k = imageKernels;
  const ptrdiff_t pitch = 4 * ptrdiff_t(grpAt(image).width);
  switch (id) {
    case ImageKernelId::copyGrpRect: k.copyGrpRect(dest, image, r.sx, r.sy, r.w, r.h); break;
    case ImageKernelId::blendPlaneRect:
      k.blendPlaneRect(dest, plainPixel(image, r.sx, r.sy), pitch, r.w, r.h, colour);
      break;
    case ImageKernelId::drawGrpToneAlpha: k.drawGrpToneAlpha(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::drawGrpAlphaSkipRows: k.drawGrpAlphaSkipRows(dest, image, r.sy, r.h, colour); break;
    case ImageKernelId::drawGrpAlphaColor: k.drawGrpAlphaColor(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::drawGrpAlpha: k.drawGrpAlpha(dest, plainPixel(image, r.sx, r.sy), pitch, r.w, r.h); break;
    case ImageKernelId::addColorGrpRect: k.addColorGrpRect(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::subColorGrpRect: k.subColorGrpRect(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::blendGrpRect: k.blendGrpRect(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::draw8Screen: k.draw8Screen(dest, image, r.sx, r.sy); break;
    case ImageKernelId::draw8ScreenAdd: k.draw8ScreenAdd(dest, image, r.sx, r.sy, colour); break;
    case ImageKernelId::draw8ScreenSub: k.draw8ScreenSub(dest, image, r.sx, r.sy, colour); break;
    case ImageKernelId::draw8ScreenBlend: k.draw8ScreenBlend(dest, image, r.sx, r.sy, colour); break;
    case ImageKernelId::draw8: k.draw8(dest, image, r.sx, r.sy, r.w, r.h); break;
    case ImageKernelId::draw8Add: k.draw8Add(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::draw8Sub: k.draw8Sub(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::draw8Blend: k.draw8Blend(dest, image, r.sx, r.sy, r.w, r.h, colour); break;
    case ImageKernelId::none: break;
  }
}

void tiledOnPage(uint32_t* window, uint8_t* image, int64_t x, int64_t y, DrawOption option, BlendColor colour) {
  const Grp g = grpAt(image);
  const ImageKernelId k = tiledKernelFor(option);
  if (g.grpType != grpPlain || !isLargePlain(g) || grpPlainPixelBytes(g.depth) != 4 || k == ImageKernelId::none)
    return;
  const int64_t W = g.width, H = g.height;
  const int64_t x0 = ((x % W) + W) % W, y0 = ((y % H) + H) % H;
  for (int64_t s = 0; s < kWindowHeight;) {
    const int64_t sy = (y0 + s) % H;
    const int64_t band = std::min<int64_t>(kWindowHeight - s, H - sy);
    for (int64_t t = 0; t < kWindowWidth;) {
      const int64_t sx = (x0 + t) % W;
      const int64_t strip = std::min<int64_t>(kWindowWidth - t, W - sx);
      PageRect r{int(t), int(s), int(sx), int(sy), int(strip), int(band)};
      runImageKernel(k, pagePixel(window, r.x, r.y), image, r, colour);
      t += strip;
    }
    s += band;
  }
}

// Draws one part; false when the part ends the whole call.
bool drawPart(uint32_t* window, uint8_t* part, int64_t x, int64_t y, DrawOption option, BlendColor colour,
              uint32_t* palette, bool& havePalette) {
  const GrpPartPlan plan = planGrpPart(part, x, y, option, havePalette);
  switch (plan.kind) {
    case GrpDrawKind::nothing:
      break;
    case GrpDrawKind::palette: {
      // Always a full table: colours past the part's own count are zero.
      const int32_t count = std::clamp<int32_t>(grpAt(part).width, 0, int32_t(kPaletteEntries));
      std::memset(palette, 0, kPaletteEntries * 4);
      std::memcpy(palette, part + kGrpHeaderSize, size_t(count) * 4);
      havePalette = true;
      break;
    }
    case GrpDrawKind::sprite:
      plan.sprite(pagePixel(window, plan.rect.x, plan.rect.y), part + kGrpHeaderSize, palette, colour);
      break;
    case GrpDrawKind::plain:
    case GrpDrawKind::image8:
      runImageKernel(plan.image, pagePixel(window, plan.rect.x, plan.rect.y), part, plan.rect, colour);
      break;
    case GrpDrawKind::image8Window:
      runImageKernel(plan.image, window, part, plan.rect, colour);
      break;
    case GrpDrawKind::tiled:
      tiledOnPage(window, part, x, y, option, colour);
      break;
    case GrpDrawKind::smear:
      // The per-column states go to the row above the window, from its first column.
      blowKernels.smear[plan.smearMode - kFirstSmearMode](
          pagePixel(window, plan.rect.x, plan.rect.y), part + kGrpHeaderSize, 4 * ptrdiff_t(grpAt(part).width), plan.rect.w, plan.rect.h, window - kPagePitch - kMarginColumns, colour);
      break;
    case GrpDrawKind::chipMap:
      drawChipMapLayer(part, window, x, y, plan.rect.w);
      break;
    case GrpDrawKind::stop:
      return false;
  }
  return true;
}

}  // namespace

ImageKernelId tiledKernelFor(DrawOption option) {
  switch (option) {
    case 0:
      return ImageKernelId::copyGrpRect;
    case 2:
      return ImageKernelId::addColorGrpRect;
    case 5:
      return ImageKernelId::subColorGrpRect;
    case 6:
      return ImageKernelId::blendGrpRect;
    default:
      return ImageKernelId::none;
  }
}

void groupAnchor(const Grp& group, DrawOption option, int64_t& x, int64_t& y) {
  const uint32_t orientation = option & 0xF00;
  // Orientation codes past 0x700 draw no sprite; other parts then use the plain anchor.
  const OrientationSteps& o = orientationSteps[orientation > orientAntiTransposed ? 0 : orientation >> 8];
  const bool turned = o.columnDx == 0;
  const int64_t offX = turned ? group.dy : group.dx, offY = turned ? group.dx : group.dy;
  const int stepX = turned ? o.rowDx : o.columnDx;
  const int stepY = turned ? o.columnDy : o.rowDy;
  x += stepX > 0 ? offX : -offX;
  y += stepY > 0 ? offY : -offY;
}

GrpPartPlan planGrpPart(const uint8_t* part, int64_t x, int64_t y, DrawOption option, bool havePalette) {
  const Grp g = grpAt(part);
  GrpPartPlan plan;
  switch (g.grpType) {
    case grpPalette:
      plan.kind = GrpDrawKind::palette;
      return plan;
    case grpSprite:
      return planSprite(g, x, y, option, havePalette);
    case grpPlain:
      return planPlain(g, x, y, option);
    case grpPalImage:
      return planImage8(g, x, y, option);
    case grpChipMap:
      plan.kind = GrpDrawKind::chipMap;
      plan.rect.x = clampPosition(x);
      plan.rect.y = clampPosition(y);
      plan.rect.w = int(option >> 16);
      return plan;
    default:
      return plan;
  }
}

int drawGrpOnPage(uint32_t* window, uint8_t* image, int32_t x, int32_t y, DrawOption option, BlendColor colour) {
  uint8_t* g = image;
  Grp head = grpAt(g);
  while (grpIsTable(head.grpType)) {
    if (head.width <= 0) return -1;
    const uint32_t index = option >> 16;
    if (index >= uint32_t(head.width)) {
      logOut("drawGrp:idx over:opt$%X", nullptr, intptr_t(option));
      return -1;
    }
    g += grpEntryPos(g, uint32_t(head.width), index);
    head = grpAt(g);
    option &= 0xFFFF;
  }
  uint32_t palette[kPaletteEntries] = {};
  bool havePalette = false;
  if (!grpIsGroup(head.grpType)) return drawPart(window, g, x, y, option, colour, palette, havePalette) ? 0 : -1;
  if (head.width <= 0) return 0;
  int64_t ax = x, ay = y;
  groupAnchor(head, option, ax, ay);
  for (uint32_t i = 0; i < uint32_t(head.width); ++i) {
    uint8_t* part = g + grpEntryPos(g, uint32_t(head.width), i);
    const int16_t type = grpAt(part).grpType;
    if (grpIsTable(type) || grpIsGroup(type)) continue;
    if (!drawPart(window, part, ax, ay, option, colour, palette, havePalette)) return -1;
  }
  return 0;
}

void drawGrpTiledOnPage(uint32_t* window, uint8_t* image, int32_t x, int32_t y, DrawOption option,
                        BlendColor colour) {
  tiledOnPage(window, image, x, y, option, colour);
}

void drawNumberOnPage(uint32_t* window, uint8_t* digits, int32_t number, int32_t x, int32_t y, int32_t base,
                      int32_t spacing, BlendColor colour, int32_t count) {
  if (base < 0) return;
  count &= 7;
  const Grp table = grpAt(digits);
  uint32_t pen = uint32_t(x);
  auto glyph = [&](uint32_t g) {
    const uint32_t index = uint32_t(base) + g;
    drawGrpOnPage(window, digits, int32_t(pen), y, index << 16, colour);
    // The advance of the glyph drawn; an index past the table draws nothing and moves nothing.
    int32_t advance = 0;
    if (!grpIsTable(table.grpType)) advance = table.param20;
    else if (table.width > 0 && index < uint32_t(table.width))
      advance = grpAt(digits + grpEntryPos(digits, uint32_t(table.width), index)).param20;
    pen -= uint32_t(advance) + uint32_t(spacing);
  };
  if ((uint32_t(number) >> 8) == 0xFFFFFFu) {
    for (int32_t n = count ? count : 3; n > 0; --n) glyph(uint32_t(number) & 0xFF);
    return;
  }
  uint32_t rest = uint32_t(number);
  do {
    glyph(rest % 10);
    --count;
    rest /= 10;
  } while (count > 0 || rest != 0);
}
