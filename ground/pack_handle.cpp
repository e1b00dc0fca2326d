/*
 * Gives a loose file and a member of folder.a the same open, seek, read and close operations.
 * PackHandle.size tells the cases apart: -1 for a loose file, the member size otherwise, and 0 for
 * nothing open or an empty member; every operation branches on it. Member reads keep position
 * relative to the member and add memberStart to reach file positions. packOpen closes what it
 * opened and resets the handle on every failure.
 */
#include "ground/pack_handle.h"

#include <cstring>

#include "platform/path.h"
#include "ground/log.h"

namespace {

// Archive part of a handle's name: folder text plus ".a" in a 64-byte buffer.
constexpr size_t kHandleArchiveName = 64;

// Puts the handle into the state that packSeek and packRead treat as nothing open: no file, no
// directory, size 0.
void resetHandle(PackHandle* h) {
  h->archive.file = -1;
  h->archive.directory = nullptr;
  h->archive.dataBase = 0;
  h->size = 0;
  h->memberStart = 0;
  h->position = 0;
}

}  // namespace

int packOpen(const char* name, PackHandle* handle, int field) {
  resetHandle(handle);
  if (!name) return -1;
  const char* p = name;
  bool archiveRoute = field != 0;
  if (*p == '+') {
    archiveRoute = true;
    ++p;
  }
  // The '-' test comes after the '+' is removed, so "+-x" opens the loose file "-x".
  if (*p == '-' || !archiveRoute) {
    int file = fileOpen(p, FileOpenMode::ReadExisting);
    if (file < 0) return -1;
    handle->archive.file = file;
    // -1 marks the loose-file case for seek, read and close.
    handle->size = -1;
    return 0;
  }
  const char* slash = std::strchr(p, '/');
  size_t folder = slash ? size_t(slash - p) : 0;
  // folder + 3 covers ".a" and the terminator, so folders up to 61 bytes fit; a name with no slash
  // names no archive.
  if (!slash || folder + 3 > kHandleArchiveName) {
    logOut("err:archive:name:%s", nullptr, reinterpret_cast<intptr_t>(name));
    return -1;
  }
  char archiveName[kHandleArchiveName];
  std::memcpy(archiveName, p, folder);
  std::memcpy(archiveName + folder, ".a", 3);
  const char* member = slash + 1;
  if (openArchive(&handle->archive, archiveName) != 0) {
    resetHandle(handle);
    return -1;
  }
  const uint8_t* dir = handle->archive.directory;
  // E.g. "pics/title.bmp" opens pics.a and looks up "title.bmp".
  int index = findArchiveEntry(packEntries(dir), int(packEntryCount(dir)), member);
  if (index < 0) {
    closeArchive(&handle->archive);
    resetHandle(handle);
    return -2;
  }
  const PackEntry& e = packEntries(dir)[index];
  uint64_t start = uint64_t(handle->archive.dataBase) + e.offset;
  int64_t fileBytes = fileSize(handle->archive.file);
  // Summed in 64 bits so the bounds test cannot wrap; sizes over 0x7FFFFFFF are refused because
  // size is an int32_t.
  bool inside = fileBytes >= 0 && start + e.size <= uint64_t(fileBytes) && e.size <= 0x7FFFFFFFu;
  if (!inside) logOut("err:archive:member:%s", nullptr, reinterpret_cast<intptr_t>(name));
  if (!inside || fileSeek(handle->archive.file, int64_t(start), FileSeekFrom::Start) != int64_t(start)) {
    closeArchive(&handle->archive);
    resetHandle(handle);
    return -3;
  }
  handle->size = int32_t(e.size);
  handle->memberStart = uint32_t(start);
  handle->position = 0;
  return 0;
}

int packClose(PackHandle* handle) {
  if (handle->size == -1) {
    fileClose(handle->archive.file);
    handle->archive.file = -1;
  } else if (handle->size > 0 || handle->archive.directory) {
    // An empty member leaves size 0 but still holds its archive open.
    closeArchive(&handle->archive);
  }
  handle->size = 0;
  return 0;
}

int32_t packSeek(PackHandle* handle, int32_t position) {
  if (handle->size == -1) {
    // The position goes to fileSeek as given, with no range test here.
    int64_t r = fileSeek(handle->archive.file, position, FileSeekFrom::Start);
    return r < 0 ? -1 : int32_t(r);
  }
  if (handle->size <= 0) return 0;  // nothing open, or an empty member
  if (position < 0) return -1;
  // A position past the member's end is accepted; packRead returns 0 there.
  int64_t r = fileSeek(handle->archive.file, int64_t(handle->memberStart) + position, FileSeekFrom::Start);
  if (r < 0) return -1;
  handle->position = position;
  return int32_t(r - handle->memberStart);
}

int32_t packRead(PackHandle* handle, uint32_t itemSize, uint32_t count, void* buffer) {
  if (itemSize == 0) return 0;
  // 64-bit product, so itemSize * count cannot wrap.
  uint64_t total = uint64_t(itemSize) * count;
  if (handle->size == -1) {
    if (total > 0x7FFFFFFFu) return -1;
    int64_t got = fileRead(handle->archive.file, buffer, uint32_t(total));
    return got < 0 ? -1 : int32_t(uint64_t(got) / itemSize);
  }
  if (!handle->archive.directory) return 0;
  if (handle->position >= handle->size) return 0;
  uint32_t left = uint32_t(handle->size - handle->position);
  // E.g. size 100, position 90, four 8-byte items: want is 10, and a full read returns 1 whole
  // item.
  uint32_t want = total < left ? uint32_t(total) : left;
  int64_t got = fileRead(handle->archive.file, buffer, want);
  // position advances by want, whatever fileRead returned.
  handle->position += int32_t(want);
  return got < 0 ? -1 : int32_t(uint64_t(got) / itemSize);
}
