// drawGrp, drawGrpTiled and drawNumber on a work page given by its number.
#include "render2d/draw_grp.h"
#include "render2d/work_area.h"

namespace {
// A page exists only while the work bits are allocated and its number is 0, 1 or 2.
bool pageExists(int32_t page) { return workBits && page >= 0 && page <= 2; }
}  // namespace

// Here the page number sits between x and y. A null image or a missing page returns -1, the same
// value drawGrpOnPage gives when nothing could be drawn.
int drawGrp(uint8_t* image, int32_t x, int32_t page, int32_t y, DrawOption option, BlendColor colour) {
  if (!image || !pageExists(page)) return -1;
  return drawGrpOnPage(workPageWindow(page), image, x, y, option, colour);
}

void drawGrpTiled(uint8_t* image, int32_t page, int32_t x, int32_t y, DrawOption option, BlendColor colour) {
  if (image && pageExists(page)) drawGrpTiledOnPage(workPageWindow(page), image, x, y, option, colour);
}

void drawNumber(uint8_t* digits, int32_t number, int32_t page, int32_t x, int32_t y, int32_t base, int32_t spacing,
                BlendColor colour, int32_t count) {
  if (digits && pageExists(page))
    drawNumberOnPage(workPageWindow(page), digits, number, x, y, base, spacing, colour, count);
}
