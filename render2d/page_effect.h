// Page effects: what drawing a cell that holds an EffectRecord does to a work page. Whole-
// window colour operations, solid rectangles, a grab of a page rectangle into a cell, and the
// blows (the page smeared into itself in a direction) over the whole window or a rectangle.
#pragma once
#include <cstdint>

#include "include/key.h"
#include "render2d/cells.h"

// Effect keys (word 0 of the record).
enum PageEffectKey : uint32_t {
  EffectKeyXor = key("XOR"),
  EffectKeyOr = key("OR"),
  EffectKeyAnd = key("AND"),
  EffectKeyAdd = key("ADD"),
  EffectKeySub = key("SUB"),
  EffectKeyFill = key("FILL"),
  EffectKeyMono = key("MONO"),      // grey
  EffectKeyMonoxr = key("MONOXR"),  // grey tint, then XOR
  EffectKeyBox = key("BOX"),        // solid rectangle
  EffectKeyBoxadd = key("BOXADD"),
  EffectKeyBoxsub = key("BOXSUB"),
  EffectKeyBoxxor = key("BOXXOR"),
  EffectKeyBoxbld = key("BOXBLD"),  // rectangle blended
  EffectKeyGetbox = key("GETBOX"),  // page rectangle into a cell
  EffectKeyBlow = key("BLOW"),
  EffectKeyBoxblw = key("BOXBLW"),
  EffectKeyNull = key("NULL"),      // nothing
};

// Blow directions (p1 OR the drawing option).
enum BlowDirection : uint32_t {
  BlowKeyRight = key("RIGHT"),
  BlowKeyLeft = key("LEFT"),
  BlowKeyDown = key("DOWN"),
  BlowKeyUp = key("UP"),
  BlowKeyRL = key("R/L"),      // horizontal
  BlowKeyDU = key("D/U"),      // vertical
  BlowKeyRlDu = key("RL/DU"),  // diagonal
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
