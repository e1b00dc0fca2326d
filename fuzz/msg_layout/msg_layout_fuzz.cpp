// Message markup: the input is six bytes of window settings (font size, width, height, line
// spacing) and then a marked-up text. The text is laid out into a fresh window, then once
// more onto what the first layout left. The window is an exact-size heap record, so any write
// outside it is caught; the layout's own bookkeeping must stay inside its arrays and agree
// with itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text/message_layout.h"
#include "fuzz/fuzz_target.h"

namespace {

void check(const MessageWindow* w, int result) {
  if (w->line < 0 || w->line >= kMsgMaxLines) std::abort();
  if (w->charCount < 0 || w->charCount > kMsgMaxChars) std::abort();
  if (w->rubyCount < 0 || w->rubyCount > kMsgRubyEntries) std::abort();
  if (w->stateDepth < 0 || w->stateDepth > kMsgStateDepth) std::abort();
  int sum = 0;
  for (int i = 0; i <= w->line; ++i) {
    if (w->lines[i].count < 0) std::abort();
    sum += w->lines[i].count;
  }
  if (sum != w->charCount) std::abort();
  if (result == 0 && w->chars[w->charCount].code != 0) std::abort();
  for (int i = 0; i < w->charCount; ++i) {
    int ref = w->chars[i].rubyRef;
    if (ref == 0) continue;
    if (ref < 2 || ref >= kMsgRubyEntries || ref + w->ruby[ref - 2] > kMsgRubyEntries) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  int fontSize = data[0] % 64;
  int width = data[1] | (data[2] & 0x07) << 8;
  int height = data[3] | (data[4] & 0x07) << 8;
  int spacing = int8_t(data[5]);
  size_t n = size - 6;
  std::unique_ptr<char[]> text(new char[n + 1]);
  std::memcpy(text.get(), data + 6, n);
  text[n] = 0;

  std::unique_ptr<MessageWindow> w(new MessageWindow{});
  w->rect[2] = width;
  w->rect[3] = height;
  w->rubySize = fontSize / 2;
  w->defaults.size = fontSize;
  w->defaults.widthPercent = 100;
  w->lineSpacing = spacing;
  resetMessageWindow(w.get());
  int r = layoutMessage(w.get(), text.get());
  check(w.get(), r);
  if (w->textCursor < 0 || size_t(w->textCursor) > n) std::abort();
  r = layoutMessage(w.get(), text.get());
  check(w.get(), r);
  return 0;
}
