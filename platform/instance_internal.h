// Inside the platform layer: what the window table asks of the single-instance lookup.
#pragma once

#include "platform/window_internal.h"

// A new top-level window claims its class name for this process when no window has it.
void instanceClaim(WindowRec& rec);
void instanceRelease(WindowRec& rec);
// Asks the process owning the remote window's class name to raise its window.
bool instanceRaiseRemote(WindowId window);
