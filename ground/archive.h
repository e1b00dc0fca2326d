// Archives ("<folder>.a") and the resource names that choose between archive members and
// loose files.
//
// Archive file, little-endian: u16 magic 0xAF1E, u16 entry count n (at least 1), n PackEntry
// records sorted by name in unsigned byte order, then the member data. A member's data starts
// at 4 + 32 x n + its offset. Compressed members hold a u32 unpacked size and an LZSS stream;
// 32-bit images among them may also be delta-filtered.
//
// Resource names (field: the caller's pack-mode field, or 0):
//   "+name"          the archive route, whatever the field says
//   "-name"          the loose file "name" (after an optional '+')
//   "folder/member"  on the archive route: member of folder.a; otherwise the loose file
//   ".member", "./member"  on the archive route: member of the main archive
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t kPackMagic = 0xAF1E;
constexpr uint32_t kPackHeaderSize = 4;
constexpr uint32_t kPackNameSize = 23;   // name field, terminator included
constexpr uint32_t kPackFolderMax = 65;  // folder part of a resource name
constexpr uint32_t kLzssRing = 4096;
constexpr uint32_t kLzssRingStart = 4078;
constexpr uint32_t kLzssMaxMatch = 18;
constexpr uint32_t kGrpPlain32 = 0x00200001;  // u32 at offset 16: image type 1, depth 32

struct PackEntry {
  char name[kPackNameSize];
  uint8_t kind;
  uint32_t size;    // stored size
  uint32_t offset;  // from the end of the directory
};
static_assert(sizeof(PackEntry) == 32);
static_assert(offsetof(PackEntry, kind) == 23);
static_assert(offsetof(PackEntry, size) == 24);
static_assert(offsetof(PackEntry, offset) == 28);

// Storage kinds. Every kind not listed holds the member's bytes as they are.
enum PackKind : uint8_t {
  kPackStored = 0,
  kPackLzss = 1,
  kPackLzssRgb = 3,       // then delta filter RGB
  kPackLzssShared = 5,    // then delta filter RGB with shared delta
  kPackLzssBias = 128,    // 128..137: shared delta with bias kind & 15
  kPackLzssBiasLast = 137,
};

constexpr bool isCompressedKind(int kind) {
  return kind == kPackLzss || kind == kPackLzssRgb || kind == kPackLzssShared ||
         (kind >= kPackLzssBias && kind <= kPackLzssBiasLast);
}

// An open archive: file handle (-1 when none), directory block (header and entries) and the
// position where member data starts.
struct PackArchive {
  int32_t file;
  uint8_t* directory;
  uint32_t dataBase;
};

inline uint32_t packEntryCount(const uint8_t* directory) { return directory[2] | (directory[3] << 8); }
inline const PackEntry* packEntries(const uint8_t* directory) {
  return reinterpret_cast<const PackEntry*>(directory + kPackHeaderSize);
}

// Loads a whole resource into a new arena block the caller frees. Result: its size (unpacked
// size for compressed members), or -10 the archive cannot be opened (or is not a valid
// archive), -11 the member cannot be read (missing, no memory, outside the file, or its
// compressed data is broken), -12 no memory for unpacking, -13 a loose file that cannot be
// read or is empty.
int loadFile(int field, const char* name, uint8_t** out);

// Size of a resource with field 0: stored size of a member (-1 not found, -2 archive cannot
// be opened), or the size of a loose file (-1 when it cannot be opened).
int getFileSize(const char* name);
int archiveMemberSize(const char* archiveName, const char* memberName);

// 0, -1 open failed, -2 bad directory, -3 no record.
int openArchive(PackArchive* archive, const char* fileName);
// Reads and checks the directory of an open file: magic, count, every entry within the file
// size, names terminated within their field, members not overlapping. Null when bad.
uint8_t* readArchiveDir(int file);
// The same checks on a directory already in memory (header and n entries).
bool checkArchiveDir(const uint8_t* directory, uint64_t fileSize);
void freeArchiveDir(uint8_t* directory);
int closeArchive(PackArchive* archive);
// Binary search over the sorted entries; index or -1.
int findArchiveEntry(const PackEntry* entries, int n, const char* name);
// Stored size, or -1 archive not open, -2 not found, -3 no memory, -4 seek failed, -5 read
// failed (also a member that does not lie inside the file). On success *out is a new arena
// block with the stored bytes.
int readArchiveMember(const char* memberName, PackArchive* archive, uint8_t** out, int* kind);
// Unpacks a block of size stored bytes in place of *block. Result: the unpacked size (the old
// block freed, *block the new one), 0 for kinds used as stored, -1 no memory, -2 broken data
// (stream too short for its size, delta image larger than the data); on failure *block is
// left as it was.
int unpackByType(int kind, uint8_t** block, uint32_t size);

// Writes exactly n bytes from the stream of streamSize bytes. 0, or -1 when the stream ends
// before n bytes were produced (out then holds what was decoded).
int decodeLzss(const uint8_t* stream, uint32_t streamSize, uint8_t* out, uint32_t n);

// True when data of size bytes is a plain 32-bit Grp image.
bool isPlainImage32(const uint8_t* data, uint32_t size);
// Delta filters over the w x h pixels of a plain 32-bit image of size bytes, in place.
// 0 (also when w x h is 0 or less: nothing changed), -1 when the pixels do not fit in size.
int deltaDecodeRgb(uint8_t* image, uint32_t size);
int deltaDecodeRgbShared(uint8_t* image, uint32_t size);
int deltaDecodeRgbSharedBias(uint8_t* image, uint32_t size, int bias);

// Whole loose file into a new arena block. Size, -1 open failed, -2 no memory, -3 read failed
// or empty.
int readWholeFile(const char* fileName, uint8_t** out);

// One text line into buffer (kLineMax + 1 bytes): LF ends it, CR is dropped. Length, or -1
// when nothing was stored and the file has ended.
constexpr int kLineMax = 1023;
int readLine(int file, char* buffer);
