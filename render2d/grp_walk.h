// Walks of a cell image other than drawing it on a page: the tone curve and chip filter
// applied in place to every part, and the draw of an image's sprites into another image's
// pixels.
#pragma once
#include <cstdint>

#include "draw_option.h"

// Maps every palette part, depth-32 sprite and chip map of the image through the tone curve
// (a Grp of 256 four-byte entries). The parts are the entries of a table (or the image
// itself), a group entry giving all its parts; a table inside a table is not entered.
int toneGrp(uint8_t* image, const uint8_t* curve);
// Applies filterChips (grey, negative, negative grey) to every chip map part, walked as toneGrp.
int filterGrpChips(uint8_t* image, int32_t mode);

// Draws the depth-9 and depth-32 sprites of src into the pixels of dest, a plain image of
// 4-byte pixels, at (x, y) (a group adds its own dx, dy; each sprite its own). A sprite that
// would leave dest is not drawn. -1 for an empty table or an index past it (option >> 16),
// or a dest that is not a plain image of 4-byte pixels; else 0.
int blitGrpToPlane(const uint8_t* src, uint8_t* dest, int32_t x, int32_t y, DrawOption option);
