// The SDL backend: a real window per top-level window, keyboard and mouse, message boxes.
// Every SDL call here runs on the thread that started SDL video (the window thread), except
// SDL_PushEvent (the wake) and the message box, which SDL allows from any thread.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/front_buffer.h"
#include "platform/input.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "platform/window_internal.h"

namespace {

uint32_t keyFromSdl(const SDL_Keysym& k) {
  if (k.sym >= SDLK_a && k.sym <= SDLK_z) return KeyA + uint32_t(k.sym - SDLK_a);
  if (k.sym >= SDLK_0 && k.sym <= SDLK_9) return Key0 + uint32_t(k.sym - SDLK_0);
  SDL_Scancode s = k.scancode;
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12) return KeyF1 + uint32_t(s - SDL_SCANCODE_F1);
  if (s >= SDL_SCANCODE_KP_1 && s <= SDL_SCANCODE_KP_9) return KeyPad0 + 1 + uint32_t(s - SDL_SCANCODE_KP_1);
  switch (s) {
    case SDL_SCANCODE_KP_0: return KeyPad0;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return KeyEnter;
    case SDL_SCANCODE_ESCAPE: return KeyEscape;
    case SDL_SCANCODE_SPACE: return KeySpace;
    case SDL_SCANCODE_BACKSPACE: return KeyBackspace;
    case SDL_SCANCODE_TAB: return KeyTab;
    case SDL_SCANCODE_LEFT: return KeyLeft;
    case SDL_SCANCODE_UP: return KeyUp;
    case SDL_SCANCODE_RIGHT: return KeyRight;
    case SDL_SCANCODE_DOWN: return KeyDown;
    case SDL_SCANCODE_PAGEUP: return KeyPageUp;
    case SDL_SCANCODE_PAGEDOWN: return KeyPageDown;
    case SDL_SCANCODE_HOME: return KeyHome;
    case SDL_SCANCODE_END: return KeyEnd;
    case SDL_SCANCODE_INSERT: return KeyInsert;
    case SDL_SCANCODE_DELETE: return KeyDelete;
    case SDL_SCANCODE_PRINTSCREEN: return KeyPrintScreen;
    case SDL_SCANCODE_PAUSE: return KeyPause;
    case SDL_SCANCODE_CAPSLOCK: return KeyCapsLock;
    case SDL_SCANCODE_NUMLOCKCLEAR: return KeyNumLock;
    case SDL_SCANCODE_SCROLLLOCK: return KeyScrollLock;
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return KeyShift;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return KeyControl;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return KeyAlt;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyPadMultiply;
    case SDL_SCANCODE_KP_PLUS: return KeyPadAdd;
    case SDL_SCANCODE_KP_MINUS: return KeyPadSubtract;
    case SDL_SCANCODE_KP_PERIOD: return KeyPadDecimal;
    case SDL_SCANCODE_KP_DIVIDE: return KeyPadDivide;
    case SDL_SCANCODE_SEMICOLON: return KeySemicolon;
    case SDL_SCANCODE_EQUALS: return KeyEquals;
    case SDL_SCANCODE_COMMA: return KeyComma;
    case SDL_SCANCODE_MINUS: return KeyMinus;
    case SDL_SCANCODE_PERIOD: return KeyPeriod;
    case SDL_SCANCODE_SLASH: return KeySlash;
    case SDL_SCANCODE_GRAVE: return KeyBackquote;
    case SDL_SCANCODE_LEFTBRACKET: return KeyLeftBracket;
    case SDL_SCANCODE_BACKSLASH: return KeyBackslash;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyRightBracket;
    case SDL_SCANCODE_APOSTROPHE: return KeyQuote;
    default: return 0;
  }
}

uint32_t sideKey(SDL_Scancode s) {
  switch (s) {
    case SDL_SCANCODE_LSHIFT: return KeyLeftShift;
    case SDL_SCANCODE_RSHIFT: return KeyRightShift;
    case SDL_SCANCODE_LCTRL: return KeyLeftControl;
    case SDL_SCANCODE_RCTRL: return KeyRightControl;
    case SDL_SCANCODE_LALT: return KeyLeftAlt;
    case SDL_SCANCODE_RALT: return KeyRightAlt;
    default: return 0;
  }
}

uint32_t modifiersFromSdl(uint16_t mod) {
  uint32_t m = 0;
  if (mod & KMOD_ALT) m |= HotKeyAlt;
  if (mod & KMOD_CTRL) m |= HotKeyControl;
  if (mod & KMOD_SHIFT) m |= HotKeyShift;
  return m;
}

uint32_t buttonKey(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return KeyMouseLeft;
    case SDL_BUTTON_RIGHT: return KeyMouseRight;
    case SDL_BUTTON_MIDDLE: return KeyMouseMiddle;
    case SDL_BUTTON_X1: return KeyMouseX1;
    case SDL_BUTTON_X2: return KeyMouseX2;
    default: return 0;
  }
}

struct Screen {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::string title;
  bool visible = false;
  ShowState state = StateRestored;
  FullScreenMode fullScreen = WindowedMode;
};

class SdlBackend final : public Backend {
 public:
  SdlBackend(uint32_t wakeEvent) : wakeEvent_(wakeEvent), thread_(std::this_thread::get_id()) {}

  ~SdlBackend() override {
    if (arrow_) SDL_FreeCursor(arrow_);
  }

  const char* name() const override { return "sdl"; }

  bool onThread() const { return std::this_thread::get_id() == thread_; }

  void windowCreated(WindowRec& rec) override {
    if (!onThread()) return;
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
    bySdlId_[SDL_GetWindowID(s->window)] = rec.id;
    if (!arrow_) arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  }

  void windowDestroyed(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !onThread()) return;
    bySdlId_.erase(SDL_GetWindowID(s->window));
    if (s->texture) SDL_DestroyTexture(s->texture);
    if (s->renderer) SDL_DestroyRenderer(s->renderer);
    SDL_DestroyWindow(s->window);
    delete s;
    rec.backendData = nullptr;
  }

  void apply(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !onThread()) return;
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

  void raise(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !onThread()) return;
    if (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(s->window);
    SDL_RaiseWindow(s->window);
  }

  void present(WindowRec& rec) override {
    auto* s = static_cast<Screen*>(rec.backendData);
    if (!s || !s->texture || !rec.front || !onThread()) return;
    {
      std::lock_guard<std::mutex> lk(rec.front->m);
      SDL_UpdateTexture(s->texture, nullptr, rec.front->pixels.data(), kFrontWidth * 4);
    }
    SDL_SetRenderDrawColor(s->renderer, 0, 0, 0, 255);
    SDL_RenderClear(s->renderer);
    SDL_RenderCopy(s->renderer, s->texture, nullptr, nullptr);
    SDL_RenderPresent(s->renderer);
  }

  void applyCursor() override {
    if (!onThread()) return;
    CursorId c;
    if (takeCursorChange(&c)) {
      if (c == 0) {
        SDL_ShowCursor(SDL_DISABLE);
      } else {
        if (arrow_) SDL_SetCursor(arrow_);
        SDL_ShowCursor(SDL_ENABLE);
      }
    }
    int x, y;
    if (takePointerWarp(&x, &y)) SDL_WarpMouseGlobal(x, y);
  }

  void pump(ThreadQueue&, int timeoutMs) override {
    if (!onThread()) return;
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

  int32_t messageBox(WindowId owner, const std::string& text, const std::string& caption, uint32_t style) override {
    static const SDL_MessageBoxButtonData ok[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BoxAnswerOk, "OK"}};
    static const SDL_MessageBoxButtonData okCancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BoxAnswerOk, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BoxAnswerCancel, "Cancel"}};
    static const SDL_MessageBoxButtonData abortRetryIgnore[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BoxAnswerAbort, "Abort"},
        {0, BoxAnswerRetry, "Retry"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BoxAnswerIgnore, "Ignore"}};
    static const SDL_MessageBoxButtonData yesNoCancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BoxAnswerYes, "Yes"},
        {0, BoxAnswerNo, "No"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BoxAnswerCancel, "Cancel"}};
    static const SDL_MessageBoxButtonData yesNo[] = {{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BoxAnswerYes, "Yes"},
                                                     {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BoxAnswerNo, "No"}};
    static const SDL_MessageBoxButtonData retryCancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, BoxAnswerRetry, "Retry"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, BoxAnswerCancel, "Cancel"}};
    SDL_MessageBoxData data{};
    switch (style & BoxButtonsMask) {
      case BoxOkCancel: data.buttons = okCancel, data.numbuttons = 2; break;
      case BoxAbortRetryIgnore: data.buttons = abortRetryIgnore, data.numbuttons = 3; break;
      case BoxYesNoCancel: data.buttons = yesNoCancel, data.numbuttons = 3; break;
      case BoxYesNo: data.buttons = yesNo, data.numbuttons = 2; break;
      case BoxRetryCancel: data.buttons = retryCancel, data.numbuttons = 2; break;
      default: data.buttons = ok, data.numbuttons = 1; break;
    }
    uint32_t icon = style & BoxIconMask;
    data.flags = icon == BoxIconStop ? SDL_MESSAGEBOX_ERROR
                 : icon == BoxIconWarning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.title = caption.c_str();
    data.message = text.c_str();
    // A parent window only from its own thread; other threads show a box of their own.
    if (owner && onThread()) {
      if (auto rec = findWindow(owner)) {
        if (auto* s = static_cast<Screen*>(rec->backendData)) data.window = s->window;
      }
    }
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0) return 0;
    // Closing the box without a button gives -1: it counts as the escape button.
    if (answer < 0) answer = data.numbuttons > 1 ? data.buttons[data.numbuttons - 1].buttonid : BoxAnswerOk;
    return answer;
  }

 private:
  WindowId idOf(uint32_t sdlId) const {
    auto it = bySdlId_.find(sdlId);
    return it == bySdlId_.end() ? 0 : it->second;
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

  void handle(const SDL_Event& e) {
    if (e.type == wakeEvent_) {
      wakePosted_.store(false);
      return;
    }
    switch (e.type) {
      case SDL_WINDOWEVENT: {
        WindowId id = idOf(e.window.windowID);
        if (!id) return;
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: deliverClose(id); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: deliverActivate(id, true); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: deliverActivate(id, false); break;
          case SDL_WINDOWEVENT_MINIMIZED: sizeEvent(id, StateMinimized); break;
          case SDL_WINDOWEVENT_MAXIMIZED: sizeEvent(id, StateMaximized); break;
          case SDL_WINDOWEVENT_RESTORED: sizeEvent(id, StateRestored); break;
          case SDL_WINDOWEVENT_EXPOSED:
            if (auto rec = findWindow(id)) {
              present(*rec);
              markPaint(id, false);
            }
            break;
          case SDL_WINDOWEVENT_MOVED:
            if (auto rec = findWindow(id)) {
              std::lock_guard<std::mutex> lk(windowTableLock());
              if (rec->fullScreen == WindowedMode) rec->x = e.window.data1, rec->y = e.window.data2;
            }
            break;
          default: break;
        }
        return;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        WindowId id = idOf(e.key.windowID);
        uint32_t key = keyFromSdl(e.key.keysym);
        if (uint32_t side = sideKey(e.key.keysym.scancode)) keySetDown(side, e.type == SDL_KEYDOWN);
        if (!key) return;
        if (!id) {
          keySetDown(key, e.type == SDL_KEYDOWN);
          return;
        }
        if (e.type == SDL_KEYDOWN)
          deliverKeyDown(id, key, modifiersFromSdl(e.key.keysym.mod));
        else
          deliverKeyUp(id, key);
        return;
      }
      case SDL_TEXTINPUT: {
        WindowId id = idOf(e.text.windowID);
        if (!id) return;
        for (unsigned char c : utf8ToSjis(e.text.text))
          if (c >= 0x20) deliverChar(id, c);
        return;
      }
      case SDL_MOUSEMOTION: {
        if (WindowId id = idOf(e.motion.windowID)) deliverMouseMove(id, e.motion.x, e.motion.y);
        return;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        uint32_t key = buttonKey(e.button.button);
        WindowId id = idOf(e.button.windowID);
        if (!key) return;
        if (id)
          deliverMouseButton(id, key, e.type == SDL_MOUSEBUTTONDOWN);
        else
          keySetDown(key, e.type == SDL_MOUSEBUTTONDOWN);
        return;
      }
      case SDL_MOUSEWHEEL: {
        WindowId id = idOf(e.wheel.windowID);
        int32_t y = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (id && y != 0) deliverWheel(id, y * 120);
        return;
      }
      default: return;
    }
  }

  uint32_t wakeEvent_;
  std::thread::id thread_;
  std::atomic<bool> wakePosted_{false};
  std::unordered_map<uint32_t, WindowId> bySdlId_;
  SDL_Cursor* arrow_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> makeSdlBackend() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
  // When no display answers, SDL falls back to video drivers that show nothing, and a game
  // would run unseen. Those are taken only when SDL_VIDEODRIVER asks for them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !(asked && *asked)) {
    const char* x = SDL_getenv("DISPLAY");
    const char* w = SDL_getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "quillmere: no display answered (DISPLAY=%s, WAYLAND_DISPLAY=%s); SDL offered only its %s driver\n",
                 x ? x : "", w ? w : "", driver);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  uint32_t wake = SDL_RegisterEvents(1);
  if (wake == uint32_t(-1)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::make_unique<SdlBackend>(wake);
}
