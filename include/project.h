// The project file "projectInfo" and the module table it carries. In memory the loaded
// file is the module table itself. Module files "<name>.p": u16 N, u16 code[N], then the
// message table (u16 n; u16 offset[1..n-1]; NUL-terminated Shift-JIS texts, text 0 at
// word n of the table, text i at word n + offset[i]).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kModuleNameSize = 24;

struct ModuleEntry {
  char name[kModuleNameSize];  // NUL-terminated; empty marks a free entry
  uint32_t code;               // arena address of the loaded module block, 0 when not loaded
};
static_assert(sizeof(ModuleEntry) == 28);

struct ProjectInfo {
  int32_t unused;
  int32_t globalCount;
  int32_t localCount;
  int32_t moduleCount;
  char initialModule[kModuleNameSize];
  ModuleEntry modules[1];  // moduleCount entries
};
static_assert(offsetof(ProjectInfo, globalCount) == 4);
static_assert(offsetof(ProjectInfo, initialModule) == 16);
static_assert(offsetof(ProjectInfo, modules) == 40);
constexpr size_t kProjectHeaderSize = 40;
