// The work area: one 1024 x 1992 surface of 32-bit pixels (B, G, R, A) holding three work
// pages of 648 rows. The 800 x 600 window of page p starts at row 648 p + 48, column 112; the
// 112 columns either side, the 48 rows above and (for the last page) the 48 rows below are the
// guard margins the kernels may write into. Also the whole-page operations, the presentation
// of a page in the window (flipped, mirrored or zoomed), the screen scale of the pointer and
// the sine table the engine rebuilds at every run.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "platform/window.h"
#include "render2d/kernels.h"

constexpr int kWorkWidth = 1024;
constexpr int kWorkHeight = 1992;
constexpr int kWorkPages = 3;
constexpr int kPageWidth = kWindowWidth;    // 800
constexpr int kPageHeight = kWindowHeight;  // 600
constexpr int kSinTableSize = 1024;

// Byte offset of page p's window from the first pixel of the surface.
constexpr uint64_t workWindowOffset(int p) {
  return (uint64_t(p) * kPageRows + kMarginRows) * kWorkWidth * 4 + kMarginColumns * 4;
}
static_assert(workWindowOffset(0) == 197056);
static_assert(workWindowOffset(2) == 5505472);

extern uint32_t* workBits;  // null while no work area exists
extern int32_t shownPage;   // the page last presented
extern int16_t SinTable[kSinTableSize];

// Presentation: 0 plain, 1 mirrored left-right, 2 upside down, 3 both; other values show nothing.
extern int32_t presentFlipMode;

// The zoom: word 0 when off, else 256 + factor; the origin of the 400 x 300 region that is
// doubled, in page-window pixels.
struct ZoomState {
  int32_t word;
  int32_t x;
  int32_t y;
};
extern ZoomState zoomState;

// How the 800 x 600 picture maps onto the window, for the pointer: the screen mode's low four
// bits, the picture's origin in the window and its scale in percent in each direction.
struct ScreenScale {
  int32_t mode;
  int32_t x;
  int32_t y;
  int32_t scaleX;
  int32_t scaleY;
};
extern ScreenScale screenScale;

inline bool validPage(int32_t p) { return p >= 0 && p < kWorkPages; }
// A page a command works on: one of the three, with the work area present.
inline bool usablePage(int32_t p) { return validPage(p) && workBits; }
// True when every page is usable; else false with the first that is not in *bad.
inline bool usablePages(std::initializer_list<int32_t> pages, int32_t* bad) {
  for (int32_t p : pages)
    if (!usablePage(p)) {
      *bad = p;
      return false;
    }
  return true;
}

// Creates the work area (freeing any previous one) with the zoom off; its pixels are not
// cleared. 0 on success, -1 when the surface cannot be made.
int initWorkArea();
void freeWorkArea();
// Turns the presentation zoom off.
void zoomOff();
// Sets the zoom: factor 0 (or less) turns it off; factors above 256 count as 256; the centre
// (x, y) is held to 200..599 and 150..449.
void setZoom(int32_t factor, int32_t x, int32_t y);
// Doubles the 400 x 300 pixels at source (rows kWorkWidth apart) into 800 x 600 at dest. The
// source is read whole before anything is written, so the two may overlap.
void zoomDouble(const uint32_t* source, uint32_t* dest);

// Shows page p in the window's front buffer by the flip mode or the zoom, then sets shownPage
// and counts the frame. Nothing when window is 0, the work area is missing or p is not a page.
void presentWorkPage(WindowId window, int32_t p);
// Copies the w x h rectangle at (x, y) of page p's window to (dx, dy) of the window (clipped
// to the page and its margins), then counts the frame; with the zoom on the zoomed picture is
// refreshed and its rectangle at (dx, dy) is shown. shownPage does not change.
void presentWorkRect(WindowId window, int32_t p, int32_t dx, int32_t dy, int32_t x, int32_t y, int32_t w,
                     int32_t h);
// The window thread's repaint: puts the front buffer on screen again. It never reads or
// writes the work area, which belongs to the engine thread.
void repaintWorkPage(WindowId window);

// Entry k = 16384 sin(k 2 3.1415 / 1024), truncated toward zero.
void makeSinTable();
void setScreenScale(int32_t mode, int32_t x, int32_t y, int32_t w, int32_t h);

// Page-window operations over the 800 x 600 window of one page (p must be a page).
void fillPageWindow(int32_t p, uint32_t colour);
void xorWorkPage(int32_t p, uint32_t colour);
void orWorkPage(int32_t p, uint32_t colour);
void andWorkPage(int32_t p, uint32_t colour);
void addWorkPage(int32_t p, uint32_t colour);  // per byte saturating, alpha included
void subWorkPage(int32_t p, uint32_t colour);
// Every byte of a pixel := its green byte, then saturating add of tint per byte.
void greyWorkPage(int32_t p, uint32_t tint);
void copyWorkPage(int32_t dest, int32_t source);

// Pointer to the first pixel of page p's 800 x 600 window.
inline uint32_t* workPageWindow(int32_t p) {
  return workBits + (size_t(p) * kPageRows + kMarginRows) * kWorkWidth + kMarginColumns;
}
