// qmpack: writes an archive the engine reads.
//
//   qmpack [--kind=K] ARCHIVE INPUT...
//
// Each INPUT is a file (a member named after the file), NAME=FILE (a member with that name),
// or a folder (every regular file directly inside it). --kind=K applies to the inputs after
// it: auto (default: the smallest of stored, lzss and, for 32-bit images, rgb and shared),
// stored, lzss, rgb (3), shared (5), bias0 .. bias9 (128 .. 137), or a kind number 0..255.
// The main archive of a game, packed from the project file and modules qmasm writes, is
// read by the engine in packed mode.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/qmpack/pack_writer.h"

namespace fs = std::filesystem;
using packwriter::Member;

namespace {

constexpr int kAuto = -1;

constexpr const char* kUsage =
    "usage: qmpack [--kind=auto|stored|lzss|rgb|shared|biasN|NUMBER] ARCHIVE INPUT...\n"
    "  INPUT: FILE (a member named after the file), NAME=FILE, or FOLDER (every file in it)\n"
    "  --kind applies to the inputs after it; auto (the default) takes the smallest encoding\n"
    "Exit status: 0 written, 1 an input could not be read or packed, 2 a usage error.\n"
    "See tools/qmpack/README.md.\n";

// A mistake in the command line: one line, exit status 2.
int usageError(const std::string& why) {
  std::fprintf(stderr, "qmpack: %s; try --help\n", why.c_str());
  return 2;
}

bool parseKind(const std::string& s, int* kind) {
  if (s == "auto") return *kind = kAuto, true;
  if (s == "stored") return *kind = kPackStored, true;
  if (s == "lzss") return *kind = kPackLzss, true;
  if (s == "rgb") return *kind = kPackLzssRgb, true;
  if (s == "shared") return *kind = kPackLzssShared, true;
  if (s.size() == 5 && s.compare(0, 4, "bias") == 0 && s[4] >= '0' && s[4] <= '9')
    return *kind = kPackLzssBias + (s[4] - '0'), true;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  if (s.empty() || *end || v < 0 || v > 255) return false;
  *kind = int(v);
  return true;
}

bool readFile(const fs::path& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool addMember(const std::string& name, const fs::path& path, int kind, std::vector<Member>* members) {
  std::vector<uint8_t> raw;
  if (!readFile(path, &raw)) {
    std::fprintf(stderr, "qmpack: cannot read %s\n", path.string().c_str());
    return false;
  }
  if (kind == kAuto) {
    kind = packwriter::chooseKind(raw);
  } else if (isCompressedKind(kind) && kind != kPackLzss && isPlainImage32(raw.data(), uint32_t(raw.size())) &&
             !packwriter::deltaKindFits(raw)) {
    std::fprintf(stderr, "qmpack: %s: delta kind %d would not read back exactly (pixels with a fourth byte, "
                 "or more pixels than data)\n", path.string().c_str(), kind);
    return false;
  }
  members->push_back(Member{name, kind, packwriter::packMemberData(raw, kind)});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int kind = kAuto;
  std::string archive;
  std::vector<Member> members;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg.compare(0, 7, "--kind=") == 0) {
      if (!parseKind(arg.substr(7), &kind)) return usageError("unknown kind " + arg.substr(7));
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg.compare(0, 1, "-") == 0 && arg.size() > 1) return usageError("unknown option " + arg);
    if (archive.empty()) {
      archive = arg;
      continue;
    }
    std::error_code ec;
    size_t eq = arg.find('=');
    if (eq != std::string::npos && eq > 0) {
      if (!addMember(arg.substr(0, eq), arg.substr(eq + 1), kind, &members)) return 1;
    } else if (fs::is_directory(arg, ec)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(arg, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      for (const auto& f : files)
        if (!addMember(f.filename().string(), f, kind, &members)) return 1;
    } else {
      if (!addMember(fs::path(arg).filename().string(), arg, kind, &members)) return 1;
    }
  }
  if (archive.empty()) return usageError("no archive given");
  if (members.empty()) return usageError("no input given");
  std::string error;
  std::vector<uint8_t> bytes = packwriter::buildArchive(std::move(members), &error);
  if (bytes.empty()) {
    std::fprintf(stderr, "qmpack: %s\n", error.c_str());
    return 1;
  }
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "qmpack: cannot write %s\n", archive.c_str());
    return 1;
  }
  return 0;
}
