// Depth-8, 32 and 48 sprite kernels, in this library's kernel form.
#include "render2d/sprite_kernels.h"

const SpriteKernelTable rle8Kernels = rle8Table<KernelForm>;
const SpriteKernelTable rle32Kernels = rle32Table<KernelForm>;
const SpriteKernelTable rle48Kernels = rle48Table<KernelForm>;
