// The capture sink of the headless backend: nothing pulls frames by itself; tests render them
// with headlessAudioRender and read back every sample.
#include <vector>

#include "platform/headless/headless.h"
#include "platform/headless/headless_backend.h"

namespace {

class HeadlessAudio final : public AudioBackend {
 public:
  bool open() override { return true; }
  void close() override {}
};

}  // namespace

std::unique_ptr<AudioBackend> makeHeadlessAudioBackend() { return std::make_unique<HeadlessAudio>(); }

std::vector<int16_t> headlessAudioRender(uint32_t frames) {
  std::vector<int16_t> out(size_t(frames) * AudioOutputChannels);
  audioRender(out.data(), frames);
  return out;
}
