// Script paths as the file commands take them: the input is one path (Shift-JIS bytes, cut at
// its first NUL). Whatever it says, the host path it becomes must stay inside the game folder:
// relative, with no ".." component, resolving below the folder. Searches and existence tests
// by the same path must not fail in any other way. The harness runs in a small game folder of
// its own so that case-insensitive lookups find real entries.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "fuzz/fuzz_target.h"

namespace {

std::filesystem::path madeFolder;

void removeFolder() {
  std::error_code ignored;
  std::filesystem::current_path("/tmp", ignored);
  std::filesystem::remove_all(madeFolder, ignored);
}

std::filesystem::path gameFolder() {
  static std::filesystem::path folder = [] {
    char pattern[] = "/tmp/qm_fuzz_paths_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    std::filesystem::path p = pattern;
    std::filesystem::create_directories(p / "Save" / "Sub");
    std::ofstream(p / "Save" / "A.txt") << "a";
    std::ofstream(p / "\xE8\xA1\xA8.bin") << "b";
    std::filesystem::current_path(p);
    madeFolder = p;
    std::atexit(removeFolder);
    return std::filesystem::canonical(p);
  }();
  return folder;
}

bool insideFolder(const std::string& host, const std::filesystem::path& folder) {
  if (host.empty() || host[0] == '/') return false;
  for (const auto& part : std::filesystem::path(host))
    if (part == "..") return false;
  // A name the file system cannot hold (too long) exists nowhere: its lexical form is the answer.
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(folder / host, error);
  if (error) full = (folder / host).lexically_normal();
  auto rel = full.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::filesystem::path folder = gameFolder();
  std::string path(reinterpret_cast<const char*>(data), size);
  path.resize(std::strlen(path.c_str()));
  std::string host;
  if (translatePath(path.c_str(), &host) && !insideFolder(host, folder)) std::abort();
  std::vector<FileFindEntry> found;
  if (fileFind(path.c_str(), &found)) {
    for (const FileFindEntry& e : found)
      if (e.name.find('/') != std::string::npos || e.name.size() >= kFindNameSize) std::abort();
  }
  filePathExists(path.c_str());
  return 0;
}
