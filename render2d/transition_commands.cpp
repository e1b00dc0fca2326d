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
  LightKeyAdd = key("ADD"),
  LightKeySub = key("SUB"),
  LightKeyMono = key("MONO"),
};

constexpr const char* kErrPageTransition = "err:pageTransition(%d";
constexpr const char* kErrLightWorkPage = "err:lightWorkPage(%d";
constexpr const char* kErrSetAlphaWorkPage = "err:setAlphaWorkPage(%d";
constexpr const char* kErrSetAlphaWorkPageCell = "err:setAlphaWorkPage\xC0\xB2\xCC\xDF""cell(%d";  // "err:setAlphaWorkPageﾀｲﾌﾟcell(%d"
constexpr const char* kErrFadeTable = "err:fadeTable(%d";
constexpr const char* kErrFadeTblOutOfRange = "err:fadeTbl\x94\xCD\x88\xCD\x8A\x4F(%d";  // "err:fadeTbl範囲外(%d"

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
  if (argInt(vm, &type) != 0 || readOptionalInts(vm, a, 5, &read) != 0) return -1;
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
  if (argInt(vm, &op) != 0 || argInt(vm, &src) != 0 || argInt(vm, &dest) != 0 || readOptionalInts(vm, more, 2, &read) != 0)
    return -1;
  endR(vm);
  setNoResult(vm);
  int32_t bad = 0;
  if (!usablePages({src, dest}, &bad)) return fail(vm, kErrLightWorkPage, bad);
  const uint32_t colour = uint32_t(more[0]);
  switch (uint32_t(op)) {
    case LightKeyAdd:
      addPageLight(src, dest, colour);
      break;
    case LightKeySub:
      subPageLight(src, dest, colour);
      break;
    case LightKeyMono:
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
  if (readOptionalInts(vm, a + 5, 4, &read) != 0) return -1;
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
