// Depth-9 sprite kernels and the plane and surface kernels, in this library's kernel form.
#include "render2d/sprite_kernels.h"

const SpriteKernelTable rle9Kernels = rle9Table<KernelForm>;
const PlaneKernels planeKernels = planeKernelsOf<KernelForm>;
