#include "shell/pacing.h"

std::atomic<int32_t> frameBusy{0};

// The frame wait and its words come with the frame pacing code; only the busy flag exists.
void clearPacing() { frameBusy.store(0); }
