// One page drawn into another through a coordinate transform: the wrapping texture walk, the
// raster wave and the bilinear affine mapping (plain or keyed by the source's alpha). Pages
// are 0..2, checked by the caller; everything else is checked here.
#pragma once
#include <cstdint>

#include "render2d/rotate_kernels.h"

// Families of rotate's type word (bits 4-7).
enum RotateFamily : int32_t {
  rotateWalk = 0x00,
  rotateWave = 0x10,
  rotateAffine = 0x20,
  rotateAffineKeyed = 0x30,
};
constexpr int32_t kRotateWaveTinted = 0x11;

// The walk of page src into page dest; the type's low byte picks the blend (6..15 draw
// nothing) and type >> 8 (arithmetic) is the blend colour.
void rotateWalkPage(int32_t type, int32_t dest, int32_t src, int32_t cu, int32_t cv, int32_t ru, int32_t rv,
                    int32_t startU, int32_t startV);

// True when the 600 row and 800 column offsets of a wave table keep every source pixel the
// wave reads (the pixel at each window place moved by its two offsets) on the source page
// with its margins.
bool waveTableFits(const int32_t* rowOffsets, const int32_t* columnOffsets);
// The wave of page src into page dest with a table that fits.
void rotateWavePage(int32_t dest, int32_t src, const int32_t* rowOffsets, const int32_t* columnOffsets, bool tint,
                    uint32_t colour);

// The affine mapping into the w x h rectangle at (x, y) of page dest, clipped to the page with
// its margins; uv holds startU, startV, dudx, dvdx, dudy, dvdy.
void rotateAffinePage(int32_t dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t src, const int32_t uv[6],
                      bool keyed);
