// The work area: one 1024 x 1992 surface of 32-bit pixels (B, G, R, A) holding three work
// pages of 648 rows; the 800 x 600 window of page p starts at row 648 p + 48, column 112.
// Also the sine table the engine rebuilds at every run.
#pragma once
#include <cstdint>

#include "platform/window.h"

constexpr int kWorkWidth = 1024;
constexpr int kWorkHeight = 1992;
constexpr int kPageRows = 648;
constexpr int kPageTop = 48;
constexpr int kPageLeft = 112;
constexpr int kPageWidth = 800;
constexpr int kPageHeight = 600;
constexpr int kSinTableSize = 1024;

extern uint32_t* workBits;  // null while no work area exists
extern int32_t shownPage;   // the page last presented
extern int16_t SinTable[kSinTableSize];

// Creates the work area (freeing any previous one) with the zoom off. 0 on success, -1 when
// the surface cannot be made.
int initWorkArea();
void freeWorkArea();
// Turns the presentation zoom off.
void zoomOff();
// Shows page p in the window; nothing when window is 0 or no work area exists.
void presentWorkPage(WindowId window, int32_t p);
// Entry k = 16384 sin(k 2 3.1415 / 1024), truncated toward zero.
void makeSinTable();

// Pointer to the first pixel of page p's 800 x 600 window.
inline uint32_t* workPageWindow(int32_t p) {
  return workBits + (size_t(p) * kPageRows + kPageTop) * kWorkWidth + kPageLeft;
}
