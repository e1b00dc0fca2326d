/*
 * Checks the built-in table on its own terms: entries sorted by strictly rising token, each token
 * in the function range and each minimum argument count no higher than its maximum, a fixed number
 * of entries per group with every group named, lookups by token that hit or land in gaps, and
 * lookup by name where one name occurs twice.
 */
#include "builtin_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

TEST(BuiltinTable, SortedTokensAllInTheFunctionRange) {
  for (int i = 0; i < kBuiltinCount; ++i) {
    EXPECT_TRUE(isFunctionToken(builtinTable[i].token)) << std::hex << builtinTable[i].token;
    if (i > 0) {
      // Strictly increasing, so the sort also proves no token is listed twice.
      EXPECT_LT(builtinTable[i - 1].token, builtinTable[i].token) << i;
    }
    EXPECT_LE(builtinTable[i].minArgs, builtinTable[i].maxArgs) << builtinTable[i].name;
  }
}

TEST(BuiltinTable, TwentyGroupsWithTheirTokenCounts) {
  // The counts sum to 121; since every entry is counted, the table must hold exactly that many,
  // and a new built-in changes both this map and that total.
  const std::map<uint8_t, int> expected = {
      {'#', 14}, {'$', 4}, {'%', 5}, {'*', 4},  {'.', 10}, {'A', 4}, {'B', 1}, {'C', 9}, {'E', 10}, {'G', 2},
      {'M', 1},  {'O', 13}, {'Q', 10}, {'T', 1}, {'V', 8},  {'W', 7}, {'X', 6}, {'Y', 7}, {'f', 1}, {'p', 4}};
  std::map<uint8_t, int> counted;
  for (const BuiltinInfo& b : builtinTable) ++counted[builtinGroup(b.token)];
  EXPECT_EQ(counted, expected);
  for (const auto& [group, count] : expected) EXPECT_NE(builtinGroupName(group), nullptr) << group;
  // A group letter with no entries has no name.
  EXPECT_EQ(builtinGroupName('Z'), nullptr);
}

TEST(BuiltinTable, LookupByTokenAndGaps) {
  struct Case {
    uint16_t token;
    const char* name;
    uint8_t end;
  };
  const Case cases[] = {
      {0x23F2, "clamp", BuiltinEndC},        {0x23FD, "absOf", BuiltinEndC},
      {0x24FD, "strCtrl", BuiltinEndS},      {0x25FC, "tickCount", BuiltinEndN},
      {0x2AFD, "funcRef", BuiltinEndN},      {0x2EFC, "setCaption", BuiltinEndR},
      {0x43F3, "getCellInfo", BuiltinEndC},  {0x45FE, "fadeTblOutOfRange", BuiltinEndC},
      {0x4DFF, "inputCtrl", BuiltinEndS},    {0x4FF9, "setparam", BuiltinEndR},
      {0x59FD, "waitUntilCmd", BuiltinEndC}, {0x66FF, "fileCtrl", BuiltinEndS},
      {0x70FF, "waitFrames", BuiltinEndR},
  };
  for (const Case& c : cases) {
    const BuiltinInfo* b = findBuiltin(c.token);
    ASSERT_NE(b, nullptr) << std::hex << c.token;
    EXPECT_STREQ(b->name, c.name);
    EXPECT_EQ(b->end, c.end) << c.name;
  }
  // Each gap lies inside or next to a populated group, so a hit here would mean a lookup matched a
  // neighbouring token.
  for (uint16_t gap : {0x2EFA, 0x43F2, 0x43F5, 0x4FFD, 0x56F9, 0x2300, 0x20F0, 0x70FE})
    EXPECT_EQ(findBuiltin(gap), nullptr) << std::hex << gap;
}

TEST(BuiltinTable, LookupByNameFindsTheFirstOfTwoSetparams) {
  std::set<std::string> names;
  int duplicates = 0;
  for (const BuiltinInfo& b : builtinTable) {
    if (!names.insert(b.name).second) ++duplicates;
    const BuiltinInfo* byName = findBuiltinByName(b.name);
    ASSERT_NE(byName, nullptr);
    EXPECT_STREQ(byName->name, b.name);
  }
  // Exactly one name repeats; a second duplicate or a renamed read form fails this count.
  EXPECT_EQ(duplicates, 1);  // setparam and its read form
  // Both setparam entries share the name, and 0x4FF2 sorts before 0x4FF9, so lookup by name yields
  // the earlier one.
  EXPECT_EQ(findBuiltinByName("setparam")->token, 0x4FF2);
  EXPECT_EQ(findBuiltinByName("nosuchbuiltin"), nullptr);
  EXPECT_EQ(findBuiltinByName("absof"), nullptr);  // names are case-sensitive
}
