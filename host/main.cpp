// The host launcher: loads an engine library and calls root.
#include <dlfcn.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  (void)argc;
  std::string dir = argv[0];
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  void* lib = dlopen((dir + "../lib/libquillmere.so").c_str(), RTLD_NOW);
  if (!lib) {
    std::fprintf(stderr, "quillmere: %s\n", dlerror());
    return 1;
  }
  using RootFn = int (*)(uintptr_t, uintptr_t, const char*, const char*, uintptr_t, void*);
  auto root = reinterpret_cast<RootFn>(dlsym(lib, "root"));
  int rc = root ? root(1, 0, "", "game", 0, nullptr) : -1;
  return rc & 0xFF;
}
