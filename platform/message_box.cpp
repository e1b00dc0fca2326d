#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/text_codec.h"
#include "platform/window_internal.h"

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

int32_t messageBox(WindowId owner, const char* text, const char* caption, uint32_t style) {
  std::string t = sjisToUtf8(text ? text : "");
  std::string c = sjisToUtf8(caption ? caption : "");
  writeBoxLine(c, t);
  return backend().messageBox(owner, t, c, style);
}
