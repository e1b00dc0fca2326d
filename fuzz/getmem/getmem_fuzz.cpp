// GETMEM's unpacking of arbitrary blocks. Input: one byte with the number of groups (0-8), then
// per group a four-byte field code and a one-byte count, then the block. Every field of every
// group is read; texts must lie inside the block and bit fields inside their width, and
// nothing may be read outside the block (which sits in a buffer of exactly its size).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "commands/data_commands.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t groups = data[0] % 9;
  size_t at = 1;
  struct Group {
    uint32_t code;
    int count;
  };
  std::vector<Group> list;
  for (size_t g = 0; g < groups && at + 5 <= size; ++g, at += 5) {
    uint32_t code;
    std::memcpy(&code, data + at, 4);
    list.push_back({code, data[at + 4]});
  }
  std::vector<uint8_t> block(data + at, data + size);
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(block.size() ? block.size() : 1));
  if (!block.empty()) std::memcpy(copy, block.data(), block.size());
  MemUnpacker u;
  memUnpackStart(&u, copy, uint32_t(block.size()));
  for (const Group& g : list) {
    MemField f = parseMemField(g.code);
    if (f.kind == MemFieldBadUnit) break;
    if (f.kind == MemFieldUnknown || f.kind == MemFieldBadWidth) continue;
    if (f.kind == MemFieldBits && (f.width < 1 || f.width > f.unitBytes * 8)) std::abort();
    memUnpackGroup(&u, f);
    for (int i = 0; i < g.count; ++i) {
      if (f.kind == MemFieldStr) {
        const char* text;
        uint32_t length;
        memUnpackText(&u, &text, &length);
        const auto* t = reinterpret_cast<const uint8_t*>(text);
        if (t < copy || t + length > copy + block.size()) std::abort();
        if (length && std::memchr(text, 0, length)) std::abort();
      } else {
        uint32_t v = memUnpackNumber(&u, f);
        if (f.kind == MemFieldBits && f.width < 32 && (v >> f.width) != 0) std::abort();
        if (f.kind == MemFieldByte && v > 0xFF) std::abort();
        if (f.kind == MemFieldWord && v > 0xFFFF) std::abort();
      }
    }
  }
  std::free(copy);
  return 0;
}
