// What drawGrp does with each part of an image, as a plan that drawGrp itself follows and
// tests can read: the kernel chosen by the part's type, depth, mode and orientation, and the
// placement on the page, already bounded to the page with its margins.
#pragma once
#include <cstdint>

#include "draw_option.h"
#include "grp.h"
#include "render2d/kernels.h"

enum class GrpDrawKind : uint8_t {
  nothing,       // the part draws nothing; the walk goes on
  palette,       // the part becomes the palette in use
  sprite,        // sprite kernel at the anchor
  plain,         // plain-image kernel over a rectangle
  tiled,         // the wrap-around tiled draw of a large plain image
  image8,        // 8-bit image kernel over a rectangle
  image8Window,  // full-window 8-bit image kernel, scrolled
  chipMap,       // one layer of a chip map
  smear,         // smear kernel (plain modes 48-56) over the whole image, unclipped
  stop,          // a plain image whose corner lies off the page: the call ends with -1
};

// The rectangle and full-window kernels by name (members of ImageKernels).
enum class ImageKernelId : uint8_t {
  none,
  copyGrpRect,
  blendPlaneRect,
  drawGrpToneAlpha,
  drawGrpAlphaSkipRows,
  drawGrpAlphaColor,
  drawGrpAlpha,
  addColorGrpRect,
  subColorGrpRect,
  blendGrpRect,
  draw8Screen,
  draw8ScreenAdd,
  draw8ScreenSub,
  draw8ScreenBlend,
  draw8,
  draw8Add,
  draw8Sub,
  draw8Blend,
};

struct GrpPartPlan {
  GrpDrawKind kind = GrpDrawKind::nothing;
  SpriteKernel sprite = nullptr;             // sprite: the kernel
  ImageKernelId image = ImageKernelId::none;  // plain, tiled, image8, image8Window
  // sprite: the anchor in rect.x, rect.y. plain, image8: the clipped rectangle. image8Window:
  // the scroll position in rect.sx, rect.sy. chipMap: the position in rect.x, rect.y and the
  // layer in rect.w.
  PageRect rect{};
  uint8_t smearMode = 0;  // smear: the draw mode, 48..56
};

// The plan for one part drawn at page-window (x, y) (a group part: the group's anchor) with
// the option (its table index already cleared by a table walk); havePalette tells whether a
// palette part came before it in this call.
GrpPartPlan planGrpPart(const uint8_t* part, int64_t x, int64_t y, DrawOption option, bool havePalette);

// The strip kernel of the tiled draw for an option, or none.
ImageKernelId tiledKernelFor(DrawOption option);

// The group anchor: (x, y) moved by the group's dx, dy for the option's orientation.
void groupAnchor(const Grp& group, DrawOption option, int64_t& x, int64_t& y);
