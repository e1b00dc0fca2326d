// Rotation, wave and affine kernels, in this library's kernel form.
#include "render2d/rotate_kernels.h"

const RotateKernels rotateKernels = rotateKernelsOf<KernelForm>;
