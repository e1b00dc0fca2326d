// Front buffers of the headless backend: a present puts nothing on screen; the buffer stays in
// memory for frontBufferRead, and the present is counted (frontBufferPresents) as on any backend.
#include "platform/headless/headless_backend.h"

namespace {

class HeadlessFrontBuffer final : public FrontBufferBackend {
 public:
  void present(WindowRec&) override {}
};

}  // namespace

std::unique_ptr<FrontBufferBackend> makeHeadlessFrontBufferBackend() {
  return std::make_unique<HeadlessFrontBuffer>();
}
