/*
 * Applies one effect record to a work page, choosing the operation by the key in word 0. The
 * operation is a whole-window colour operation, a clipped rectangle kernel, a grab of a page
 * rectangle into a cell, or a blow. Blows go through blowPageArea, which maps the direction key to
 * a kernel index, checks the area and its one-pixel ring against the page bounds, and then runs
 * the kernel in place. A failed blow or grab is logged but still returns 0.
 */
#include "render2d/page_effect.h"

#include <cstring>

#include "ground/log.h"
#include "render2d/blow_kernels.h"
#include "render2d/page_transition.h"
#include "render2d/work_area.h"

namespace {

constexpr const char* kErrGetFromDibWork32 = "err:getFromDibWork32(%d";
constexpr const char* kErrBlow = "err:blow[%s]";
constexpr const char* kErrBoxBlow = "err:boxblw[%s]";

// Turns a direction key into an index into blowKernels.blow, or -1 for any other value. Because
// the caller passes p1 | option, an option bit that turns the key into an unlisted value also
// gives -1.
int blowKind(uint32_t direction) {
  switch (direction) {
    case BlowKeyRight: return blowRightKind;
    case BlowKeyLeft: return blowLeftKind;
    case BlowKeyDown: return blowDownKind;
    case BlowKeyUp: return blowUpKind;
    case BlowKeyRL: return blowHorizontalKind;
    case BlowKeyDU: return blowVerticalKind;
    case BlowKeyRlDu: return blowDiagonalKind;
    default: return -1;
  }
}

// A solid rectangle kernel over the clipped w x h rectangle at (x, y).
void rectEffect(void (*kernel)(uint32_t*, int, int, uint32_t), int32_t page, int32_t x, int32_t y, int32_t w,
                int32_t h, uint32_t value) {
  // clipPageRect may shrink or move r. When it returns false the kernel is never called, so an
  // empty or fully clipped rectangle writes nothing.
  PageRect r{x, y, 0, 0, w, h};
  if (!clipPageRect(r, -1, -1)) return;
  kernel(pagePixel(workPageWindow(page), r.x, r.y), r.w, r.h, value);
}

void blowLogged(const char* format, int32_t page, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t direction,
                uint32_t colour) {
  // Only -1 (unknown direction) is logged, with the direction's name for %s. A -2 area rejection
  // is silent.
  if (blowPageArea(page, x, y, w, h, direction, colour) == -1) logOut(format, nullptr, intptr_t(codeToName(direction)));
}

}  // namespace

void extendPageBorder(int32_t page) {
  uint32_t* win = workPageWindow(page);
  // Each memcpy copies kPageWidth pixels of 4 bytes. The whole-window blow reads these copied rows
  // and columns as its reference ring outside the window.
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
  // The direction is checked before the size, so an unknown direction with an empty area returns
  // -1, not -2.
  if (kind < 0) return -1;
  // The area and the ring of reference pixels around it (the scratch row above included).
  if (w <= 0 || h <= 0) return -2;
  // The sums are taken in 64 bits so that x + w + 1 cannot overflow. For example, x = 10 and w =
  // 20 covers columns 10..29 and needs columns 9 and 30 on the page, that is kPageLeft <= 9 and 31
  // <= kPageRight.
  if (int64_t(x) - 1 < kPageLeft || int64_t(y) - 1 < kPageTop || int64_t(x) + w + 1 > kPageRight ||
      int64_t(y) + h + 1 > kPageBottom)
    return -2;
  // The kernel writes in place, starting at the pixel at (x, y) of the page window.
  blowKernels.blow[kind](pagePixel(workPageWindow(page), x, y), w, h, colour);
  return 0;
}

int applyPageEffect(const EffectRecord& record, int32_t x, int32_t y, int32_t page, uint32_t option, uint32_t colour) {
  const int32_t* p = record.word;  // p[1]..p[5]
  const uint32_t p1 = uint32_t(p[1]);
  // Every listed key returns 0, even when its rectangle is clipped away or its blow or grab fails.
  // Only an unlisted key returns -1.
  switch (uint32_t(p[0])) {
    case EffectKeyXor: xorWorkPage(page, p1); break;
    case EffectKeyOr: orWorkPage(page, p1); break;
    case EffectKeyAnd: andWorkPage(page, p1); break;
    case EffectKeyAdd: addWorkPage(page, p1); break;
    case EffectKeySub: subWorkPage(page, p1); break;
    case EffectKeyFill: fillPageWindow(page, p1); break;
    // Source and destination are the same page, so the grey tint happens in place.
    case EffectKeyMono: greyTintPage(page, page, p1); break;
    case EffectKeyMonoxr: greyTintXorPage(page, page, p1, uint32_t(p[2])); break;
    // The rectangle is p[2] x p[3] at (x, y), and p1 is the value the kernel applies.
    case EffectKeyBox: rectEffect(imageKernels.fillPageRect, page, x, y, p[2], p[3], p1); break;
    case EffectKeyBoxadd: rectEffect(imageKernels.addPageRect, page, x, y, p[2], p[3], p1); break;
    case EffectKeyBoxsub: rectEffect(imageKernels.subPageRect, page, x, y, p[2], p[3], p1); break;
    case EffectKeyBoxxor: rectEffect(imageKernels.xorPageRect, page, x, y, p[2], p[3], p1); break;
    case EffectKeyBoxbld: rectEffect(imageKernels.blendPageRect, page, x, y, p[2], p[3], p1); break;
    case EffectKeyGetbox:
      // validCell short-circuits the test, so getFromDibWork32 is never called for an invalid
      // cell. Both failures log p[1].
      if (!validCell(p[1]) || getFromDibWork32(p[1], p[2], p[3], page, x, y, p[4], p[5]) != 0)
        logOut(kErrGetFromDibWork32, nullptr, p[1]);
      break;
    case EffectKeyBlow:
      // The border is extended first so that the blow's reference ring around the full window
      // holds copies of the edge pixels. The blow's weights come from p[2], not from the caller's
      // colour.
      extendPageBorder(page);
      blowLogged(kErrBlow, page, 0, 0, kPageWidth, kPageHeight, p1 | option, uint32_t(p[2]));
      break;
    case EffectKeyBoxblw:
      // No border is extended here, so the ring around the rectangle is the page content itself.
      // The weights are the caller's colour.
      blowLogged(kErrBoxBlow, page, x, y, p[2], p[3], p1 | option, colour);
      break;
    case EffectKeyNull:
      break;
    default:
      return -1;
  }
  return 0;
}
