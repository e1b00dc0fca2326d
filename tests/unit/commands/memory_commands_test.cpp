// Packed memory blocks, peek and poke, script blocks and memCrc through assembled scripts.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/data_commands.h"
#include "support/script_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 3-bit fields never cross a byte: 1 | 2<<3 = 0x11 fills six bits of the first byte, 3 does not
// fit the two bits left and starts the next byte, and the second group's 4 joins it in the open
// byte: 3 | 4<<3 = 0x23.
TEST(SetMem, BitGroupsShareTheOpenUnit) {
  ScriptRun run = runScript(
      "    a[0] = 1\n    a[1] = 2\n    a[2] = 3\n    r = 4\n"
      "    r2 = strCtrl('SETMEM, &b, chars\"B:3\", &a, 3, chars\"B:3\", &r, 1)\n"
      "    r3 = strCtrl('GETMEM, &b, chars\"B:3\", &a[4], 3, chars\"B:3\", &a[7], 1)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.blocks[kGlobalB], (Bytes{0x11, 0x23}));
  EXPECT_EQ(run.globals[kGlobalB].tag, 0x6D24);  // "$m"
  EXPECT_EQ(run.globals[kGlobalB].aux, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.intAt(kGlobalA + 4 + i), i + 1) << i;
  // Both leave the value register alone: the assignments store the empty tag as 0.
  EXPECT_EQ(run.intAt(kGlobalR2), 0);
}

TEST(SetMem, EachFieldCodeAndItsReadBack) {
  struct Case {
    const char* setup;   // statements before the SETMEM
    const char* groups;  // the groups after the block reference
    Bytes block;
    const char* readBack;  // GETMEM groups and checks
  };
  // Worked values: "word" keeps the low 16 bits (0x12345 -> 45 23), "byte" keeps 8 (-1 and 0x1FF
  // -> FF), "str" writes a 4-byte length that counts the terminator (3 for "hi") and a non-text
  // writes length 0, a different unit size ("W:4" after "B:4", "byte" between "B:2" groups) closes
  // the open unit, and 7 in two bits is 3.
  const Case cases[] = {
      {"a[0] = 0x1FF\n a[1] = -1\n", "chars\"byte\", &a, 2", {0xFF, 0xFF},
       "r = strCtrl('GETMEM, &b, chars\"byte\", &a[2], 2)\n check(a[2] == 255 && a[3] == 255, 1)\n"},
      {"a[0] = 0x12345\n", "chars\"word\", &a, 1", {0x45, 0x23},
       "r = strCtrl('GETMEM, &b, chars\"word\", &a[2], 1)\n check(a[2] == 0x2345, 1)\n"},
      {"a[0] = -2\n", "chars\"long\", &a, 1", {0xFE, 0xFF, 0xFF, 0xFF},
       "r = strCtrl('GETMEM, &b, chars\"long\", &a[2], 1)\n check(a[2] == -2, 1)\n"},
      {"f = 1.5\n", "chars\"real\", &f, 1", {0x00, 0x00, 0xC0, 0x3F},
       "r = strCtrl('GETMEM, &b, chars\"real\", &fa, 1)\n check(fa[0] == 1.5, 1)\n check(tagof(fa[0]) == 0x6624, 2)\n"},
      {"s = \"hi\"\n", "chars\"str\", &s, 1", {3, 0, 0, 0, 'h', 'i', 0},
       "r = strCtrl('GETMEM, &b, chars\"str\", &t, 1)\n check(streq(t, \"hi\"), 1)\n"},
      {"r = 5\n", "chars\"str\", &r, 1", {0, 0, 0, 0},
       "t = \"x\"\n r = strCtrl('GETMEM, &b, chars\"str\", &t, 1)\n check(streq(t, \"\"), 1)\n"},
      {"a[0] = 5\n a[1] = 9\n", "chars\"B:4\", &a, 1, chars\"W:4\", &a[1], 1", {0x05, 0x09, 0x00},
       "r = strCtrl('GETMEM, &b, chars\"B:4\", &a[2], 1, chars\"W:4\", &a[3], 1)\n check(a[2] == 5 && a[3] == 9, 1)\n"},
      {"a[0] = 0x7FFFFFFF\n a[1] = 3\n", "chars\"D:32\", &a, 1, chars\"D:2\", &a[1], 1",
       {0xFF, 0xFF, 0xFF, 0x7F, 0x03, 0, 0, 0},
       "r = strCtrl('GETMEM, &b, chars\"D:32\", &a[2], 1, chars\"D:2\", &a[3], 1)\n check(a[2] == 0x7FFFFFFF && a[3] == 3, 1)\n"},
      {"a[0] = 0xFF\n a[1] = 1\n", "chars\"B:8\", &a, 2", {0xFF, 0x01},
       "r = strCtrl('GETMEM, &b, chars\"B:8\", &a[2], 2)\n check(a[2] == 255 && a[3] == 1, 1)\n"},
      {"a[0] = 7\n", "chars\"B:2\", &a, 1, chars\"byte\", &a, 1, chars\"B:2\", &a, 1", {0x03, 0x07, 0x03},
       "r = strCtrl('GETMEM, &b, chars\"B:2\", &a[2], 1, chars\"byte\", &a[3], 1, chars\"B:2\", &a[4], 1)\n"
       " check(a[2] == 3 && a[3] == 7 && a[4] == 3, 1)\n"},
      {"", "", {}, "r = strCtrl('GETMEM, &b, chars\"long\", &a[2], 1)\n check(a[2] == 0, 1)\n"},
  };
  // The empty case has no groups, so the comma after &b is left out and an empty block is stored,
  // which a "long" read then gives as 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    std::string groups = c.groups;
    ScriptRun run = runScript(std::string(c.setup) + "r = strCtrl('SETMEM, &b" + (groups.empty() ? "" : ", ") +
                              groups + ")\n" + c.readBack);
    EXPECT_SCRIPT_OK(run);
    EXPECT_EQ(run.blocks[kGlobalB], c.block);
  }
}

// A local block gets its own tag; assigning it to b gives b the same bytes, and lb can still be
// read after the assignment.
TEST(SetMem, LocalBlocksAndLocalArrays) {
  ScriptRun run = runScript(
      "    local int v[3]\n"
      "    local block lb\n"
      "    v[0] = 10\n    v[1] = 20\n    v[2] = 30\n"
      "    r = strCtrl('SETMEM, &lb, chars\"word\", &v, 3)\n"
      "    r2 = tagof(lb)\n"
      "    b = lb\n"
      "    r = strCtrl('GETMEM, &lb, chars\"word\", &a, 3)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR2), 0x6D40);  // "@m"
  EXPECT_EQ(run.blocks[kGlobalB], (Bytes{10, 0, 20, 0, 30, 0}));
  EXPECT_EQ(run.intAt(kGlobalA), 10);
  EXPECT_EQ(run.intAt(kGlobalA + 1), 20);
  EXPECT_EQ(run.intAt(kGlobalA + 2), 30);
}

TEST(GetMem, ReadsPastTheBlockAsZeroAndTheBlockMayBeOverwritten) {
  ScriptRun run = runScript(
      "    a[0] = 0x04030201\n"
      "    r = strCtrl('SETMEM, &b, chars\"long\", &a, 1)\n"
      "    a[0] = 99\n"
      // The first field replaces the block variable itself; the rest still reads the old block.
      "    r = strCtrl('GETMEM, &b, chars\"byte\", &b, 1, chars\"byte\", &a, 3, chars\"long\", &a[3], 1, chars\"str\", &s, 1)\n");
  // Block bytes 01 02 03 04: b takes 1 and turns into an int, a takes 2, 3, 4, and the "long" at
  // offset 4 and the text after it lie past the end, so they read 0 and "".
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.globals[kGlobalB].tag, 0x6924);  // now an int
  EXPECT_EQ(run.intAt(kGlobalB), 1);
  EXPECT_EQ(run.intAt(kGlobalA), 2);
  EXPECT_EQ(run.intAt(kGlobalA + 1), 3);
  EXPECT_EQ(run.intAt(kGlobalA + 2), 4);
  EXPECT_EQ(run.intAt(kGlobalA + 3), 0);
  EXPECT_EQ(run.texts[kGlobalS], "");
}

// The 7-byte block claims a text of 1000 bytes at offset 0, but only bytes 4..6 (65, 66, 67)
// follow, so the text is cut to "ABC" and the byte read after it falls past the end and gives 0.
TEST(GetMem, ATextLongerThanItsBlockIsCutAtTheEnd) {
  ScriptRun run = runScript(
      "    local int p\n"
      "    p = strCtrl('MALLOC, 7)\n"
      "    r = strCtrl('POKED, p, 1000)\n"
      "    r = strCtrl('POKE, p + 4, 65, 66, 67)\n"
      "    r = strCtrl('GETMEM, &p, chars\"str\", &s, 1, chars\"byte\", &r2, 1)\n"
      "    r = strCtrl('MFREE, p)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.texts[kGlobalS], "ABC");
  EXPECT_EQ(run.intAt(kGlobalR2), 0);
}

// Each run starts with b holding {5}. An unknown word code ("abcd") or a bad bit count (B above 8,
// W at 0, D above 32, a non-number read as 0) is logged and its group skipped, so the next "byte"
// group still writes 7; an unknown letter code, or GETMEM from an int, ends the script. No case
// leaves an arena block behind.
TEST(SetMem, CodeErrors) {
  struct Case {
    const char* statement;
    const char* logged;
    bool fails;
    Bytes block;  // when it succeeds
  };
  const Case cases[] = {
      {"r = strCtrl('SETMEM, &b, chars\"abcd\", &a, 1, chars\"byte\", &a, 1)", "err:SETMEM[abcd]", false, {7}},
      {"r = strCtrl('SETMEM, &b, chars\"X:3\", &a, 1)", "err:SETMEM/f[ X:3]", true, {}},
      {"r = strCtrl('SETMEM, &b, chars\"B:9\", &a, 1, chars\"byte\", &a, 1)", "err:SETMEM/bs(9", false, {7}},
      {"r = strCtrl('SETMEM, &b, chars\"W:0\", &a, 1, chars\"byte\", &a, 1)", "err:SETMEM/bs(0", false, {7}},
      {"r = strCtrl('SETMEM, &b, chars\"D:33\", &a, 1, chars\"byte\", &a, 1)", "err:SETMEM/bs(33", false, {7}},
      {"r = strCtrl('SETMEM, &b, chars\"B:x\", &a, 1, chars\"byte\", &a, 1)", "err:SETMEM/bs(0", false, {7}},
      {"r = strCtrl('GETMEM, &b, chars\"abcd\", &a, 1, chars\"byte\", &a[1], 1)", "err:GETMEM[abcd]", false, {5}},
      {"r = strCtrl('GETMEM, &b, chars\"Q:3\", &a, 1)", "err:GETMEM/f[ Q:3]", true, {5}},
      {"r = strCtrl('GETMEM, &b, chars\"B:0\", &a, 1, chars\"byte\", &a[1], 1)", "err:GETMEM/bs(0", false, {5}},
      {"r = strCtrl('GETMEM, &r3, chars\"byte\", &a, 1)", "err:GETMEM/p", true, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ScriptRun run = runScript(std::string("    a[0] = 7\n    r2 = 5\n    r = strCtrl('SETMEM, &b, chars\"byte\", &r2, 1)\n") +
                              "    " + c.statement + "\n    r3 = 1\n");
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_TRUE(run.logHas(c.logged)) << run.logText();
    EXPECT_EQ(run.reachedEnd, !c.fails);
    EXPECT_TRUE(run.arenaUnchanged);
    if (!c.fails) {
      EXPECT_EQ(run.blocks[kGlobalB], c.block);
    } else if (std::string(c.statement).find("SETMEM") != std::string::npos) {
      EXPECT_EQ(run.blocks[kGlobalB], Bytes{5});  // the variable keeps its block
    }
  }
  // After an unknown GETMEM code the group is skipped and the next one reads from the start.
  ScriptRun run = runScript(
      "    r2 = 5\n    r = strCtrl('SETMEM, &b, chars\"byte\", &r2, 1)\n"
      "    r = strCtrl('GETMEM, &b, chars\"abcd\", &a, 1, chars\"byte\", &a[1], 1)\n");
  // The skipped group stored nothing, so a[0] keeps its starting 0.
  EXPECT_EQ(run.intAt(kGlobalA + 1), 5);
  EXPECT_EQ(run.intAt(kGlobalA), 0);
}

// POKE and PEEK with references return the address just past the last unit: three bytes from p
// give p + 3, two words from p + 4 give p + 8. 0x12345 and -1 are stored as words 0x2345 and
// 0xFFFF, the high word of -2 at p + 14 reads 0xFFFF, a POKE with no values returns its address
// unchanged, and MALLOC of -1 gives 0.
TEST(Peek, PokeAndPeekEachUnitSize) {
  ScriptRun run = runScript(
      "    local int p\n"
      "    p = strCtrl('MALLOC, 16)\n"
      "    check(p != 0, 1)\n"
      "    r = strCtrl('PEEKD, p)\n"
      "    check(r == 0, 2)\n"
      "    r = strCtrl('POKE, p, 1, 2, 0x1FF)\n"
      "    check(r == p + 3, 3)\n"
      "    r = strCtrl('PEEK, p + 2)\n"
      "    check(r == 255, 4)\n"
      "    r = strCtrl('PEEK, p, &a, &a[1], &a[2])\n"
      "    check(r == p + 3, 5)\n"
      "    check(a[0] == 1 && a[1] == 2 && a[2] == 255, 6)\n"
      "    r = strCtrl('POKEW, p + 4, 0x12345, -1)\n"
      "    check(r == p + 8, 7)\n"
      "    r = strCtrl('PEEKW, p + 4, &a[3], &a[4])\n"
      "    check(r == p + 8 && a[3] == 0x2345 && a[4] == 0xFFFF, 8)\n"
      "    r = strCtrl('POKED, p + 12, -2)\n"
      "    r = strCtrl('PEEKD, p + 12)\n"
      "    check(r == -2, 9)\n"
      "    r = strCtrl('PEEKW, p + 14)\n"
      "    check(r == 0xFFFF, 10)\n"
      "    r = strCtrl('POKE, p + 5)\n"
      "    check(r == p + 5, 11)\n"
      "    r = strCtrl('MFREE, p)\n"
      "    check(r == 0, 12)\n"
      "    p = strCtrl('ZALLOC, 8)\n"
      "    r = strCtrl('PEEKD, p + 4)\n"
      "    check(r == 0, 13)\n"
      "    r = strCtrl('MFREE, p)\n"
      "    r = strCtrl('MALLOC, -1)\n"
      "    check(r == 0, 14)\n");
  EXPECT_SCRIPT_OK(run);
}

// The block is 16 bytes, and every access whose last byte falls at p + 16 or later fails: a word
// at p + 15, a dword at p + 13, three dwords from p + 8, two bytes from p + 15, a CRC of 17 bytes.
// A negative length, address 0 and a free of p + 1 fail too; the log shows the address in hex,
// e.g. 0x1000 as "1000".
TEST(Peek, AddressesOutsideALiveBlockFail) {
  struct Case {
    const char* statement;
    const char* logged;
  };
  const Case cases[] = {
      {"r = strCtrl('PEEK, 0)", "err:peek(0"},
      {"r = strCtrl('PEEK, p + 16)", "err:peek("},
      {"r = strCtrl('PEEKW, p + 15)", "err:peek("},
      {"r = strCtrl('PEEKD, p + 13)", "err:peek("},
      {"r = strCtrl('PEEKD, p + 8, &a, &a[1], &a[2])", "err:peek("},
      {"r = strCtrl('PEEK, 0x1000)", "err:peek(1000"},
      {"r = strCtrl('POKE, p + 15, 1, 2)", "err:poke("},
      {"r = strCtrl('POKED, p - 1, 1)", "err:poke("},
      {"r = strCtrl('POKE, 0)", "err:poke(0"},
      {"r = strCtrl('POKEW, 8, 1)", "err:poke(8"},
      {"r = strCtrl('CRC32, p, 17)", "err:memCrc("},
      {"r = strCtrl('CRC32, p, -1)", "err:memCrc("},
      {"r = strCtrl('CRC32, 0, 0)", "err:memCrc(0"},
      {"r = strCtrl('MFREE, p + 1)", "err:memFree("},
      {"r = strCtrl('MFREE, 0)", "err:memFree(0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    ScriptRun run = runScript(std::string("    local int p\n    p = strCtrl('MALLOC, 16)\n    a[5] = p\n") +
                              "    " + c.statement + "\n    r3 = strCtrl('MFREE, p)\n");
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_FALSE(run.reachedEnd);
    EXPECT_TRUE(run.logHas(c.logged)) << run.logText();
    EXPECT_EQ(run.scriptBlocksLeft, 1u);  // the statement that frees it never ran
    EXPECT_TRUE(run.arenaUnchanged);
  }
  // With references, the units before the bad one are stored.
  ScriptRun run = runScript(
      "    local int p\n    p = strCtrl('MALLOC, 8)\n    r = strCtrl('POKED, p, 11, 22)\n"
      "    a[5] = p\n    r = strCtrl('PEEKD, p, &a, &a[1], &a[2])\n");
  // Of the three dwords from p in an 8-byte block, 11 and 22 are stored before the third, at p +
  // 8, fails.
  EXPECT_FALSE(run.reachedEnd);
  EXPECT_EQ(run.intAt(kGlobalA), 11);
  EXPECT_EQ(run.intAt(kGlobalA + 1), 22);
}

// The third statement's first MFREE succeeds and its second fails; every statement ends the script
// with b still 8 bytes and s still "text".
TEST(ScriptBlocks, MemFreeReleasesOnlyBlocksFromMemAlloc) {
  // A variable's block, a text and a block freed twice are refused; the variable keeps its block.
  const char* statements[] = {
      "r = strCtrl('MFREE, addr(b))",
      "r = strCtrl('MFREE, addr(s))",
      "r = strCtrl('MFREE, r2)\n    r = strCtrl('MFREE, r2)",
  };
  for (const char* st : statements) {
    SCOPED_TRACE(st);
    ScriptRun run = runScript(std::string("    s = \"text\"\n    r3 = strCtrl('ALLOC, &b, 8)\n"
                                          "    r2 = strCtrl('MALLOC, 4)\n    ") + st + "\n");
    EXPECT_FALSE(run.reachedEnd);
    EXPECT_TRUE(run.logHas("err:memFree(")) << run.logText();
    EXPECT_EQ(run.blocks[kGlobalB].size(), 8u);
    EXPECT_EQ(run.texts[kGlobalS], "text");
    EXPECT_TRUE(run.arenaUnchanged);
  }
}

// ALLOC returns the variable's own block address and fills it with zeros; allocating b again with
// 2 bytes replaces the 8-byte block, so the dword poked at r + 4 is gone.
TEST(ScriptBlocks, AllocVarGivesTheVariableAZeroFilledBlock) {
  ScriptRun run = runScript(
      "    local block lb\n"
      "    r = strCtrl('ALLOC, &b, 8)\n"
      "    check(r == addr(b), 1)\n"
      "    r2 = strCtrl('POKED, r + 4, 0x01020304)\n"
      "    r3 = strCtrl('ALLOC, &lb, 3)\n"
      "    check(tagof(lb) == 0x6D40, 2)\n"
      "    r3 = strCtrl('PEEK, r3 + 2)\n"
      "    check(r3 == 0, 3)\n"
      "    r3 = strCtrl('ALLOC, &b, 2)\n"
      "    check(r3 == addr(b), 4)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.blocks[kGlobalB], (Bytes{0, 0}));
  EXPECT_EQ(run.globals[kGlobalB].tag, 0x6D24);
}

// Pokes the nine bytes 49 through 57 into a 12-byte block; a length of 0 gives 0 even at p + 12,
// the end of the block, where 17 bytes from p failed.
TEST(ScriptBlocks, MemCrcOfARange) {
  ScriptRun run = runScript(
      "    local int p, i\n"
      "    p = strCtrl('MALLOC, 12)\n"
      "    for (i = 0; i < 9; i += 1) {\n"
      "        r = strCtrl('POKE, p + i, 49 + i)\n"
      "    }\n"
      "    r = strCtrl('CRC32, p, 9)\n"
      "    r2 = strCtrl('CRC32, p, 0)\n"
      "    r3 = strCtrl('CRC32, p + 12, 0)\n"
      "    i = strCtrl('MFREE, p)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(uint32_t(run.intAt(kGlobalR)), 0xFC891918u);
  EXPECT_EQ(run.intAt(kGlobalR2), 0);
  EXPECT_EQ(run.intAt(kGlobalR3), 0);
}

}  // namespace
