// Message boxes: every box is written to stderr as one line, whatever the backend, then the
// backend shows it (sdl) or records and answers it (headless).
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/backend_internal.h"
#include "platform/text_codec.h"

namespace {

void writeBoxLine(const std::string& captionUtf8, const std::string& textUtf8) {
  // One line per box: line breaks inside the text become blanks.
  std::string line = "quillmere: box \"" + captionUtf8 + "\": ";
  for (char c : textUtf8) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  static std::mutex lock;
  std::lock_guard<std::mutex> lk(lock);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

int32_t messageBox(WindowId owner, const char* text, const char* caption, uint32_t style) {
  std::string t = sjisToUtf8(text ? text : "");
  std::string c = sjisToUtf8(caption ? caption : "");
  writeBoxLine(c, t);
  return backend().messageBox->messageBox(owner, t, c, style);
}
