// Checks the includes of the engine's folders against the layering of the source tree:
//
//   platform -> include (records) -> ground -> subsystem cores -> vm -> command bodies -> shell -> host
//
// A file includes only from the layers below its own and from its own folder. Command bodies
// are the files named *_commands.cpp or *_commands.h in any engine folder, and everything in
// commands/; only they include the calling protocol vm/args.h (vm/args.cpp defines it).
// Headers that are neither the C++ library's nor the engine's own (SDL, iconv, FreeType,
// fontconfig, FFmpeg, Ogg and Vorbis, POSIX and Linux headers) are for platform/ and host/
// only; the compiler's intrinsics headers (*intrin.h) are allowed to the pixel kernels.
//
//   layer_check ROOT
//
// Prints one line per violation, "file:line: includes X (why)", and exits 1 when there is
// any, 0 when there is none, 2 when ROOT holds no engine file to check.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each layer and the layers it may include, from the ground up. Among the subsystem cores,
// render2d is the lowest; the 3D device draws cells, text draws onto pages and textures, and
// movies play through the 3D device and the mixer.
struct LayerRule {
  const char* layer;
  std::vector<std::string_view> mayInclude;
};

const LayerRule kLayers[] = {
    {"platform", {"platform"}},
    {"include", {"include"}},
    {"ground", {"platform", "include", "ground"}},
    {"render2d", {"platform", "include", "ground", "render2d"}},
    {"text", {"platform", "include", "ground", "render2d", "d3d", "text"}},
    {"sound", {"platform", "include", "ground", "sound"}},
    {"d3d", {"platform", "include", "ground", "render2d", "d3d"}},
    {"movie", {"platform", "include", "ground", "render2d", "sound", "d3d", "movie"}},
    {"vm", {"platform", "include", "ground", "render2d", "text", "sound", "d3d", "movie", "vm"}},
    {"commands",
     {"platform", "include", "ground", "render2d", "text", "sound", "d3d", "movie", "vm", "commands"}},
    {"shell",
     {"platform", "include", "ground", "render2d", "text", "sound", "d3d", "movie", "vm", "commands", "shell"}},
    {"host",
     {"platform", "include", "ground", "render2d", "text", "sound", "d3d", "movie", "vm", "commands", "shell",
      "host"}},
};

// Layers that may include system and library headers.
const std::set<std::string_view> kForeignAllowed = {"platform", "host"};

constexpr std::string_view kCallingProtocol = "vm/args.h";
constexpr std::string_view kCallingProtocolSource = "vm/args.cpp";

// The headers of the C++ standard library (C++23, the C compatibility headers included).
const std::set<std::string_view> kStandardHeaders = {
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "cassert", "cctype", "cerrno", "cfenv",
    "cfloat", "charconv", "chrono", "cinttypes", "climits", "clocale", "cmath", "codecvt", "compare", "complex",
    "concepts", "condition_variable", "coroutine", "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint",
    "cstdio", "cstdlib", "cstring", "ctime", "cuchar", "cwchar", "cwctype", "deque", "exception", "execution",
    "expected", "filesystem", "flat_map", "flat_set", "format", "forward_list", "fstream", "functional",
    "future", "generator", "initializer_list", "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator",
    "latch", "limits", "list", "locale", "map", "mdspan", "memory", "memory_resource", "mutex", "new",
    "numbers", "numeric", "optional", "ostream", "print", "queue", "random", "ranges", "ratio", "regex",
    "scoped_allocator", "semaphore", "set", "shared_mutex", "source_location", "span", "spanstream", "sstream",
    "stack", "stacktrace", "stdexcept", "stdfloat", "stop_token", "streambuf", "string", "string_view",
    "syncstream", "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map",
    "unordered_set", "utility", "valarray", "variant", "vector", "version",
};

const char* const kSourceExtensions[] = {".h", ".hpp", ".cpp", ".cc", ".inc"};

const LayerRule* findLayer(std::string_view name) {
  for (const LayerRule& rule : kLayers)
    if (name == rule.layer) return &rule;
  return nullptr;
}

bool isBodyFile(const fs::path& path) {
  const std::string stem = path.stem().string();
  constexpr std::string_view suffix = "_commands";
  return stem.size() > suffix.size() && stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int levelOf(std::string_view layer) {
  int level = 0;
  for (const LayerRule& rule : kLayers) {
    if (layer == rule.layer) return level;
    ++level;
  }
  return -1;
}

// The layer of a file, given by its path from the root: its top folder's, or the command
// bodies' for a *_commands file of a lower folder. Empty when the file is in no engine folder.
std::string layerOf(const fs::path& relative) {
  if (relative.begin() == relative.end()) return {};
  const std::string top = relative.begin()->string();
  if (!findLayer(top) || std::next(relative.begin()) == relative.end()) return {};
  if (isBodyFile(relative) && levelOf(top) < levelOf("commands")) return "commands";
  return top;
}

bool isSourceFile(const fs::path& path) {
  const std::string ext = path.extension().string();
  return std::any_of(std::begin(kSourceExtensions), std::end(kSourceExtensions),
                     [&](const char* e) { return ext == e; });
}

bool isCompilerIntrinsics(std::string_view name) {
  static const std::regex intrinsics("[a-z0-9]*intrin\\.h");
  return std::regex_match(name.begin(), name.end(), intrinsics);
}

// The engine file an include names, as a path from the root: beside the including file (quoted
// form only), then in include/, then from the root. Empty when it is not a file of the tree.
fs::path resolveInclude(const fs::path& root, const fs::path& includer, const std::string& name, bool quoted) {
  std::vector<fs::path> candidates;
  if (quoted) candidates.push_back(includer.parent_path() / name);
  candidates.push_back(fs::path("include") / name);
  candidates.push_back(fs::path(name));
  for (const fs::path& c : candidates) {
    const fs::path normal = c.lexically_normal();
    std::error_code ec;
    if (fs::is_regular_file(root / normal, ec)) return normal;
  }
  return {};
}

struct Violation {
  fs::path file;
  int line;
  std::string text;
};

void checkFile(const fs::path& root, const fs::path& relative, std::vector<Violation>& out) {
  static const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  const std::string layer = layerOf(relative);
  const LayerRule* rule = findLayer(layer);
  std::ifstream in(root / relative);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::smatch m;
    if (!std::regex_search(line, m, includeLine)) continue;
    const bool quoted = m[1] == "\"";
    const std::string name = m[2];
    const std::string written = quoted ? "\"" + name + "\"" : "<" + name + ">";
    const fs::path target = resolveInclude(root, relative, name, quoted);
    auto report = [&](const std::string& why) {
      out.push_back({relative, number, "includes " + written + " (" + why + ")"});
    };

    if (target.empty()) {
      if (!quoted && (kStandardHeaders.count(name) || isCompilerIntrinsics(name))) continue;
      if (!kForeignAllowed.count(layer))
        report("layer " + layer + " may not include system or library headers");
      continue;
    }
    const std::string targetLayer = layerOf(target);
    if (targetLayer.empty()) {
      report("layer " + layer + " may not include files outside the engine's folders");
      continue;
    }
    const bool sameFolder = *relative.begin() == *target.begin() && targetLayer == layer;
    const bool allowed =
        sameFolder || std::find(rule->mayInclude.begin(), rule->mayInclude.end(), targetLayer) != rule->mayInclude.end();
    if (!allowed) {
      report("layer " + layer + " may not include layer " + targetLayer);
      continue;
    }
    if (target.generic_string() == kCallingProtocol && layer != "commands" &&
        !(isBodyFile(relative) && relative.extension() == ".cpp") &&
        relative.generic_string() != kCallingProtocolSource)
      report("only *_commands.cpp files include the calling protocol");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layer_check ROOT\n");
    return 2;
  }
  const fs::path root(argv[1]);
  std::vector<fs::path> files;
  for (const LayerRule& rule : kLayers) {
    std::error_code ec;
    const fs::path folder = root / rule.layer;
    if (!fs::is_directory(folder, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_regular_file(ec) && isSourceFile(it->path())) files.push_back(it->path().lexically_relative(root));
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "layer_check: no engine source files under %s\n", root.string().c_str());
    return 2;
  }
  std::sort(files.begin(), files.end());

  std::vector<Violation> violations;
  for (const fs::path& f : files) checkFile(root, f, violations);
  for (const Violation& v : violations)
    std::printf("%s:%d: %s\n", v.file.generic_string().c_str(), v.line, v.text.c_str());
  if (!violations.empty()) {
    std::printf("layer_check: %zu include(s) break the layering (%zu files checked)\n", violations.size(),
                files.size());
    return 1;
  }
  std::printf("layer_check: %zu files follow the layering\n", files.size());
  return 0;
}
