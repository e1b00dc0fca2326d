// Drawing cell images onto work pages: drawGrp resolves table images, walks group images
// part by part with their palette parts, places each part for the orientation and hands it
// to the pixel kernel its type, depth, mode and orientation name.
#pragma once
#include <cstdint>

#include "draw_option.h"

// Draws the image at page-window (x, y) of work page 0..2. 0, or -1 for an empty table, a
// table index past its count (logged), or a plain image whose corner lies off the page.
// image is a whole Grp (header included); some modes write row marks into it.
int drawGrp(uint8_t* image, int32_t x, int32_t page, int32_t y, DrawOption option, BlendColor colour);
