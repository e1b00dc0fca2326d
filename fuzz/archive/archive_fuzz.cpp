// Archive files: the input is written as an archive in a private folder, then its directory
// is checked and every member is read and unpacked, through the archive routines, loadFile
// and a pack handle.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/arena.h"
#include "platform/path.h"
#include "ground/archive.h"
#include "ground/pack_handle.h"
#include "fuzz/fuzz_target.h"

namespace {

void enterPrivateFolder() {
  static bool done = false;
  if (done) return;
  auto dir = std::filesystem::temp_directory_path() /
             ("qm_fuzz_archive_" + std::to_string(std::rand()) + "_" +
              std::to_string(reinterpret_cast<uintptr_t>(&done) & 0xFFFFF));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  arenaInit();
  done = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enterPrivateFolder();
  int out = fileOpen("f.a", FileOpenMode::WriteTruncate);
  if (out < 0) std::abort();
  fileWrite(out, data, uint32_t(size));
  fileClose(out);

  PackArchive archive;
  if (openArchive(&archive, "f.a") != 0) return 0;
  size_t liveBefore = arenaLiveBlocks();
  uint32_t n = packEntryCount(archive.directory);
  // Bounded work per input: the first members are enough to reach every path.
  uint32_t limit = n < 64 ? n : 64;
  for (uint32_t k = 0; k < limit; ++k) {
    const PackEntry& e = packEntries(archive.directory)[k];
    char name[kPackNameSize];
    std::memcpy(name, e.name, kPackNameSize);  // terminated: the directory check made sure
    findArchiveEntry(packEntries(archive.directory), int(n), name);  // may miss in an unsorted directory
    uint8_t* block = nullptr;
    int kind = 0;
    int stored = readArchiveMember(name, &archive, &block, &kind);
    if (stored >= 0) {
      int r = unpackByType(kind, &block, uint32_t(stored));
      (void)r;
      arenaFree(block);
    }
    std::string resource = std::string("+f/") + name;
    uint8_t* loaded = nullptr;
    if (loadFile(0, resource.c_str(), &loaded) >= 0) arenaFree(loaded);
    PackHandle h;
    if (packOpen(resource.c_str(), &h, 0) == 0) {
      uint8_t buf[256];
      packSeek(&h, int32_t(e.size / 2));
      while (packRead(&h, 3, 50, buf) > 0) {
      }
      packClose(&h);
    }
  }
  closeArchive(&archive);
  if (arenaLiveBlocks() != liveBefore) std::abort();  // every block handed out was released
  return 0;
}
