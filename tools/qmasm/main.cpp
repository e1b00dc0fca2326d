// qmasm [-o DIR] [-l LISTING] SOURCE...: assembles the sources into DIR/projectInfo and one
// DIR/<module>.p per module. On any error nothing is written and the exit code is 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/qmasm/assembler.h"

namespace {

constexpr const char* kUsage =
    "usage: qmasm [-o OUTPUT_DIR] [-l LISTING_FILE] SOURCE...\n"
    "Assembles the sources as one project into OUTPUT_DIR/projectInfo and one OUTPUT_DIR/MODULE.p\n"
    "per module (OUTPUT_DIR defaults to the current folder); -l also writes a listing.\n"
    "Exit status: 0 written, 1 an error in a source or a file (nothing is written), 2 a usage error.\n"
    "The language: tools/qmasm/README.md; the built-ins: docs/builtins.md.\n";

// A mistake in the command line: one line, exit status 2.
int usageError(const std::string& why) {
  std::fprintf(stderr, "qmasm: %s; try --help\n", why.c_str());
  return 2;
}

// Writes through a temporary name and renames, so that a file is either whole or absent.
bool writeFile(const std::string& path, const void* data, size_t size) {
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir = ".";
  std::string listingPath;
  std::vector<std::string> sourcePaths;
  std::vector<QmasmSource> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" || a == "-l") {
      if (i + 1 >= argc) return usageError(a + " needs a value");
      (a == "-o" ? outDir : listingPath) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else {
      sourcePaths.push_back(a);
    }
  }
  if (sourcePaths.empty()) return usageError("no source given");
  for (const std::string& path : sourcePaths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({path, text.str()});
  }
  QmasmOutput out;
  std::vector<std::string> errors;
  if (!qmasmAssemble(sources, out, errors)) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }
  for (const std::string& w : out.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  // every file, or none: a failed write removes what this run wrote before it
  std::vector<std::string> written;
  std::string failed;
  auto put = [&](const std::string& path, const void* data, size_t size) {
    if (!writeFile(path, data, size)) {
      failed = path;
      return false;
    }
    written.push_back(path);
    return true;
  };
  bool ok = put(outDir + "/projectInfo", out.projectInfo.data(), out.projectInfo.size());
  for (const QmasmModule& m : out.modules)
    ok = ok && put(outDir + "/" + m.name + ".p", m.file.data(), m.file.size());
  if (ok && !listingPath.empty()) ok = put(listingPath, out.listing.data(), out.listing.size());
  if (!ok) {
    for (const std::string& path : written) std::remove(path.c_str());
    std::fprintf(stderr, "qmasm: cannot write %s\n", failed.c_str());
    return 1;
  }
  return 0;
}
