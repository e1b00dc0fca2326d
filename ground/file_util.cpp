/*
 * Script-facing file helpers over the platform file layer. The pack-mode word is a shared atomic
 * that other threads may read and write, so each 2-bit field is replaced with a compare-and-swap.
 * Path helpers work in the caller's buffer and treat names as two-byte-aware text. appendMem
 * replaces an arena block with a larger copy.
 */
#include "ground/file_util.h"

#include <cstring>

#include "platform/arena.h"
#include "platform/path.h"

std::atomic<uint32_t> packModeFlags{0};

namespace {

// These bytes start a two-byte character, so the byte after them is never read as a separator.
bool isLeadByte(unsigned char b) { return (b >= 0x80 && b <= 0xA0) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

void clearPackModes() { packModeFlags.store(0); }

void setPackModeField(PackModeShift shift, uint32_t value) {
  uint32_t mask = 3u << shift;
  uint32_t old = packModeFlags.load();
  // The loop retries when another thread changed the word between the load and the swap. Only this
  // class's two bits change, and value is cut to its low 2 bits.
  while (!packModeFlags.compare_exchange_weak(old, (old & ~mask) | ((value & 3u) << shift))) {
  }
}

int openFileByMode(const char* name, char mode) {
  if (!name) return -1;
  switch (mode) {
    case 'r': return fileOpen(name, FileOpenMode::ReadExisting);
    case 'w': return fileOpen(name, FileOpenMode::WriteTruncate);
    case 'a': {
      int file = fileOpen(name, FileOpenMode::WriteCreate);
      // Append mode seeks to the end once at open; a seek failure still returns the handle.
      if (file >= 0) fileSeek(file, 0, FileSeekFrom::End);
      return file;
    }
    case 'd': return fileOpen(name, FileOpenMode::QueryExisting);
    default: return -1;
  }
}

int32_t seekFile(int method, int32_t distance, int file) {
  if (method < 0 || method > 2) return -1;
  int64_t r = fileSeek(file, distance, static_cast<FileSeekFrom>(method));
  // The result is the new position's low 32 bits reread as signed, so a position past 2 GiB can
  // come back negative.
  return r < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(r));
}

int writeString(const char* text, int file) {
  if (!text) return 0;
  size_t len = std::strlen(text);
  if (len == 0) return 0;
  int64_t r = fileWrite(file, text, uint32_t(len));
  if (r < 0) return -1;
  return size_t(r) == len ? 1 : 0;
}

int setExtension(char* path, size_t capacity, const char* extension) {
  size_t len = std::strlen(path);
  char* dot = std::strrchr(path, '.');
  if (!dot) {
    if (!extension) return 0;
    size_t ext = std::strlen(extension);
    // The check covers the dot, the extension and the terminator. For "abc" with "txt", 3 + 1 + 3
    // + 1 = 8 bytes, which fits a capacity of 8.
    if (len + 1 + ext + 1 > capacity) return -1;
    path[len] = '.';
    std::memcpy(path + len + 1, extension, ext + 1);
    return 0;
  }
  if (!extension) {
    *dot = 0;
    return 0;
  }
  // keep counts the dot as well, so the new extension is written just after it.
  size_t keep = size_t(dot - path) + 1;
  size_t ext = std::strlen(extension);
  if (keep + ext + 1 > capacity) return -1;
  std::memmove(dot + 1, extension, ext + 1);
  return 0;
}

const char* getFileName(const char* path) {
  const auto* p = reinterpret_cast<const unsigned char*>(path);
  const char* name = path;
  while (*p) {
    if (isLeadByte(*p)) {
      // A lead byte that ends the string stops the scan, so nothing is read past the terminator.
      if (!p[1]) break;
      p += 2;
      continue;
    }
    if (*p == '\\') name = reinterpret_cast<const char*>(p + 1);
    ++p;
  }
  return name;
}

char* getFileName(char* path) { return const_cast<char*>(getFileName(static_cast<const char*>(path))); }

int appendMem(uint32_t oldSize, uint32_t addSize, uint8_t** block, const void* source) {
  // The arena size check keeps the oldSize-byte copy inside the old block.
  if (!block || !arenaIsBlock(*block) || arenaBlockSize(*block) < oldSize) return -1;
  uint64_t total = uint64_t(oldSize) + addSize;
  // The cap keeps the new size representable in the int result.
  if (total > 0x7FFFFFFFu) return -1;
  auto* grown = static_cast<uint8_t*>(arenaAlloc(size_t(total)));
  if (!grown) return -1;
  std::memcpy(grown, *block, oldSize);
  if (addSize) std::memcpy(grown + oldSize, source, addSize);
  arenaFree(*block);
  *block = grown;
  return int(total);
}

int pathExists(const char* path) { return path && filePathExists(path) ? 1 : 0; }

int getDiskInfo(char letter, char* label) {
  label[0] = 0;
  // Only drive C is ever answered, and its label is always empty.
  if ((letter != 'C' && letter != 'c') || !fileSystemReady()) return -1;
  return 0;
}

int getFileTimes(const char* path, uint64_t* creation, uint64_t* access, uint64_t* write) {
  uint64_t c = 0, a = 0, w = 0;
  if (path) fileTimes(path, &c, &a, &w);
  if (creation) *creation = c;
  if (access) *access = a;
  if (write) *write = w;
  return 0;
}
