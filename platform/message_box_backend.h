// The message box service as a backend implements it (sdl/sdl_message_box.cpp,
// headless/headless_message_box.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "platform/message_box.h"

class MessageBoxBackend {
 public:
  virtual ~MessageBoxBackend() = default;
  // Shows the box (any thread) and returns the answer; 0 when no box could be shown.
  virtual int32_t messageBox(WindowId owner, const std::string& textUtf8, const std::string& captionUtf8,
                             uint32_t style) = 0;
};
