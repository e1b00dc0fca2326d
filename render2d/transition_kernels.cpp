// Transition and light kernels, in this library's kernel form.
#include "render2d/transition_kernels.h"

const TransitionKernels transitionKernels = transitionKernelsOf<KernelForm>;
