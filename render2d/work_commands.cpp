// The work-page built-ins: page operations, page copy and fill, the pages an object shows and
// draws on, presentation and the zoom.
#include "include/key.h"
#include "vm/args.h"
#include "shell_exports.h"
#include "vm/builtin_bodies.h"
#include "render2d/work_area.h"
#include "script_object.h"
#include "ground/log.h"

namespace {

// opWorkPage operations.
enum PageOpKey : uint32_t {
  // The op argument is compared against these keys; any other value leaves the page unchanged.
  PageKeyAdd = key("ADD"),
  PageKeySub = key("SUB"),
  PageKeyOr = key("OR"),
  PageKeyAnd = key("AND"),
  PageKeyXor = key("XOR"),
  PageKeyMono = key("MONO"),
};

// Each error text goes to fail together with the rejected page number for its %d.
constexpr const char* kErrOpWorkPage = "err:opWorkPage(%d";
constexpr const char* kErrShowWorkRect = "err:showWorkRect(%d";
constexpr const char* kErrCopyPageDest = "err:copyPage:dest(%d";
constexpr const char* kErrCopyPageSource = "err:copyPage:src(%d";
constexpr const char* kErrFillWorkPage = "err:fillWorkPage(%d";
constexpr const char* kErrShowWorkPage = "err:showWorkPage(%d";

}  // namespace

int opWorkPage(ScriptObject* vm) {
  // Without a third argument the command works on the object's draw page.
  int32_t op = 0, colour = 0, page = vm->drawPage;
  if (argInt(vm, &op) != 0 || argInt(vm, &colour) != 0) return -1;
  if (argFollows(vm) && argInt(vm, &page) != 0) return -1;
  endR(vm);
  // The page is checked only after all arguments are read.
  if (!usablePage(page)) return fail(vm, kErrOpWorkPage, page);
  const uint32_t c = uint32_t(colour);
  switch (uint32_t(op)) {
    case PageKeyAdd:
      addWorkPage(page, c);
      break;
    case PageKeySub:
      subWorkPage(page, c);
      break;
    case PageKeyOr:
      orWorkPage(page, c);
      break;
    case PageKeyAnd:
      andWorkPage(page, c);
      break;
    case PageKeyXor:
      xorWorkPage(page, c);
      break;
    case PageKeyMono:
      greyWorkPage(page, c);
      break;
    // An unknown operation still returns 0, with nothing changed.
    default:
      break;
  }
  return 0;
}

int showWorkRect(ScriptObject* vm) {
  int32_t a[5];  // page, x, y, w, h
  if (readInts(vm, a, 5) != 0) return -1;
  // The destination defaults to the source corner; new dx and dy are read only after the skipped
  // sixth argument.
  int32_t dx = a[1], dy = a[2];
  if (argFollows(vm)) {
    if (argSkip(vm) != 0) return -1;  // s: read and not used
    if (argFollows(vm) && (argInt(vm, &dx) != 0 || argInt(vm, &dy) != 0)) return -1;
  }
  endR(vm);
  if (!usablePage(a[0])) return fail(vm, kErrShowWorkRect, a[0]);
  // presentWorkRect takes the destination before the source, unlike the argument order here.
  presentWorkRect(WindowId(hWndMain), a[0], dx, dy, a[1], a[2], a[3], a[4]);
  setNoResult(vm);
  return 0;
}

int zoomWork(ScriptObject* vm) {
  int32_t factor = 0, x = 0, y = 0;
  if (argInt(vm, &factor) != 0 || argInt(vm, &x) != 0 || argInt(vm, &y) != 0) return -1;
  endR(vm);
  // setZoom does all the checking: a factor of 0 or less turns the zoom off, and the centre is
  // clamped.
  setZoom(factor, x, y);
  setNoResult(vm);
  return 0;
}

int copyPage(ScriptObject* vm) {
  int32_t dest = 0, source = 0;
  if (argInt(vm, &dest) != 0 || argInt(vm, &source) != 0) return -1;
  endR(vm);
  // The destination is checked first, so when both pages are bad the error names the destination.
  if (!usablePage(dest)) return fail(vm, kErrCopyPageDest, dest);
  if (!usablePage(source)) return fail(vm, kErrCopyPageSource, source);
  copyWorkPage(dest, source);
  setNoResult(vm);
  return 0;
}

int setWorkPages(ScriptObject* vm) {
  int32_t show = 0, draw = 0;
  if (argInt(vm, &show) != 0) return -1;
  const bool hasDraw = argFollows(vm);
  if (hasDraw && argInt(vm, &draw) != 0) return -1;
  endR(vm);
  // The numbers are kept as given and checked where a page is used: a draw page of -1 makes
  // fillWorkPage do nothing.
  vm->showPage = show;
  // Without a second argument the draw page keeps its old value.
  if (hasDraw) vm->drawPage = draw;
  setNoResult(vm);
  return 0;
}

int fillWorkPage(ScriptObject* vm) {
  int32_t colour = 0, page = vm->drawPage;
  if (argInt(vm, &colour) != 0) return -1;
  if (argFollows(vm) && argInt(vm, &page) != 0) return -1;
  endR(vm);
  // A page of -1 means no draw page: the command does nothing and reports success.
  if (page == -1) return 0;
  if (!usablePage(page)) return fail(vm, kErrFillWorkPage, page);
  fillPageWindow(page, uint32_t(colour));
  return 0;
}

int showWorkPage(ScriptObject* vm) {
  int32_t page = vm->showPage;
  // With no arguments the command shows the object's show page.
  if (!argListEmpty(vm) && argInt(vm, &page) != 0) return -1;
  endR(vm);
  if (!usablePage(page)) return fail(vm, kErrShowWorkPage, page);
  presentWorkPage(WindowId(hWndMain), page);
  setNoResult(vm);
  return 0;
}
