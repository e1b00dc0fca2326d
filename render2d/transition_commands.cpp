// The transition built-ins: pageTransition, lightWorkPage, setAlphaWorkPage, fadeTable and
// fadeTblOutOfRange. Every page number is checked before a page is touched and the fade
// table's rectangle is clipped to the page with its margins.
#include <initializer_list>

#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "ground/log.h"
#include "render2d/cells.h"
#include "render2d/page_transition.h"
#include "render2d/work_area.h"

namespace {

// lightWorkPage operations.
enum LightOpKey : uint32_t {
  lightAdd = 0x6CF6,
  lightSub = 0x6330,
  lightGrey = 0x1C053A,
};

constexpr const char* kErrPageTransition = "err:pageTransition(%d";
constexpr const char* kErrLightWorkPage = "err:lightWorkPage(%d";
constexpr const char* kErrSetAlphaWorkPage = "err:setAlphaWorkPage(%d";
constexpr const char* kErrSetAlphaWorkPageCell = "err:setAlphaWorkPage\xC0\xB2\xCC\xDF""cell(%d";  // "err:setAlphaWorkPageﾀｲﾌﾟcell(%d"
constexpr const char* kErrFadeTable = "err:fadeTable(%d";
constexpr const char* kErrFadeTblOutOfRange = "err:fadeTbl\x94\xCD\x88\xCD\x8A\x4F(%d";  // "err:fadeTbl範囲外(%d"

int fail(ScriptObject* vm, const char* format, int32_t value) {
  logOut(format, vm, value);
  return -1;
}

bool usablePage(int32_t p) { return validPage(p) && workBits; }

// False with the first page that is not usable in *bad, for the error line.
bool usablePages(std::initializer_list<int32_t> pages, int32_t* bad) {
  for (int32_t p : pages)
    if (!usablePage(p)) {
      *bad = p;
      return false;
    }
  return true;
}

// Reads up to count more ints while the previous argument ended with ","; returns how many.
int readMore(ScriptObject* vm, int32_t* out, int count, int* read) {
  int i = 0;
  for (; i < count && argFollows(vm); ++i)
    if (argInt(vm, &out[i]) != 0) return -1;
  *read = i;
  return 0;
}

// The 8-bit plane of cell n that writePageAlpha reads: a plain depth-8 image whose rows are
// 800 bytes, at least 600 of them, held whole by the cell's block.
const uint8_t* alphaPlane(int32_t n) {
  if (!validCell(n) || cellTable.cell[n].slotType != cellImage) return nullptr;
  const uint8_t* p = cellGrp(n);
  if (!p) return nullptr;
  const Grp g = grpAt(p);
  if (g.grpType != grpPlain || g.depth != 8 || g.width != kPageWidth || g.height < kPageHeight) return nullptr;
  if (kGrpHeaderSize + uint64_t(kPageWidth) * kPageHeight > cellBlockSize(n)) return nullptr;
  return p + kGrpHeaderSize;
}

}  // namespace

int pageTransition(ScriptObject* vm) {
  int32_t type = 0;
  int32_t a[5] = {};  // a, b, dest, level, extra  or  src, dest, level, band
  int read = 0;
  if (argInt(vm, &type) != 0 || readMore(vm, a, 5, &read) != 0) return -1;
  endR(vm);
  setNoResult(vm);
  if (type >= kFirstBlindsType && type <= kLastBlindsForm) {
    int32_t bad = 0;
    if (!usablePages({a[0], a[1]}, &bad)) return fail(vm, kErrPageTransition, bad);
    pageBlinds(type, a[0], a[1], a[2], a[3]);
    return 0;
  }
  if (type < 0 || type >= kFirstBlindsType) return 0;
  int32_t bad = 0;
  if (!usablePages({a[0], a[1], a[2]}, &bad)) return fail(vm, kErrPageTransition, bad);
  pageTransition(type, a[0], a[1], a[2], uint32_t(a[3]), uint32_t(a[4]));
  return 0;
}

int lightWorkPage(ScriptObject* vm) {
  int32_t op = 0, src = 0, dest = 0;
  int32_t more[2] = {0, 0};  // colour (0 when not given), unused
  int read = 0;
  if (argInt(vm, &op) != 0 || argInt(vm, &src) != 0 || argInt(vm, &dest) != 0 || readMore(vm, more, 2, &read) != 0)
    return -1;
  endR(vm);
  setNoResult(vm);
  int32_t bad = 0;
  if (!usablePages({src, dest}, &bad)) return fail(vm, kErrLightWorkPage, bad);
  const uint32_t colour = uint32_t(more[0]);
  switch (uint32_t(op)) {
    case lightAdd:
      addPageLight(src, dest, colour);
      break;
    case lightSub:
      subPageLight(src, dest, colour);
      break;
    case lightGrey:
      greyTintPage(src, dest, colour);
      break;
    default:
      break;
  }
  return 0;
}

int setAlphaWorkPage(ScriptObject* vm) {
  int32_t page = 0, n = 0;
  if (argInt(vm, &page) != 0 || argInt(vm, &n) != 0) return -1;
  endR(vm);
  setNoResult(vm);
  if (!usablePage(page)) return fail(vm, kErrSetAlphaWorkPage, page);
  const uint8_t* plane = alphaPlane(n);
  if (!plane) return fail(vm, kErrSetAlphaWorkPageCell, n);
  writePageAlpha(page, plane);
  return 0;
}

int fadeTable(ScriptObject* vm) {
  int32_t a[9] = {};  // kind, dest | unused, src | page, target, level [, x, y, w, h]
  int read = 0;
  for (int i = 0; i < 5; ++i)
    if (argInt(vm, &a[i]) != 0) return -1;
  if (readMore(vm, a + 5, 4, &read) != 0) return -1;
  endR(vm);
  setNoResult(vm);
  const int32_t kind = a[0], target = a[3], level = a[4];
  if (read < 4) {
    if (kind < 0 || kind > 2) return 0;
    int32_t bad = 0;
    if (!usablePages({a[1], a[2]}, &bad)) return fail(vm, kErrFadeTable, bad);
    buildFadeTable(kind, target, level);
    mapPageTable(a[2], a[1]);
    return 0;
  }
  if (!usablePage(a[2])) return fail(vm, kErrFadeTable, a[2]);
  buildFadeTable(kind, target, level);
  mapPageRectColors(a[2], a[5], a[6], a[7], a[8]);
  return 0;
}

int fadeTblOutOfRange(ScriptObject* vm) {
  int32_t n = 0;
  if (argInt(vm, &n) != 0) return -1;
  endC(vm);
  return fail(vm, kErrFadeTblOutOfRange, n);
}
