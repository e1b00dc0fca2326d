// A script engine built in memory for benchmarks: an object table, a project with one module
// holding the given code, and four global cells. It becomes the engine's objectTable until
// it is destroyed.
#pragma once
#include <cstring>
#include <vector>

#include "platform/arena.h"
#include "project.h"
#include "script_object.h"

struct OneModuleEngine {
  ObjectTable* table = nullptr;
  ProjectInfo* project = nullptr;
  TaggedValue* globals = nullptr;
  uint16_t* module = nullptr;

  explicit OneModuleEngine(const std::vector<uint16_t>& code) {
    arenaInit();
    table = static_cast<ObjectTable*>(arenaAlloc(sizeof(ObjectTable)));
    project = static_cast<ProjectInfo*>(arenaAlloc(kProjectHeaderSize + sizeof(ModuleEntry)));
    project->globalCount = 4;
    project->localCount = 16;
    project->moduleCount = 1;
    globals = static_cast<TaggedValue*>(arenaAlloc(4 * sizeof(TaggedValue)));
    module = static_cast<uint16_t*>(arenaAlloc((code.size() + 2) * 2));
    module[0] = uint16_t(code.size());
    std::memcpy(module + 1, code.data(), code.size() * 2);
    project->modules[0].code = arenaAddr(module);
    table->moduleTable = arenaAddr(project);
    table->globalTable = arenaAddr(globals);
    objectTable = table;
  }
  ~OneModuleEngine() {
    objectTable = nullptr;
    arenaFree(module);
    arenaFree(globals);
    arenaFree(project);
    arenaFree(table);
  }
  OneModuleEngine(const OneModuleEngine&) = delete;
  OneModuleEngine& operator=(const OneModuleEngine&) = delete;
};
