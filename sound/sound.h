// The sound system as the window thread serves it.
#pragma once
#include <cstdint>

#include "platform/window.h"

// Creates the sound device for the window with the given flags. 0 on success.
intptr_t initSound(WindowId window, intptr_t flags);
// Stops every voice and releases the sound device.
void freeSound();
// Serves one sound request (the address of its record); the answer of the request.
intptr_t soundRequest(intptr_t request);

// The sound system's part of an engine run, on the engine thread: at the run's end the window
// thread is asked to stop every voice and release the device.
void freeSoundRun(WindowId window);
