// Names the kernel flavour a library was built with; the launcher and the tests can ask for it.
extern "C++" int qmKernelFlavour() { return QM_FLAVOUR_SSE2; }
