// The audio output as a backend implements it (sdl/sdl_audio.cpp, headless/headless_audio.cpp).
// The mixer (audio.cpp) is common; a backend only pulls rendered frames through audioRender.
#pragma once

#include "platform/audio.h"

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Starts pulling frames; false when no output device can be opened.
  virtual bool open() = 0;
  virtual void close() = 0;
};
