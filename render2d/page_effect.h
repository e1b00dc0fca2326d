// Page effects: what drawing a cell that holds an EffectRecord does to a work page. Whole-
// window colour operations, solid rectangles, a grab of a page rectangle into a cell, and the
// blows (the page smeared into itself in a direction) over the whole window or a rectangle.
#pragma once
#include <cstdint>

#include "render2d/cells.h"

// Effect keys (word 0 of the record).
enum PageEffectKey : uint32_t {
  effectPageXor = 0xC645,
  effectPageOr = 0x4F4,
  effectPageAnd = 0x6E86,
  effectPageAdd = 0x6CF6,
  effectPageSub = 0x6330,
  effectPageFill = 0x1909C3,
  effectPageGrey = 0x1C053A,
  effectPageGreyXor = 0xC2F6D53A,
  effectRectFill = 0xEBAF,
  effectRectAdd = 0x6A6927AF,
  effectRectSub = 0x60DDCBAF,
  effectRectXor = 0xC1A04DAF,
  effectRectBlend = 0x6BA2A1AF,
  effectGetFromDibWork32 = 0xE629B724,
  effectBlow = 0x23DAF7,
  effectBoxBlow = 0xDF9A21AF,
  effectNone = 0x190BAB,
};

// Blow directions (p1 OR the drawing option).
enum BlowDirection : uint32_t {
  dirRight = 0x51E128F,
  dirLeft = 0x20B3A9,
  dirDown = 0x1B4371,
  dirUp = 0x4AA,
  dirHorizontal = 0x9C87,
  dirVertical = 0xD4B9,
  dirDiagonal = 0x540C447,
};

// Applies the effect to page (0..2, checked by the caller) at (x, y) with the drawing option
// and colour. 0 for every known key, -1 for an unknown one (nothing happens, no message). An
// unknown blow direction logs "err:blow[%s]" or "err:boxblw[%s]" and does nothing. Every
// rectangle is clipped to the page with its margins; a boxblw area whose reference pixels
// around it leave the page is refused.
int applyPageEffect(const EffectRecord& record, int32_t x, int32_t y, int32_t page, uint32_t option, uint32_t colour);

// Window row 0 copied to row -1 and row 599 to row 600; column 0 to -1 and 799 to 800 in
// every window row. The corners outside the window are not written.
void extendPageBorder(int32_t page);

// Blows the w x h area at page-window (x, y) of page in a direction with the weights of
// colour. -1 for an unknown direction; -2 when the area with its surrounding reference
// pixels does not lie inside the page with its margins or is empty (nothing is written).
int blowPageArea(int32_t page, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t direction, uint32_t colour);
