/*
 * Loads game resources either as loose files or as members of packed archives, and optionally
 * undoes LZSS compression and pixel delta filters. loadFile is the entry point: parseResourceName
 * picks a route from the name's prefix and field. Loose names go to readWholeFile. Archive names
 * open the archive, whose directory readArchiveDir reads and checks, then binary-search the
 * member, read it into an arena block and let unpackByType replace that block with its decoded
 * form. Returned blocks are arena blocks owned by the caller, while the directory is a heap array
 * released by closeArchive.
 */
#include "ground/archive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/arena.h"
#include "platform/path.h"
#include "ground/file_util.h"
#include "ground/log.h"

namespace {

// Size of an image header: the delta filters start after it.
constexpr uint32_t kGrpHeaderSize = 32;

// p[3] is widened before the shift by 24 so that it cannot overflow int.
uint32_t readU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

// Where a resource name leads.
enum class Route { Loose, Archive, Bad };

// Which fields are valid depends on route; loose and member point into the caller's name string,
// so that string must outlive this record.
struct ResourceName {
  Route route;
  const char* loose;             // Route::Loose
  char archive[kPackFolderMax + 3];  // Route::Archive: folder + ".a"
  const char* member;
};

// "+" forces the archive route even for field 0, and "-" (after an optional "+") always means
// loose. Otherwise field 0 names a loose file. "." or "./" means the main archive, and "gfx/a.bmp"
// becomes archive "gfx.a", member "a.bmp".
void parseResourceName(const char* name, int field, ResourceName* rn) {
  const char* p = name;
  bool forced = false;
  if (*p == '+') {
    forced = true;
    ++p;
  }
  if (*p == '-') {
    rn->route = Route::Loose;
    rn->loose = p + 1;
    return;
  }
  if (!forced && field == 0) {
    rn->route = Route::Loose;
    rn->loose = p;
    return;
  }
  rn->route = Route::Archive;
  if (*p == '.') {
    ++p;
    if (*p == '/') ++p;
    std::snprintf(rn->archive, sizeof rn->archive, "%s", mainArchiveName);
    rn->member = p;
    return;
  }
  const char* slash = std::strchr(p, '/');
  size_t folder = slash ? size_t(slash - p) : 0;
  // A name without a folder, or with one longer than the buffer holds, names no archive.
  if (!slash || folder > kPackFolderMax) {
    rn->route = Route::Bad;
    return;
  }
  std::memcpy(rn->archive, p, folder);
  std::memcpy(rn->archive + folder, ".a", 3);
  rn->member = slash + 1;
}

// Byte-wise unsigned comparison; findArchiveEntry's binary search depends on the directory being
// sorted in this same order.
int cmpNames(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  return int(*x) - int(*y);
}

// The pixel count is the product of the first two i32 values; a count of zero or less means there
// is nothing to filter. Each step adds the stored bytes to the running previous pixel, which is
// written back with a zero fourth byte. For example, blue deltas 10 then 20 decode to 10 then 30.
template <typename Step>
int deltaFilter(uint8_t* image, uint32_t size, Step step) {
  if (size < 8) return -1;
  int64_t count = int64_t(readI32(image)) * int64_t(readI32(image + 4));
  if (count <= 0) return 0;
  // The size check comes first so the subtraction cannot go negative; for example, size 40 allows
  // at most 2 pixels, and division avoids overflow.
  if (size < kGrpHeaderSize || count > (int64_t(size) - kGrpHeaderSize) / 4) return -1;
  uint8_t pb = 0, pg = 0, pr = 0;
  uint8_t* px = image + kGrpHeaderSize;
  for (int64_t i = 0; i < count; ++i, px += 4) {
    step(px, pb, pg, pr);
    px[0] = pb;
    px[1] = pg;
    px[2] = pr;
    px[3] = 0;
  }
  return 0;
}

}  // namespace

bool isPlainImage32(const uint8_t* data, uint32_t size) {
  return size >= 20 && readU32(data + 16) == kGrpPlain32;
}

int deltaDecodeRgb(uint8_t* image, uint32_t size) {
  return deltaFilter(image, size, [](const uint8_t* s, uint8_t& b, uint8_t& g, uint8_t& r) {
    b = uint8_t(b + s[0]);
    g = uint8_t(g + s[1]);
    r = uint8_t(r + s[2]);
  });
}

// The fourth stored byte is a delta shared by all three channels.
int deltaDecodeRgbShared(uint8_t* image, uint32_t size) {
  return deltaFilter(image, size, [](const uint8_t* s, uint8_t& b, uint8_t& g, uint8_t& r) {
    b = uint8_t(b + s[0] + s[3]);
    g = uint8_t(g + s[1] + s[3]);
    r = uint8_t(r + s[2] + s[3]);
  });
}

// The bias is subtracted from every channel; unpackByType passes the kind's low four bits.
int deltaDecodeRgbSharedBias(uint8_t* image, uint32_t size, int bias) {
  return deltaFilter(image, size, [bias](const uint8_t* s, uint8_t& b, uint8_t& g, uint8_t& r) {
    b = uint8_t(b + s[0] + s[3] - bias);
    g = uint8_t(g + s[1] + s[3] - bias);
    r = uint8_t(r + s[2] + s[3] - bias);
  });
}

// The ring of the stream's format starts zero-filled at write position 4078, so the ring
// position a match names is a distance back into the output, or into those zeros.
int decodeLzss(const uint8_t* stream, uint32_t streamSize, uint8_t* out, uint32_t n) {
  uint32_t i = 0;
  uint32_t si = 0;
  uint32_t flags = 0;
  while (i < n) {
    // flags holds a control byte ORed with 0xFF00; after eight shifts bit 8 becomes zero, which
    // calls for the next control byte. Low bit 1 means a literal, 0 means a match.
    flags >>= 1;
    if (!(flags & 0x100)) {
      if (si >= streamSize) return -1;
      flags = stream[si++] | 0xFF00u;
    }
    if (flags & 1) {
      if (si >= streamSize) return -1;
      out[i++] = stream[si++];
      continue;
    }
    if (streamSize - si < 2) return -1;
    uint32_t b0 = stream[si];
    uint32_t b1 = stream[si + 1];
    si += 2;
    // The 12-bit ring position takes its low 8 bits from b0 and its high 4 bits from b1's top
    // nibble; the length is the low nibble + 3 (3..18), clipped to the output left.
    uint32_t pos = b0 | ((b1 & 0xF0) << 4);
    uint32_t len = std::min((b1 & 0x0F) + 3, n - i);
    // For example, at i = 10 with pos = kLzssRingStart + 5, dist is 5. A distance of 0 means a
    // whole ring back.
    uint32_t dist = ((kLzssRingStart + i) - pos) & (kLzssRing - 1);
    if (dist == 0) dist = kLzssRing;
    // The match reaches before the output start into the ring's initial zeros: those bytes read as
    // 0, and later ones are copied from output already written.
    if (dist > i) {
      for (uint32_t k = 0; k < len; ++k, ++i) out[i] = i >= dist ? out[i - dist] : 0;
    } else if (dist >= len) {
      std::memcpy(out + i, out + i - dist, len);
      i += len;
    } else {
      // Overlapping copy, byte by byte, so the pattern repeats: dist 1 and len 5 write one byte
      // five times.
      for (uint32_t k = 0; k < len; ++k, ++i) out[i] = out[i - dist];
    }
  }
  return 0;
}

// Uncompressed kinds return 0 and keep the block. On success the stored block is freed and *block
// is replaced by the decoded one. On failure (-1 no memory, -2 bad data) *block is unchanged and
// still the caller's.
int unpackByType(int kind, uint8_t** block, uint32_t size) {
  if (!isCompressedKind(kind)) return 0;
  if (size < 4) return -2;
  const uint8_t* src = *block;
  uint32_t unpacked = readU32(src);
  uint32_t streamSize = size - 4;
  // Two stream bytes give at most 18 output bytes: a larger size is a lie, and is refused
  // before anything is allocated for it.
  if (unpacked > 0x7FFFFFFFu || uint64_t(unpacked) > uint64_t(streamSize) * 9) return -2;
  auto* out = static_cast<uint8_t*>(arenaAlloc(unpacked));
  if (!out) return -1;
  if (decodeLzss(src + 4, streamSize, out, unpacked) != 0) {
    arenaFree(out);
    return -2;
  }
  // Delta filters run only for kinds other than plain LZSS, and only when the output looks like a
  // plain 32-bit image.
  if (kind != kPackLzss && isPlainImage32(out, unpacked)) {
    int r = kind == kPackLzssRgb      ? deltaDecodeRgb(out, unpacked)
            : kind == kPackLzssShared ? deltaDecodeRgbShared(out, unpacked)
                                      : deltaDecodeRgbSharedBias(out, unpacked, kind & 15);
    if (r != 0) {
      arenaFree(out);
      return -2;
    }
  }
  arenaFree(*block);
  *block = out;
  return int(unpacked);
}

// The directory must have the magic, at least one entry and room in the file, and each name must
// end within its field. Non-empty spans, sorted by offset, must not overlap; sizes against the
// file are checked later, at each member read.
bool checkArchiveDir(const uint8_t* directory, uint64_t fileSize) {
  if ((directory[0] | (directory[1] << 8)) != kPackMagic) return false;
  uint32_t n = packEntryCount(directory);
  if (n == 0) return false;
  uint64_t dataBase = kPackHeaderSize + uint64_t(n) * sizeof(PackEntry);
  if (dataBase > fileSize) return false;
  const PackEntry* entries = packEntries(directory);
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  spans.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    const PackEntry& e = entries[k];
    if (!std::memchr(e.name, 0, kPackNameSize)) return false;
    if (e.size > 0) spans.emplace_back(e.offset, e.size);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t k = 1; k < spans.size(); ++k)
    if (uint64_t(spans[k - 1].first) + spans[k - 1].second > spans[k].first) return false;
  return true;
}

// The header is read first to learn the entry count, then the rest of the directory follows it.
uint8_t* readArchiveDir(int file) {
  uint8_t header[kPackHeaderSize];
  if (fileRead(file, header, kPackHeaderSize) != kPackHeaderSize) return nullptr;
  if ((header[0] | (header[1] << 8)) != kPackMagic) return nullptr;
  uint32_t n = packEntryCount(header);
  int64_t fileBytes = fileSize(file);
  uint32_t dirSize = kPackHeaderSize + n * uint32_t(sizeof(PackEntry));
  if (n == 0 || fileBytes < int64_t(dirSize)) return nullptr;
  auto* dir = new (std::nothrow) uint8_t[dirSize];
  if (!dir) return nullptr;
  std::memcpy(dir, header, kPackHeaderSize);
  if (fileRead(file, dir + kPackHeaderSize, dirSize - kPackHeaderSize) != int64_t(dirSize - kPackHeaderSize) ||
      !checkArchiveDir(dir, uint64_t(fileBytes))) {
    delete[] dir;
    return nullptr;
  }
  return dir;
}

void freeArchiveDir(uint8_t* directory) { delete[] directory; }

int openArchive(PackArchive* archive, const char* fileName) {
  if (!archive) return -3;
  // The fields are reset first, so a failed open leaves file -1 and directory null.
  archive->file = -1;
  archive->directory = nullptr;
  archive->dataBase = 0;
  int file = fileOpen(fileName, FileOpenMode::ReadExisting);
  if (file < 0) return -1;
  uint8_t* dir = readArchiveDir(file);
  if (!dir) {
    logOut("err:archive:%s", nullptr, reinterpret_cast<intptr_t>(fileName));
    fileClose(file);
    return -2;
  }
  archive->file = file;
  archive->directory = dir;
  // Member offsets count from the end of the directory.
  archive->dataBase = kPackHeaderSize + packEntryCount(dir) * uint32_t(sizeof(PackEntry));
  return 0;
}

int closeArchive(PackArchive* archive) {
  if (!archive) return -3;
  fileClose(archive->file);
  freeArchiveDir(archive->directory);
  archive->file = -1;
  archive->directory = nullptr;
  return 0;
}

// For example, with n = 4 the search starts at 2; a smaller name moves to 1 and then 0, then next
// equals index and -1 is returned.
int findArchiveEntry(const PackEntry* entries, int n, const char* name) {
  if (n <= 0 || !name) return -1;
  int low = 0, high = n;
  int index = n / 2;
  for (;;) {
    int c = cmpNames(name, entries[index].name);
    if (c == 0) return index;
    int next;
    if (c < 0) {
      next = (index + low) / 2;
      high = index;
    } else {
      next = (index + high) / 2;
      low = index;
    }
    if (next == index || next >= n) return -1;
    index = next;
  }
}

int readArchiveMember(const char* memberName, PackArchive* archive, uint8_t** out, int* kind) {
  if (!archive || archive->file < 0 || !archive->directory) return -1;
  int index = findArchiveEntry(packEntries(archive->directory), int(packEntryCount(archive->directory)), memberName);
  if (index < 0) return -2;
  const PackEntry& e = packEntries(archive->directory)[index];
  uint64_t start = uint64_t(archive->dataBase) + e.offset;
  int64_t fileBytes = fileSize(archive->file);
  // Each read checks the member's span against the file's current size.
  if (fileBytes < 0 || start + e.size > uint64_t(fileBytes) || e.size > 0x7FFFFFFFu) {
    logOut("err:archive:member:%s", nullptr, reinterpret_cast<intptr_t>(memberName));
    return -5;
  }
  auto* block = static_cast<uint8_t*>(arenaAlloc(e.size));
  if (!block) return -3;
  if (fileSeek(archive->file, int64_t(start), FileSeekFrom::Start) != int64_t(start)) {
    arenaFree(block);
    return -4;
  }
  if (fileRead(archive->file, block, e.size) != int64_t(e.size)) {
    arenaFree(block);
    return -5;
  }
  *out = block;
  if (kind) *kind = e.kind;
  return int(e.size);
}

// Returns -13 for a null name or a failed loose read, -10 for a bad name or an archive that won't
// open, -11 for a missing member or bad data, and -12 when unpacking runs out of memory.
int loadFile(int field, const char* name, uint8_t** out) {
  *out = nullptr;
  if (!name) return -13;
  ResourceName rn;
  parseResourceName(name, field, &rn);
  if (rn.route == Route::Loose) {
    uint8_t* block = nullptr;
    int r = readWholeFile(rn.loose, &block);
    if (r <= 0) return -13;
    *out = block;
    return r;
  }
  if (rn.route == Route::Bad) {
    logOut("err:archive:name:%s", nullptr, reinterpret_cast<intptr_t>(name));
    return -10;
  }
  PackArchive archive;
  if (openArchive(&archive, rn.archive) != 0) return -10;
  uint8_t* block = nullptr;
  int kind = 0;
  int stored = readArchiveMember(rn.member, &archive, &block, &kind);
  // The block does not depend on the open archive, so the archive is closed at once.
  closeArchive(&archive);
  if (stored < 0) return -11;
  int unpacked = unpackByType(kind, &block, uint32_t(stored));
  if (unpacked < 0) {
    arenaFree(block);
    if (unpacked == -1) return -12;
    logOut("err:archive:unpack:%s", nullptr, reinterpret_cast<intptr_t>(name));
    return -11;
  }
  *out = block;
  return isCompressedKind(kind) ? unpacked : stored;
}

int archiveMemberSize(const char* archiveName, const char* memberName) {
  PackArchive archive;
  if (openArchive(&archive, archiveName) != 0) return -2;
  int index = findArchiveEntry(packEntries(archive.directory), int(packEntryCount(archive.directory)), memberName);
  uint32_t size = index >= 0 ? packEntries(archive.directory)[index].size : 0;
  closeArchive(&archive);
  if (index < 0 || size > 0x7FFFFFFFu) return -1;
  return int(size);
}

// The name is parsed as field 0, so only "+"-prefixed names reach archives, and they report the
// stored size, not the unpacked one.
int getFileSize(const char* name) {
  if (!name) return -1;
  ResourceName rn;
  parseResourceName(name, 0, &rn);
  if (rn.route == Route::Bad) {
    logOut("err:archive:name:%s", nullptr, reinterpret_cast<intptr_t>(name));
    return -2;
  }
  if (rn.route == Route::Archive) return archiveMemberSize(rn.archive, rn.member);
  int file = fileOpen(rn.loose, FileOpenMode::ReadExisting);
  if (file < 0) return -1;
  int64_t size = fileSize(file);
  fileClose(file);
  return size < 0 || size > 0x7FFFFFFF ? -1 : int(size);
}

int readWholeFile(const char* fileName, uint8_t** out) {
  int file = fileOpen(fileName, FileOpenMode::ReadExisting);
  if (file < 0) return -1;
  int64_t size = fileSize(file);
  // An empty file fails like a short read.
  if (size <= 0) {
    fileClose(file);
    return -3;
  }
  uint8_t* block = size > 0x7FFFFFFF ? nullptr : static_cast<uint8_t*>(arenaAlloc(size_t(size)));
  if (!block) {
    fileClose(file);
    return -2;
  }
  int64_t got = fileRead(file, block, uint32_t(size));
  fileClose(file);
  if (got != size) {
    arenaFree(block);
    return -3;
  }
  *out = block;
  return int(size);
}

// '\r' is dropped, and '\n' ends the line without being stored. The buffer needs kLineMax + 1
// bytes. Returns -1 only at end of file with nothing read; an empty line returns 0.
int readLine(int file, char* buffer) {
  int stored = 0;
  for (;;) {
    char c;
    if (fileRead(file, &c, 1) != 1) {
      buffer[stored] = 0;
      return stored == 0 ? -1 : stored;
    }
    if (c == '\n') break;
    if (c == '\r') continue;
    buffer[stored++] = c;
    if (stored == kLineMax) break;
  }
  buffer[stored] = 0;
  return stored;
}
