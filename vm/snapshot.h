// State snapshots: the whole script state (the object table's header, every used slot with
// its value register, locals and machine image, the globals, the quick-call bindings, the
// last random value and the user memory area) written into one file and read back over the
// running engine.
//
// The file is little-endian with no magic number, and every field is written and read one by
// one. A snapshot is untrusted input: loading reads and checks the whole file into a staging
// copy first (every count, kind, depth, index, module position and size), and only a file that
// passes changes the running state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tagged_value.h"

constexpr size_t kSnapshotHeaderSize = 56;
constexpr size_t kSlotFirstRangeSize = 3112;   // machine bytes 8-3119
constexpr size_t kSlotSecondRangeSize = 6540;  // machine bytes 3124-9663
constexpr size_t kQuickCallBlockSize = 1028;   // 256 bindings and the spare word

// Messages of a refused snapshot.
inline constexpr const char* kErrSnapshotFile = "err:snapshot[%s]";
inline constexpr const char* kErrSnapshotField = "err:snapshot:field(%d";

// The opaque user memory area: one arena block kept by the engine (0 when empty).
extern uint32_t userMemory;
// Releases the user memory area (at the end of an engine run).
void freeUserMem();

// Little-endian writer over a byte buffer. With a file, the buffer is written out whenever it
// holds kSpillSize bytes or more (and by flush), so a large snapshot needs no large buffer.
struct SnapWriter {
  std::vector<uint8_t>* out;
  int file = -1;
  bool failed = false;  // a write to the file failed
  static constexpr size_t kSpillSize = 1 << 16;

  void u8(uint8_t v) { out->push_back(v); }
  void u16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out->insert(out->end(), b, b + 2);
  }
  void u32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out->insert(out->end(), b, b + 4);
    if (file >= 0 && out->size() >= kSpillSize) flush();
  }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
    if (file >= 0 && out->size() >= kSpillSize) flush();
  }
  // Writes what the buffer holds to the file and empties it.
  void flush();
};

// Little-endian reader over a byte range; a read past the end fails and sets ok to false.
struct SnapReader {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  bool take(void* dst, size_t n) {
    if (!ok || n > left) {
      ok = false;
      return false;
    }
    if (n) std::memcpy(dst, p, n);
    p += n;
    left -= n;
    return true;
  }
  bool u8(uint8_t* v) { return take(v, 1); }
  bool u16(uint16_t* v) {
    uint8_t b[2];
    if (!take(b, 2)) return false;
    *v = uint16_t(b[0] | (b[1] << 8));
    return true;
  }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    *v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
  }
  bool i32(int32_t* v) { return u32(reinterpret_cast<uint32_t*>(v)); }
};

// ValueArray: a presence word (0 when cells is null), then count records {u16 tag, u16 aux,
// u32 payload}, each text or block followed by its bytes (payload: the length). Texts and
// blocks with sub-tags whose contents only mean something in this process (locks, find data)
// are written as empty. Number of records written.
int writeValues(const TaggedValue* cells, int32_t count, SnapWriter* w);
// Reads a ValueArray of count records into cells (new arena texts and blocks, owned by the
// caller). present is false when the presence word was 0 (cells untouched). -1 when the array
// is truncated or a record is not one a variable can hold; what was allocated is then freed.
int readValues(int32_t count, SnapReader* r, TaggedValue* cells, bool* present);
// Frees the texts and blocks readValues gave cells.
void freeReadValues(TaggedValue* cells, int32_t count);

// Encodes the running state into out. lastRandomWord is stored after the quick calls.
// False when there is no engine state to save.
bool encodeSnapshot(std::vector<uint8_t>* out, int32_t lastRandomWord);
bool encodeSnapshot(SnapWriter* w, int32_t lastRandomWord);
// Checks a snapshot against the running engine and, when every field passes, replaces the
// running state with it. 0, or -1 (logged; nothing changed).
int decodeSnapshot(const uint8_t* data, size_t size, int32_t* lastRandomWord);

// Writes the snapshot file. 0, -1 when it cannot be created or a write failed.
int saveObjects(const char* name, int32_t lastRandomWord);
// Reads the snapshot file over the running state. 0; -1 when the file cannot be opened or is
// refused (nothing changed).
int loadObjects(const char* name, int32_t* lastRandomWord);

// The user memory area on its own: u32 size and the bytes. saveUserMem: 1 (0 for an empty
// area), -1 on a write error. loadUserMem: 1, -1 on a read error or a size beyond the file
// (the area unchanged).
int saveUserMem(int file);
int loadUserMem(int file);
