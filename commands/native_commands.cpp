// Native libraries and native calls: DLLCtrl loads and frees shared libraries and looks up
// their functions; callNative calls a function found that way with integer arguments.
//
// Script values are 32 bits wide, so scripts never see a library's or a function's real
// address: they get numbers from the tables below, and callNative calls only a number that
// dllGetProc gave out for a library that is still loaded.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ground/log.h"
#include "platform/native_library.h"
#include "platform/path.h"
#include "script_object.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/values.h"

namespace {

enum : uint32_t {
  DllKeyLoad = key("LOAD"),
  DllKeyFree = key("FREE"),
  DllKeyGetadd = key("GETADD"),  // dllGetProc
};

constexpr const char* kErrDllCtrl = "err:DLLCtrl:[%s]";
constexpr const char* kErrArgExpr = "\x88\xF8\x90\x94\x8E\xAE\xB4\xD7\xB0(%d"; // "引数式ｴﾗｰ(%d"
constexpr const char* kErrArgOver = "\x88\xF8\x90\x94\xB5\xB0\xCA\xDE\xB0(%d";  // "引数ｵｰﾊﾞｰ(%d"
constexpr const char* kErrNativeAddress = "err:callNative:addr(%X";
constexpr int kArgLimit = 64;

// Numbers scripts hold for libraries and functions: a base and the table index.
constexpr uint32_t kLibraryIdBase = 0x4C000001;
constexpr uint32_t kProcIdBase = 0x50000001;

struct Library {
  uintptr_t handle;  // 0: the entry is free
};
struct Proc {
  uint32_t library;  // the library's number
  uintptr_t address;
};

std::mutex nativeMutex;
std::vector<Library> libraries;
std::vector<Proc> procs;

Library* libraryById(uint32_t id) {
  if (id < kLibraryIdBase || id - kLibraryIdBase >= libraries.size()) return nullptr;
  Library* l = &libraries[id - kLibraryIdBase];
  return l->handle ? l : nullptr;
}

// The host path of a library named by a script: a file of the game folder by the script path
// rules, or a bare name the system's library search finds.
bool libraryPath(const char* name, std::string* path) {
  if (filePathExists(name) && translatePath(name, path)) {
    if (path->find('/') == std::string::npos) *path = "./" + *path;
    return true;
  }
  if (std::strpbrk(name, "\\/")) return false;
  *path = name;
  return true;
}

uint32_t dllLoad(const char* name) {
  std::string path;
  if (!libraryPath(name, &path)) return 0;
  uintptr_t handle = nativeLoad(path.c_str());
  if (!handle) return 0;
  std::lock_guard<std::mutex> g(nativeMutex);
  for (size_t i = 0; i < libraries.size(); ++i) {
    if (libraries[i].handle) continue;
    libraries[i].handle = handle;
    return kLibraryIdBase + uint32_t(i);
  }
  libraries.push_back({handle});
  return kLibraryIdBase + uint32_t(libraries.size() - 1);
}

int32_t dllFree(uint32_t id) {
  if (id == 0) return -1;
  std::lock_guard<std::mutex> g(nativeMutex);
  Library* l = libraryById(id);
  if (!l) return 1;
  if (!nativeFree(l->handle)) return 1;
  l->handle = 0;
  // The library's functions are gone with it.
  for (Proc& p : procs) {
    if (p.library == id) p = Proc{0, 0};
  }
  return 0;
}

uint32_t dllGetProc(uint32_t id, const char* name) {
  if (id == 0 || !*name) return 0;
  std::lock_guard<std::mutex> g(nativeMutex);
  Library* l = libraryById(id);
  if (!l) return 0;
  uintptr_t address = nativeSymbol(l->handle, name);
  if (!address) return 0;
  for (size_t i = 0; i < procs.size(); ++i) {
    if (procs[i].library == id && procs[i].address == address) return kProcIdBase + uint32_t(i);
  }
  for (size_t i = 0; i < procs.size(); ++i) {
    if (procs[i].library) continue;
    procs[i] = {id, address};
    return kProcIdBase + uint32_t(i);
  }
  procs.push_back({id, address});
  return kProcIdBase + uint32_t(procs.size() - 1);
}

// The function address a number names, or 0.
uintptr_t procAddress(uint32_t id) {
  std::lock_guard<std::mutex> g(nativeMutex);
  if (id < kProcIdBase || id - kProcIdBase >= procs.size()) return 0;
  const Proc& p = procs[id - kProcIdBase];
  return p.library ? p.address : 0;
}

}  // namespace

int DLLCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  switch (uint32_t(key)) {
    case DllKeyLoad: {
      char name[kArgTextSize];
      if (argText(vm, name) != 0) return -1;
      endR(vm);
      setIntResult(vm, int32_t(dllLoad(name)));
      return 0;
    }
    case DllKeyFree: {
      int32_t id;
      if (argInt(vm, &id) != 0) return -1;
      endR(vm);
      setIntResult(vm, dllFree(uint32_t(id)));
      return 0;
    }
    case DllKeyGetadd: {
      int32_t id;
      char name[kArgTextSize];
      if (argInt(vm, &id) != 0 || argText(vm, name) != 0) return -1;
      endR(vm);
      setIntResult(vm, int32_t(dllGetProc(uint32_t(id), name)));
      return 0;
    }
    default:
      return unknownKey(vm, kErrDllCtrl, uint32_t(key));
  }
}

int callNative(ScriptObject* vm) {
  int32_t address;
  if (argInt(vm, &address) != 0) return -1;
  int32_t args[kArgLimit];
  int count = 0;
  while (argFollows(vm)) {
    if (count >= kArgLimit - 1) {
      logOut(kErrArgOver, vm, kArgLimit);
      return -1;
    }
    if (argInt(vm, &args[count]) != 0) {
      logOut(kErrArgExpr, vm, count + 1);
      return -1;
    }
    ++count;
  }
  endR(vm);
  if (address == 0) {
    setIntResult(vm, -1);
    return 0;
  }
  uintptr_t target = procAddress(uint32_t(address));
  if (!target) {
    logOut(kErrNativeAddress, vm, address);
    setIntResult(vm, -1);
    return 0;
  }
  setIntResult(vm, int32_t(nativeCall(target, args, count)));
  return 0;
}
