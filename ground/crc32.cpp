/*
 * Table-driven CRC-32. A 256-entry table built at compile time holds the remainder each top byte
 * leaves. crc32Continue folds bytes through it, crc32 starts it from all ones, and crc32File feeds
 * it a file one chunk at a time through the caller's buffer.
 */
#include "ground/crc32.h"

#include <algorithm>
#include <array>

#include "platform/path.h"

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    // Byte i sits in the top eight bits, and each shift that pushes out a 1 xors in the
    // polynomial.
    for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    t[i] = r;
  }
  return t;
}

constexpr std::array<uint32_t, 256> crcTable = makeCrcTable();

}  // namespace

uint32_t crc32Continue(const void* data, uint32_t reg, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) reg = (reg << 8) ^ crcTable[(reg >> 24) ^ p[i]];
  return reg ^ 0xFFFFFFFFu;
}

uint32_t crc32(const void* data, size_t length) { return crc32Continue(data, 0xFFFFFFFFu, length); }

int crc32File(int file, uint32_t size, uint8_t* buffer, uint32_t chunkSize, uint32_t* crc,
              CrcProgress progress, void* context) {
  if (!buffer || chunkSize == 0) return -1;
  // With size 0 nothing is read, and *crc gets 0xFFFFFFFF without the final complement.
  uint32_t reg = 0xFFFFFFFFu;
  uint32_t remaining = size;
  while (remaining > 0) {
    uint32_t chunk = std::min(remaining, chunkSize);
    if (progress) progress(context, remaining, size);
    if (fileRead(file, buffer, chunk) != int64_t(chunk)) return -1;
    reg = crc32Continue(buffer, reg, chunk);
    remaining -= chunk;
  }
  *crc = reg;
  return 0;
}
