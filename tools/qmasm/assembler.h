// qmasm: the assembler from the readable script language to the engine's files (the project
// file and one module file per module). The language is described in README.md beside it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct QmasmSource {
  std::string name;  // shown in messages and the listing
  std::string text;  // UTF-8
};

struct QmasmLine {   // the first code position of a statement and where it came from
  uint16_t pos;
  int source;        // index into the sources
  int line;          // 1-based
};

struct QmasmModule {
  std::string name;
  std::vector<uint16_t> code;        // the code words
  std::vector<std::string> texts;    // message texts, Shift-JIS
  std::vector<uint8_t> file;         // "<name>.p": u16 N, code, message table
  std::vector<QmasmLine> lines;      // statement starts in position order
};

struct QmasmOutput {
  int32_t globalCount = 0;
  int32_t localCount = 0;
  std::string initialModule;
  std::vector<uint8_t> projectInfo;  // the file "projectInfo"
  std::vector<QmasmModule> modules;  // in module-table order
  std::string listing;
  std::vector<std::string> warnings;  // "file:line: warning: message", nothing that stops the output
};

// Assembles all sources as one project. On failure returns false with messages of the form
// "file:line: message" in errors, and out holds nothing to write.
bool qmasmAssemble(const std::vector<QmasmSource>& sources, QmasmOutput& out, std::vector<std::string>& errors);

// Walks module code the way the engine runs it and refuses what it would run off: positions
// outside a module, blocks that do not end at their "}", loop fields that miss their parts,
// case tables outside the module and case targets outside the case region. Each problem names
// the module index and the position (module M position P: ...), and the walk of that module
// stops at its first problem. The assembler runs it on its own output.
struct QmasmProblem {
  int module;
  int pos;
  std::string message;
};
bool qmasmVerify(const std::vector<std::vector<uint16_t>>& modules, std::vector<QmasmProblem>& problems);

