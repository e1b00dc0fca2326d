// Both kernel flavours in one test program: the library's own tables (the portable kernels of
// qm_engine_static) and the SSE2 tables, instantiated from the same headers in
// kernels_sse2_instance.cpp.
#pragma once
#include "render2d/kernels.h"
#include "render2d/blow_kernels.h"
#include "render2d/rotate_kernels.h"
#include "render2d/transition_kernels.h"

namespace kernels_sse2 {
extern const SpriteKernelTable rle8Kernels;
extern const SpriteKernelTable rle9Kernels;
extern const SpriteKernelTable rle32Kernels;
extern const SpriteKernelTable rle48Kernels;
extern const PlaneKernels planeKernels;
extern const ImageKernels imageKernels;
extern const TransitionKernels transitionKernels;
extern const BlowKernels blowKernels;
extern const RotateKernels rotateKernels;

inline const SpriteKernelTable* spriteKernelTable(int depth) {
  return depth == 8 ? &rle8Kernels : depth == 9 ? &rle9Kernels : depth == 32 ? &rle32Kernels
                                   : depth == 48 ? &rle48Kernels : nullptr;
}
}  // namespace kernels_sse2
