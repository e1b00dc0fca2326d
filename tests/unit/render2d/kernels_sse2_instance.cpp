// The SSE2 kernel tables, built from the kernel headers exactly as libquillmere-sse2.so builds
// them, so that the tests can run both flavours side by side.
#include "render2d/image_kernels.h"
#include "render2d/sprite_kernels.h"
#include "render2d/blow_kernels.h"
#include "render2d/rotate_kernels.h"
#include "render2d/transition_kernels.h"
#include "kernel_flavours.h"

namespace kernels_sse2 {
const SpriteKernelTable rle8Kernels = rle8Table<Sse2Form>;
const SpriteKernelTable rle9Kernels = rle9Table<Sse2Form>;
const SpriteKernelTable rle32Kernels = rle32Table<Sse2Form>;
const SpriteKernelTable rle48Kernels = rle48Table<Sse2Form>;
const PlaneKernels planeKernels = planeKernelsOf<Sse2Form>;
const ImageKernels imageKernels = imageKernelsOf<Sse2Form>;
const TransitionKernels transitionKernels = transitionKernelsOf<Sse2Form>;
const BlowKernels blowKernels = blowKernelsOf<Sse2Form>;
const RotateKernels rotateKernels = rotateKernelsOf<Sse2Form>;
}  // namespace kernels_sse2
