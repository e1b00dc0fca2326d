#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

std::string convert(const char* to, const char* from, std::string_view in, bool fromSjis) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.resize(in.size() * 3 + 8);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r != size_t(-1)) break;
    if (errno == E2BIG) {
      size_t used = size_t(op - out.data());
      out.resize(out.size() * 2);
      op = out.data() + used;
      ol = out.size() - used;
      continue;
    }
    // Invalid or incomplete sequence: skip one character and mark it.
    size_t skip = 1;
    if (fromSjis) {
      if (isSjisLead(static_cast<unsigned char>(*ip)) && il >= 2) skip = 2;
    } else {
      // A lead byte takes only the continuation bytes (10xxxxxx) that follow it, so a stray
      // byte (a Latin-1 name) never swallows the characters after it.
      unsigned char c = static_cast<unsigned char>(*ip);
      size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      while (skip < length && skip < il && (static_cast<unsigned char>(ip[skip]) & 0xC0) == 0x80) ++skip;
    }
    ip += skip;
    il -= skip;
    if (ol == 0) {
      size_t used = size_t(op - out.data());
      out.resize(out.size() * 2);
      op = out.data() + used;
      ol = out.size() - used;
    }
    *op++ = '?';
    --ol;
  }
  out.resize(size_t(op - out.data()));
  iconv_close(cd);
  return out;
}

}  // namespace

std::string sjisToUtf8(std::string_view sjis) { return convert("UTF-8", "CP932", sjis, true); }
std::string utf8ToSjis(std::string_view utf8) { return convert("CP932", "UTF-8", utf8, false); }
