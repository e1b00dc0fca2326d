// Drawing a cell image onto a work page.
#pragma once
#include <cstdint>

#include "draw_option.h"

// Applies a tone curve (a Grp of type 8) to every palette part, depth-32 sprite and chip map
// of an image, in place. 0.
int toneGrp(uint8_t* grp, const uint8_t* curve);
// Filters the chips of every chip map of an image in place: 1 grey, 2 negative, 3 negative
// grey. 0.
int filterGrpChips(uint8_t* grp, int32_t mode);

// Draws the image with its anchor at (x, y) of a page given by its window's top-left pixel
// (rows 1,024 pixels apart, with the margins around it) by the draw option and colour; some
// modes write row marks into the image. 0, or -1 when nothing could be drawn.
int drawGrpOnPage(uint32_t* window, uint8_t* image, int32_t x, int32_t y, DrawOption option, BlendColor colour);
void drawGrpTiledOnPage(uint32_t* window, uint8_t* image, int32_t x, int32_t y, DrawOption option,
                        BlendColor colour);
void drawNumberOnPage(uint32_t* window, uint8_t* digits, int32_t number, int32_t x, int32_t y, int32_t base,
                      int32_t spacing, BlendColor colour, int32_t count);
