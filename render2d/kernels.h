// Entry points of the pixel kernels: the sprite kernels of every stream depth, the plane and
// surface kernels, the plain-image, 8-bit image, page-rectangle and transfer kernels.
//
// Kernels are unchecked and exact. They write wherever the stream or rectangle puts pixels,
// relative to the pointer they are given; their callers guarantee that this stays inside the
// destination: images pass validateGrp at load, sprite anchors are tested against the page's
// guard margins, and rectangles are clipped (or refused) with the helpers at the end of this
// file before a kernel is called.
//
// Each library flavour defines the tables below once, from the same templates: the portable
// kernels in libquillmere.so, the SSE2 kernels in libquillmere-sse2.so, with identical results.
#pragma once
#include <cstddef>
#include <cstdint>

#include "draw_option.h"

// Work pages: rows 1,024 pixels apart; a page is 648 rows, its 800x600 window starts 48 rows
// and 112 columns in. Page-window coordinates of the margins: x -112..911, y -48..647.
constexpr int kPagePitch = 1024;
constexpr int kPageRows = 648;
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;
constexpr int kMarginColumns = 112;
constexpr int kMarginRows = 48;
constexpr int kPageLeft = -kMarginColumns;                 // first column of the page
constexpr int kPageRight = kWindowWidth + kMarginColumns;  // one past the last column
constexpr int kPageTop = -kMarginRows;
constexpr int kPageBottom = kWindowHeight + kMarginRows;

// ---- Sprite kernels ---------------------------------------------------------------------
// anchor: the page pixel of the sprite's anchor (stream column 0, row 0); stream: the sprite's
// data (the Grp from byte 32); palette: 256 colours for depths 8 and 9 (zero-filled past the
// palette part's own colours); colour: the BlendColor where the mode uses one.
using SpriteKernel = void (*)(uint32_t* anchor, const uint8_t* stream, const uint32_t* palette, BlendColor colour);

constexpr int kSpriteModes = 36;
constexpr int kOrientations = 8;

// What each draw mode (0..35) and orientation (code >> 8) draws for one stream depth; null
// draws nothing. The entries for mode 0 of depth 32 in the flipped and turned orientations
// pass their fixed colours themselves.
struct SpriteKernelTable {
  SpriteKernel kernel[kSpriteModes][kOrientations];
};

extern const SpriteKernelTable rle8Kernels;
extern const SpriteKernelTable rle9Kernels;
extern const SpriteKernelTable rle32Kernels;
extern const SpriteKernelTable rle48Kernels;

// The table of a sprite depth (8, 9, 32, 48), or null.
const SpriteKernelTable* spriteKernelTable(int depth);

// The kernel for a sprite of a depth drawn with a draw option, or null when the combination
// draws nothing (unknown depth, mode or orientation).
inline SpriteKernel spriteKernelFor(const SpriteKernelTable* table, DrawOption option) {
  uint32_t mode = drawModeOf(option), orientation = orientationOf(option);
  if (!table || mode >= kSpriteModes || orientation > orientAntiTransposed) return nullptr;
  return table->kernel[mode][orientation >> 8];
}

// ---- Plane and surface kernels (normal orientation, rows pitch pixels apart) ------------
struct PlaneKernels {
  // Draws as drawRle9 onto any surface.
  void (*drawRle9ToPlane)(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream, const uint32_t* palette);
  // As drawRle9ToPlane with every palette colour's alpha byte 0xFF.
  void (*drawRle9ToSurfaceOpaque)(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream, const uint32_t* palette);
  // Draws as drawRle32, following the packed deltas.
  void (*drawRle32ToSurface)(uint32_t* anchor, ptrdiff_t pitch, const uint8_t* stream);
};
extern const PlaneKernels planeKernels;

// ---- Plain-image, 8-bit image, rectangle and transfer kernels ---------------------------
// dest is the page pixel where the rectangle's top-left pixel goes. image is a whole Grp
// (header included); (sx, sy) is the image pixel drawn at dest and w x h the rectangle.
struct ImageKernels {
  // Plain 32-bit images.
  void (*copyGrpRect)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h);
  void (*blendPlaneRect)(uint32_t* dest, const uint8_t* source, ptrdiff_t sourcePitchBytes, int w, int h,
                         BlendColor colour);
  void (*drawGrpAlphaColor)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);
  // Whole rows sy .. sy + h - 1 of the image; marks fully transparent rows in the image.
  void (*drawGrpAlphaSkipRows)(uint32_t* dest, uint8_t* image, int sy, int h, BlendColor colour);
  void (*drawGrpToneAlpha)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);
  void (*drawGrpAlpha)(uint32_t* dest, const uint8_t* source, ptrdiff_t sourcePitchBytes, int w, int h);
  void (*addColorGrpRect)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);
  void (*subColorGrpRect)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);
  void (*blendGrpRect)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);

  // 8-bit palette images (type 7). The full-window forms draw 800x600 from (sx, sy) at the
  // window's top-left pixel.
  void (*draw8Screen)(uint32_t* window, const uint8_t* image, int sx, int sy);
  void (*draw8ScreenAdd)(uint32_t* window, const uint8_t* image, int sx, int sy, BlendColor colour);
  void (*draw8ScreenSub)(uint32_t* window, const uint8_t* image, int sx, int sy, BlendColor colour);
  void (*draw8ScreenBlend)(uint32_t* window, const uint8_t* image, int sx, int sy, BlendColor colour);
  void (*draw8)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h);
  void (*draw8Add)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);
  void (*draw8Sub)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);
  void (*draw8Blend)(uint32_t* dest, const uint8_t* image, int sx, int sy, int w, int h, BlendColor colour);

  // Solid rectangles on a page.
  void (*fillPageRect)(uint32_t* dest, int w, int h, uint32_t value);
  void (*addPageRect)(uint32_t* dest, int w, int h, uint32_t value);
  void (*subPageRect)(uint32_t* dest, int w, int h, uint32_t value);
  void (*xorPageRect)(uint32_t* dest, int w, int h, uint32_t value);
  void (*blendPageRect)(uint32_t* dest, int w, int h, uint32_t value);

  // Transfers: from a surface of 1,024-pixel rows (source points at its row 0, column 0) to
  // a page; from a page rectangle into a plain image's pixels.
  void (*copyWorkRect)(uint32_t* dest, const uint32_t* source, int sourceRow, int sourceColumn, int w, int h);
  void (*grabPageRect)(const uint32_t* pageRect, uint8_t* image);
};
extern const ImageKernels imageKernels;

// ---- Placement helpers for the rectangle kernels ----------------------------------------
// A rectangle of w x h pixels drawn with its top-left at page-window (x, y) from source pixel
// (sx, sy).
struct PageRect {
  int x, y, sx, sy, w, h;
};

// Cuts the rectangle to the page with its margins and to a source of sourceW x sourceH
// pixels (a negative size: no source limit). Returns false when nothing is left to draw.
bool clipPageRect(PageRect& r, int sourceW, int sourceH);

// True when the w x h rectangle at page-window (x, y) lies inside the page with its margins
// (for kernels that cannot clip, and for reading a page rectangle).
bool pageRectInside(int x, int y, int w, int h);

// The page pixel at page-window (x, y) of a page whose window starts at window.
inline uint32_t* pagePixel(uint32_t* window, int x, int y) {
  return window + ptrdiff_t(y) * kPagePitch + x;
}
