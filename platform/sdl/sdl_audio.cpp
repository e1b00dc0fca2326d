// Audio output of the sdl backend: an SDL2 audio device (16-bit stereo, 44,100 Hz) whose
// callback renders the mixer. SDL converts when the hardware wants another format. When no
// device opens (no sound card), the engine goes on silently.
#include <cstdio>

#include "platform/sdl/sdl_backend.h"

namespace {

void renderCallback(void*, Uint8* stream, int len) {
  audioRender(reinterpret_cast<int16_t*>(stream), uint32_t(len) / (2 * AudioOutputChannels));
}

class SdlAudio final : public AudioBackend {
 public:
  bool open() override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "quillmere: no audio output (%s); sound stays silent\n", SDL_GetError());
      return false;
    }
    SDL_AudioSpec want{};
    want.freq = int(AudioOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(AudioOutputChannels);
    want.samples = 1024;
    want.callback = renderCallback;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
      std::fprintf(stderr, "quillmere: no audio device (%s); sound stays silent\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudioDevice(device, 0);
    return true;
  }
  void close() override {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  SDL_AudioDeviceID device = 0;
};

}  // namespace

std::unique_ptr<AudioBackend> makeSdlAudioBackend() { return std::make_unique<SdlAudio>(); }
