// Runs a small script assembled in memory (qmasm's assembler is linked in) on an engine built
// in memory, for the built-in tests. Every script shares one prelude of globals:
//   failed, lastFailed, done   (0, 1, 2: the checks of check(cond, id))
//   r, r2, r3                  (3, 4, 5: ints)
//   f, f2                      (6, 7: floats)
//   s, t                       (8, 9: texts)
//   b                          (10: a block)
//   a[16]                      (11-26: an int array)
//   fa[8]                      (27-34: a float array)
// and a function check(cond, id). The statements given become the body of start(), which sets
// done = 1 at its end. After the run the cell table is emptied; the arena must hold exactly
// the blocks it held before.
#pragma once
#include <string>
#include <vector>

#include "tagged_value.h"

constexpr int kGlobalFailed = 0, kGlobalLastFailed = 1, kGlobalDone = 2;
constexpr int kGlobalR = 3, kGlobalR2 = 4, kGlobalR3 = 5, kGlobalF = 6, kGlobalF2 = 7, kGlobalS = 8,
              kGlobalT = 9, kGlobalB = 10, kGlobalA = 11, kGlobalFa = 27;

struct ScriptRun {
  bool assembled = false;
  std::string errors;        // assembler messages
  int result = 0;            // runVm's result
  bool reachedEnd = false;   // done == 1
  int32_t failedChecks = 0;
  int32_t lastFailed = 0;
  std::vector<TaggedValue> globals;       // the cells after the run (owned payloads freed)
  std::vector<std::string> texts;         // per global: its text when it held one
  std::vector<std::vector<uint8_t>> blocks;  // per global: its block when it held one
  std::vector<std::string> log;
  size_t scriptBlocksLeft = 0;  // memAlloc blocks the script did not free (released afterwards)
  bool arenaUnchanged = false;  // after those

  int32_t intAt(int g) const { return int32_t(globals.at(size_t(g)).payload); }
  float realAt(int g) const;
  bool logHas(const std::string& utf8) const;
  std::string logText() const;
};

// statements: the body of start(); extra: more functions or modules after it.
ScriptRun runScript(const std::string& statements, const std::string& extra = "");

// Expects the run to end normally with every check passed.
#define EXPECT_SCRIPT_OK(run)                                                                  \
  do {                                                                                         \
    EXPECT_TRUE((run).assembled) << (run).errors;                                              \
    EXPECT_TRUE((run).reachedEnd) << "the script stopped early\n" << (run).logText();          \
    EXPECT_EQ((run).failedChecks, 0) << "last failed check " << (run).lastFailed << "\n" << (run).logText(); \
    EXPECT_EQ((run).scriptBlocksLeft, 0u);                                                     \
    EXPECT_TRUE((run).arenaUnchanged);                                                         \
  } while (0)
