// objGet and objSet over every property key family: absolute round trips, the relative keys,
// the colour key, and unknown keys.
#include <gtest/gtest.h>

#include <string>

#include "support/script_run.h"

namespace {

// One row of the round-trip table: the key name, whether it is read back into the real f or the
// integer r, and the literal text that is set and then compared.
struct Property {
  const char* key;
  bool real;
  const char* value;
};

// Every absolute key with a value that no other key uses.
constexpr Property kProperties[] = {
    {"X", true, "1.5"},      {"Y", true, "2.5"},       {"Z", true, "3.5"},      {"SX", true, "4.5"},
    {"SY", true, "5.5"},     {"OX", true, "6.5"},      {"OY", true, "7.5"},     {"R", true, "8.5"},
    {"RX", true, "9.5"},     {"RY", true, "10.5"},     {"OPT", false, "11"},    {"COL0", false, "12"},
    {"COL1", false, "13"},   {"COL2", false, "14"},    {"COL3", false, "15"},   {"COL4", false, "16"},
    {"LV", false, "17"},     {"DX", true, "18.5"},     {"DY", true, "19.5"},    {"DZ", true, "20.5"},
    {"DR", true, "21.5"},    {"DSX", true, "22.5"},    {"DSY", true, "23.5"},   {"DDX", true, "24.5"},
    {"DDY", true, "25.5"},   {"DDZ", true, "26.5"},    {"DDR", true, "27.5"},   {"DDSX", true, "28.5"},
    {"DDSY", true, "29.5"},  {"CELL", false, "30"},    {"CACH", false, "31"},   {"CGRP", false, "32"},
    {"PAGE", false, "33"},   {"ATTR", false, "0x12345678"},
    {"-ACT", false, "-36"},
};

// Wraps a key name as a chars literal: key("OX") gives chars"OX".
std::string key(const char* k) { return std::string("chars\"") + k + "\""; }

TEST(ObjectProperties, EveryAbsoluteKeyRoundTrips) {
  // All keys are set first, then all read back, so a key that wrote the wrong field shows.
  std::string script;
  for (const Property& p : kProperties) script += "    objSet(" + key(p.key) + ", " + p.value + ")\n";
  // The wait word: read before any call, for a call clears the caller's wait.
  script += "    objSet(chars\"REP\", 34)\n    objGet(chars\"REP\", &r3)\n    check(r3 == 34, 99)\n";
  // id numbers the checks 1 to 35 in table order, so a failing check code points at its key's row.
  int id = 1;
  for (const Property& p : kProperties) {
    // Real keys are compared through f and the rest through r. The same value text serves both as
    // the literal set and as the literal expected.
    if (p.real)
      script += "    objGet(" + key(p.key) + ", &f)\n    check(f == " + p.value + ", " + std::to_string(id) + ")\n";
    else
      script += "    objGet(" + key(p.key) + ", &r)\n    check(r == " + p.value + ", " + std::to_string(id) + ")\n";
    ++id;
  }
  // Several pairs in one call, of both kinds.
  script += "    objSet(chars\"X\", 100, chars\"CELL\", 7.9)\n"
            "    objGet(chars\"X\", &f, chars\"CELL\", &r, chars\"Y\", &f2)\n"
            "    check(f == 100.0 && r == 7 && f2 == 2.5, 100)\n";
  // The check codes are only visible through EXPECT_SCRIPT_OK, which fails the test when any check
  // in the script fails.
  ScriptRun run = runScript(script);
  EXPECT_SCRIPT_OK(run);
}

// Traced: OX=1, RX=2, RY=3, X=10. "+OX" 5 leaves OX at 1 and raises RX to 7, and "+OY" 1 raises RY
// to 4. "-RX" 5 gives RX 2, and X becomes 10 - 2.5 + 0.5 = 8. DDX, never set before, ends at 2 -
// 0.5 = 1.5, and "+DR" gives DR 3. COL sets all five COL slots; after COL3 is set to 5, COL still
// reads 0x11223344.
TEST(ObjectProperties, RelativeAndColourKeys) {
  ScriptRun run = runScript(
      "    objSet(chars\"OX\", 1.0, chars\"RX\", 2.0, chars\"RY\", 3.0, chars\"X\", 10.0)\n"
      "    objSet(chars\"+OX\", 5.0, chars\"+OY\", 1.0)\n"
      "    objGet(chars\"OX\", &f, chars\"RX\", &f2)\n"
      "    check(f == 1.0 && f2 == 7.0, 1)\n"
      "    objGet(chars\"RY\", &f)\n"
      "    check(f == 4.0, 2)\n"
      "    objSet(chars\"-RX\", 5.0, chars\"-X\", 2.5, chars\"+X\", 0.5)\n"
      "    objGet(chars\"RX\", &f, chars\"X\", &f2)\n"
      "    check(f == 2.0 && f2 == 8.0, 3)\n"
      "    objSet(chars\"DDSX\", 1.0, chars\"+DDX\", 2.0, chars\"-DDX\", 0.5, chars\"+DR\", 3.0, chars\"-SY\", 1.0)\n"
      "    objGet(chars\"DDX\", &f, chars\"DR\", &f2)\n"
      "    check(f == 1.5 && f2 == 3.0, 4)\n"
      "    objSet(chars\"COL\", 0x11223344)\n"
      "    objSet(chars\"COL3\", 5)\n"
      "    objGet(chars\"COL0\", &a[0], chars\"COL1\", &a[1], chars\"COL2\", &a[2], chars\"COL3\", &a[3], "
      "chars\"COL4\", &a[4], chars\"COL\", &r)\n"
      "    check(a[0] == 0x11223344 && a[1] == 0x11223344 && a[2] == 0x11223344, 5)\n"
      "    check(a[3] == 5 && a[4] == 0x11223344 && r == 0x11223344, 6)\n");
  EXPECT_SCRIPT_OK(run);
}

// The logged code is the key's bytes packed with the first character lowest: 'A','B','C','D' gives
// 44434241. "+OPT" and "+DSX" are refused although OPT and DSX are keys, and objGet refuses "+X".
TEST(ObjectProperties, UnknownKeysLogTheirCharactersAndCode) {
  struct Case {
    const char* statement;
    const char* line;
    const char* code;
  } cases[] = {
      {"objSet(chars\"X\", 42.0, chars\"ABCD\", 1)", "err:objset'ABCD'", "code:44434241"},
      {"objSet(chars\"X\", 42.0, chars\"+OPT\", 1)", "err:objset'+OPT'", "code:54504F2B"},
      {"objSet(chars\"X\", 42.0, chars\"+DSX\", 1)", "err:objset'+DSX'", "code:5853442B"},
      {"objGet(chars\"X\", &f, chars\"+X\", &r)", "err:objget'+X'", "code:582B"},
  };
  for (const Case& c : cases) {
    // The bad key always follows a good X pair. For objGet it comes before &r, so r staying at 7
    // shows the failing pair wrote nothing.
    ScriptRun run = runScript(std::string("    r = 7\n    ") + c.statement + "\n");
    SCOPED_TRACE(c.statement);
    EXPECT_TRUE(run.logHas(c.line)) << run.logText();
    EXPECT_TRUE(run.logHas(c.code)) << run.logText();
    EXPECT_EQ(run.intAt(kGlobalR), 7) << "nothing is written after the bad key";
  }
}

}  // namespace
