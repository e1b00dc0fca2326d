// Windows of the sdl backend: a screen window per top-level window, the record's state put on
// it, and the event pump of the window thread (window events here, keyboard and mouse events
// to sdl_input.cpp).
#include <atomic>
#include <cstdio>
#include <thread>
#include <unordered_map>

#include "platform/backend_internal.h"
#include "platform/sdl/sdl_backend.h"
#include "platform/text_codec.h"

namespace {

std::unordered_map<uint32_t, WindowId> bySdlId;  // used on the video thread only

void setFullScreen(Screen& s, FullScreenMode mode) {
  if (mode == WindowedMode) {
    SDL_SetWindowFullscreen(s.window, 0);
    SDL_SetWindowSize(s.window, kFrontWidth, kFrontHeight);
    return;
  }
  if (mode == Mode800x600) {
    SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, kFrontWidth, kFrontHeight, 0, nullptr};
    SDL_DisplayMode got;
    int display = SDL_GetWindowDisplayIndex(s.window);
    if (display >= 0 && SDL_GetClosestDisplayMode(display, &want, &got) && got.w == kFrontWidth &&
        got.h == kFrontHeight && SDL_SetWindowDisplayMode(s.window, &got) == 0 &&
        SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN) == 0)
      return;
  }
  SDL_SetWindowFullscreen(s.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// A size state the window manager changed. Changes the program made itself are already in
// the record and deliver nothing. A maximize or a restore by the user arrives as the system
// command asking for it, so the procedure decides (the record keeps its state until then and
// the next apply puts the screen window back when the procedure refuses); a minimize arrives
// as done.
void sizeEvent(WindowId id, ShowState state) {
  auto rec = findWindow(id);
  if (!rec) return;
  auto* s = static_cast<Screen*>(rec->backendData);
  if (s) s->state = state;
  ShowState now;
  {
    std::lock_guard<std::mutex> lk(windowTableLock());
    now = rec->state;
  }
  if (now == state) return;
  if (state == StateMinimized) deliverSize(id, SizeMinimized);
  if (state == StateMaximized) deliverSysCommand(id, SysCmdMaximize);
  if (state == StateRestored) deliverSysCommand(id, SysCmdRestore);
}

void windowEvent(const SDL_WindowEvent& e) {
  WindowId id = sdlWindowOf(e.windowID);
  if (!id) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE: deliverClose(id); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: deliverActivate(id, true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: deliverActivate(id, false); break;
    case SDL_WINDOWEVENT_MINIMIZED: sizeEvent(id, StateMinimized); break;
    case SDL_WINDOWEVENT_MAXIMIZED: sizeEvent(id, StateMaximized); break;
    case SDL_WINDOWEVENT_RESTORED: sizeEvent(id, StateRestored); break;
    case SDL_WINDOWEVENT_EXPOSED:
      if (auto rec = findWindow(id)) {
        backend().frontBuffer->present(*rec);
        markPaint(id, false);
      }
      break;
    case SDL_WINDOWEVENT_MOVED:
      if (auto rec = findWindow(id)) {
        std::lock_guard<std::mutex> lk(windowTableLock());
        if (rec->fullScreen == WindowedMode) rec->x = e.data1, rec->y = e.data2;
      }
      break;
    default: break;
  }
}

class SdlWindows final : public WindowBackend {
 public:
  explicit SdlWindows(uint32_t wakeEvent) : wakeEvent_(wakeEvent) {}

  void windowCreated(WindowRec& rec) override {
    if (!sdlOnThread()) return;
    std::string title;
    uint32_t style;
    int x, y, w, h;
    {
      std::lock_guard<std::mutex> lk(windowTableLock());
      title = sjisToUtf8(rec.text);
      style = rec.style;
      x = rec.x, y = rec.y, w = rec.width, h = rec.height;
    }
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if ((style & StyleCaption) != StyleCaption) flags |= SDL_WINDOW_BORDERLESS;
    if (style & (StyleMaximizeBox | StyleSizeFrame)) flags |= SDL_WINDOW_RESIZABLE;
    auto* s = new Screen;
    s->title = title;
    s->window = SDL_CreateWindow(title.c_str(), x, y, w > 0 ? w : kFrontWidth, h > 0 ? h : kFrontHeight, flags);
    if (!s->window) {
      std::fprintf(stderr, "quillmere: cannot create a window: %s\n", SDL_GetError());
      delete s;
      return;
    }
    // No vertical-blank wait: the engine paces its frames, and a present must never hold the
    // window thread (some drivers block a synchronised present while the window is minimized).
    s->renderer = SDL_CreateRenderer(s->window, -1, 0);
    if (!s->renderer) s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE);
    if (s->renderer) {
      SDL_RenderSetLogicalSize(s->renderer, kFrontWidth, kFrontHeight);
      s->texture = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kFrontWidth,
                                     kFrontHeight);
      // The fourth byte is the engine's own (pages keep 128 for opaque): it must not blend.
      if (s->texture) SDL_SetTextureBlendMode(s->texture, SDL_BLENDMODE_NONE);
    }
    rec.backendData = s;
    bySdlId[SDL_GetWindowID(s->window)] = rec.id;
    sdlPrepareCursor();
  }

  void windowDestroyed(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !sdlOnThread()) return;
    bySdlId.erase(SDL_GetWindowID(s->window));
    if (s->texture) SDL_DestroyTexture(s->texture);
    if (s->renderer) SDL_DestroyRenderer(s->renderer);
    SDL_DestroyWindow(s->window);
    delete s;
    rec.backendData = nullptr;
  }

  void apply(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !sdlOnThread()) return;
    std::string text;
    uint32_t style;
    bool visible, topmost;
    ShowState state;
    FullScreenMode full;
    int x, y;
    {
      std::lock_guard<std::mutex> lk(windowTableLock());
      text = rec.text;
      style = rec.style;
      visible = rec.visible;
      topmost = rec.topmost;
      state = rec.state;
      full = rec.fullScreen;
      x = rec.x, y = rec.y;
    }
    std::string title = sjisToUtf8(text);
    if (title != s->title) {
      SDL_SetWindowTitle(s->window, title.c_str());
      s->title = title;
    }
    SDL_SetWindowBordered(s->window, (style & StyleCaption) == StyleCaption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(s->window, topmost ? SDL_TRUE : SDL_FALSE);
    if (full != s->fullScreen) {
      setFullScreen(*s, full);
      s->fullScreen = full;
    }
    if (full == WindowedMode) {
      int cx, cy;
      SDL_GetWindowPosition(s->window, &cx, &cy);
      if (cx != x || cy != y) SDL_SetWindowPosition(s->window, x, y);
    }
    if (visible != s->visible) {
      if (visible)
        SDL_ShowWindow(s->window);
      else
        SDL_HideWindow(s->window);
      s->visible = visible;
    }
    if (state != s->state) {
      s->state = state;
      if (state == StateMinimized) SDL_MinimizeWindow(s->window);
      if (state == StateMaximized) SDL_MaximizeWindow(s->window);
      if (state == StateRestored) SDL_RestoreWindow(s->window);
    }
  }

  void raise(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !sdlOnThread()) return;
    if (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(s->window);
    SDL_RaiseWindow(s->window);
  }

  void pump(ThreadQueue&, int timeoutMs) override {
    if (!sdlOnThread()) return;
    SDL_Event e;
    bool any = false;
    while (SDL_PollEvent(&e)) handle(e), any = true;
    if (any || timeoutMs == 0) return;
    if (SDL_WaitEventTimeout(&e, timeoutMs < 0 ? 1000 : timeoutMs)) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
  }

  void wake(ThreadQueue&) override {
    if (wakePosted_.exchange(true)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

 private:
  void handle(const SDL_Event& e) {
    if (e.type == wakeEvent_) {
      wakePosted_.store(false);
      return;
    }
    if (e.type == SDL_WINDOWEVENT)
      windowEvent(e.window);
    else
      sdlInputEvent(e);
  }

  uint32_t wakeEvent_;
  std::atomic<bool> wakePosted_{false};
};

}  // namespace

WindowId sdlWindowOf(uint32_t sdlWindowId) {
  auto it = bySdlId.find(sdlWindowId);
  return it == bySdlId.end() ? 0 : it->second;
}

std::unique_ptr<WindowBackend> makeSdlWindowBackend(uint32_t wakeEvent) { return std::make_unique<SdlWindows>(wakeEvent); }
