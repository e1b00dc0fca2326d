// Blow and smear kernels, in this library's kernel form.
#include "render2d/blow_kernels.h"

const BlowKernels blowKernels = blowKernelsOf<KernelForm>;
