// Message boxes of the sdl backend: SDL's own box, with the owner as parent when it is asked
// for from the window thread. Closing a box without a button counts as its escape button.
#include "platform/sdl/sdl_backend.h"

namespace {

class SdlMessageBox final : public MessageBoxBackend {
 public:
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
    if (owner && sdlOnThread()) {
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
};

}  // namespace

std::unique_ptr<MessageBoxBackend> makeSdlMessageBoxBackend() { return std::make_unique<SdlMessageBox>(); }
