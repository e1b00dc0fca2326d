#include "render2d/page_effect.h"

#include <cstring>

#include "ground/key_name.h"
#include "ground/log.h"
#include "render2d/blow_kernels.h"
#include "render2d/page_transition.h"
#include "render2d/work_area.h"

namespace {

constexpr const char* kErrGetFromDibWork32 = "err:getFromDibWork32(%d";
constexpr const char* kErrBlow = "err:blow[%s]";
constexpr const char* kErrBoxBlow = "err:boxblw[%s]";

int blowKind(uint32_t direction) {
  switch (direction) {
    case dirRight: return blowRightKind;
    case dirLeft: return blowLeftKind;
    case dirDown: return blowDownKind;
    case dirUp: return blowUpKind;
    case dirHorizontal: return blowHorizontalKind;
    case dirVertical: return blowVerticalKind;
    case dirDiagonal: return blowDiagonalKind;
    default: return -1;
  }
}

// A solid rectangle kernel over the clipped w x h rectangle at (x, y).
void rectEffect(void (*kernel)(uint32_t*, int, int, uint32_t), int32_t page, int32_t x, int32_t y, int32_t w,
                int32_t h, uint32_t value) {
  PageRect r{x, y, 0, 0, w, h};
  if (!clipPageRect(r, -1, -1)) return;
  kernel(pagePixel(workPageWindow(page), r.x, r.y), r.w, r.h, value);
}

void blowLogged(const char* format, int32_t page, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t direction,
                uint32_t colour) {
  if (blowPageArea(page, x, y, w, h, direction, colour) == -1) logOut(format, nullptr, intptr_t(codeToName(direction)));
}

}  // namespace

void extendPageBorder(int32_t page) {
  uint32_t* win = workPageWindow(page);
  std::memcpy(pagePixel(win, 0, -1), pagePixel(win, 0, 0), kPageWidth * 4);
  std::memcpy(pagePixel(win, 0, kPageHeight), pagePixel(win, 0, kPageHeight - 1), kPageWidth * 4);
  for (int y = 0; y < kPageHeight; ++y) {
    uint32_t* row = pagePixel(win, 0, y);
    row[-1] = row[0];
    row[kPageWidth] = row[kPageWidth - 1];
  }
}

int blowPageArea(int32_t page, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t direction, uint32_t colour) {
  const int kind = blowKind(direction);
  if (kind < 0) return -1;
  // The area and the ring of reference pixels around it (the scratch row above included).
  if (w <= 0 || h <= 0) return -2;
  if (int64_t(x) - 1 < kPageLeft || int64_t(y) - 1 < kPageTop || int64_t(x) + w + 1 > kPageRight ||
      int64_t(y) + h + 1 > kPageBottom)
    return -2;
  blowKernels.blow[kind](pagePixel(workPageWindow(page), x, y), w, h, colour);
  return 0;
}

int applyPageEffect(const EffectRecord& record, int32_t x, int32_t y, int32_t page, uint32_t option, uint32_t colour) {
  const int32_t* p = record.word;  // p[1]..p[5]
  const uint32_t p1 = uint32_t(p[1]);
  switch (uint32_t(p[0])) {
    case effectPageXor: xorWorkPage(page, p1); break;
    case effectPageOr: orWorkPage(page, p1); break;
    case effectPageAnd: andWorkPage(page, p1); break;
    case effectPageAdd: addWorkPage(page, p1); break;
    case effectPageSub: subWorkPage(page, p1); break;
    case effectPageFill: fillPageWindow(page, p1); break;
    case effectPageGrey: greyTintPage(page, page, p1); break;
    case effectPageGreyXor: greyTintXorPage(page, page, p1, uint32_t(p[2])); break;
    case effectRectFill: rectEffect(imageKernels.fillPageRect, page, x, y, p[2], p[3], p1); break;
    case effectRectAdd: rectEffect(imageKernels.addPageRect, page, x, y, p[2], p[3], p1); break;
    case effectRectSub: rectEffect(imageKernels.subPageRect, page, x, y, p[2], p[3], p1); break;
    case effectRectXor: rectEffect(imageKernels.xorPageRect, page, x, y, p[2], p[3], p1); break;
    case effectRectBlend: rectEffect(imageKernels.blendPageRect, page, x, y, p[2], p[3], p1); break;
    case effectGetFromDibWork32:
      if (!validCell(p[1]) || getFromDibWork32(p[1], p[2], p[3], page, x, y, p[4], p[5]) != 0)
        logOut(kErrGetFromDibWork32, nullptr, p[1]);
      break;
    case effectBlow:
      extendPageBorder(page);
      blowLogged(kErrBlow, page, 0, 0, kPageWidth, kPageHeight, p1 | option, uint32_t(p[2]));
      break;
    case effectBoxBlow:
      blowLogged(kErrBoxBlow, page, x, y, p[2], p[3], p1 | option, colour);
      break;
    case effectNone:
      break;
    default:
      return -1;
  }
  return 0;
}
