// Front buffers of the sdl backend: the window's buffer goes into a streaming texture drawn over
// the whole screen window (scaled to it, letterboxed in black).
#include "platform/sdl/sdl_backend.h"

namespace {

class SdlFrontBuffer final : public FrontBufferBackend {
 public:
  void present(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !s->texture || !rec.front || !sdlOnThread()) return;
    {
      std::lock_guard<std::mutex> lk(rec.front->m);
      SDL_UpdateTexture(s->texture, nullptr, rec.front->pixels.data(), kFrontWidth * 4);
    }
    SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
    SDL_RenderClear(s->renderer);
    SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr);
    SDL_RenderPresent(s->renderer);
  }
};

}  // namespace

std::unique_ptr<FrontBufferBackend> makeSdlFrontBufferBackend() { return std::make_unique<SdlFrontBuffer>(); }
