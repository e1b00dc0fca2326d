// Plain-image, 8-bit image, page-rectangle and transfer kernels, in this library's kernel form.
#include "render2d/image_kernels.h"

const ImageKernels imageKernels = imageKernelsOf<KernelForm>;
