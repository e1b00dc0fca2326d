// The front buffer service as a backend implements it (sdl/sdl_front_buffer.cpp,
// headless/headless_front_buffer.cpp).
#pragma once

#include "platform/front_buffer.h"
#include "platform/window_internal.h"

class FrontBufferBackend {
 public:
  virtual ~FrontBufferBackend() = default;
  // Puts the window's front buffer on screen; runs on the window's owner thread.
  virtual void present(WindowRec&) = 0;
};
