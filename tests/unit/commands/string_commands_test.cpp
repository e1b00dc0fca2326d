// Texts through assembled scripts: msgText, strLen, numFormat and the text sub-commands of
// strCtrl (byte access, substrings, replace-all, the tokenizer, the number parser), their edge
// cases and errors.
#include "support/vm_test.h"
#include "commands/data_commands.h"
#include "support/script_run.h"

namespace {

// One text expression per case: t = expr; the bytes (Shift-JIS) are compared.
struct TextCase {
  // The expression is pasted into the script twice, once assigned to t and once inside tagof, so
  // it is evaluated twice.
  const char* expr;
  // Held as std::string so the expected Shift-JIS bytes compare byte for byte, including bytes
  // above 0x7F.
  std::string want;
};

// Each case builds and runs a separate script with setup in front. The test expects the bytes in t
// and a text tag in r3.
void runTextCases(const std::vector<TextCase>& cases, const std::string& setup = "") {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.expr);
    ScriptRun run = runScript(setup + "    t = " + c.expr + "\n    r3 = tagof(" + c.expr + ")\n");
    EXPECT_SCRIPT_OK(run);
    EXPECT_EQ(run.texts[kGlobalT], c.want);
    EXPECT_EQ(run.intAt(kGlobalR3), 0x737E);  // "~s"
  }
}

// The format is two characters: a kind, then a width char minus '0'. Too many digits keep only the
// lowest ones: 123456 at width 5 gives "23456". A sign takes one position: -2147483648 at width 3
// gives "-48".
TEST(TextBuiltins, NumFormatWritesExactlyTheWidth) {
  // "X:" has width ':' - '0' = 10, so ten hex digits. N and n write two bytes per position; their
  // padding differs, as the n3 of 7 and N3 of 7 cases show. c writes bytes from the lowest up, so
  // 0x4241 gives "AB". Kind q and width char '/' give empty text.
  runTextCases({
      {"numFormat(chars\"05\", 42)", "00042"},
      {"numFormat(chars\"05\", -42)", "-0042"},
      {"numFormat(chars\"05\", 123456)", "23456"},
      {"numFormat(chars\"03\", -2147483648)", "-48"},
      {"numFormat(chars\"00\", 5)", ""},
      {"numFormat(chars\"X4\", -1)", "FFFF"},
      {"numFormat(chars\"x2\", 171)", "ab"},
      {"numFormat(chars\"X:\", 0x1F)", "000000001F"},
      {"numFormat(chars\"N3\", 7)", "\x82\x4F\x82\x4F\x82\x56"},
      {"numFormat(chars\"N3\", -7)", "\x81\x7C\x82\x4F\x82\x56"},
      {"numFormat(chars\"n3\", 7)", "\x81\x40\x81\x40\x82\x56"},
      {"numFormat(chars\"n3\", -7)", "\x81\x7C\x81\x40\x82\x56"},
      {"numFormat(chars\"n3\", 0)", "\x81\x40\x81\x40\x82\x4F"},
      {"numFormat(chars\"n4\", 105)", "\x81\x40\x82\x50\x82\x4F\x82\x54"},
      {"numFormat(chars\"c1\", 0x141)", "A"},
      {"numFormat(chars\"c1\", 0)", ""},
      {"numFormat(chars\"c4\", 0x44434241)", "ABCD"},
      {"numFormat(chars\"c4\", 0x4241)", "AB"},
      {"numFormat(chars\"c6\", 'SETMEM)", "SETMEM"},
      {"numFormat(chars\"c2\", 65)", ""},
      {"numFormat(chars\"q3\", 5)", ""},
      {"numFormat(chars\"0/\", 5)", ""},
      {"numFormat(chars\"03\", 7) # \"!\"", "007!"},
  });
}

// 0xFF4E is the packed format, with the kind 'N' in the low byte and width char 0xFF in the high
// byte. The width is 0xFF - 0x30 = 207, at two bytes each 414 bytes.
TEST(TextBuiltins, NumFormatOfTheWidestCodeStaysInItsBuffer) {
  // Width character 0xFF: 207 full-width digits.
  ScriptRun run = runScript("    t = numFormat(0xFF4E, 12)\n");
  EXPECT_SCRIPT_OK(run);
  ASSERT_EQ(run.texts[kGlobalT].size(), 414u);
  // The last four bytes are the two two-byte digits of 12, so the padding filled everything before
  // them.
  EXPECT_EQ(run.texts[kGlobalT].substr(410), "\x82\x50\x82\x51");
}

// Out-of-range message numbers 99 and -1 give empty text. strLen counts bytes: 4 for the two
// Japanese characters, 5 for the digits of 12345 and 3 for the text of 1.5.
TEST(TextBuiltins, MsgTextAndStrLen) {
  ScriptRun run = runScript(
      "    s = \"hello\"\n"
      "    t = msgText(0)\n"
      "    check(streq(msgText(1), \"三回\"), 1)\n"
      "    check(streq(msgText(99), \"\"), 2)\n"
      "    check(streq(msgText(-1), \"\"), 3)\n"
      "    check(strLen(\"abc\") == 3, 4)\n"
      "    check(strLen(12345) == 5, 5)\n"
      "    check(strLen(\"三回\") == 4, 6)\n"
      "    check(strLen(s) + 1 == 6, 7)\n"
      "    check(strLen(\"\") == 0, 8)\n"
      "    check(strLen(1.5) == 3, 9)\n"
      "    r = tagof(strLen(s))\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.texts[kGlobalT], "hello");
  // r holds the tag of strLen's result, the kind of value it returns.
  EXPECT_EQ(run.intAt(kGlobalR), 0x6923);
}

TEST(TextBuiltins, TextsLongerThanAnArgumentBuffer) {
  // A 1,999-byte text unpacked from a block: strLen counts all of it, the byte commands see
  // the first 1,023 bytes.
  ScriptRun run = runScript(
      "    local int i, p\n"
      "    p = strCtrl('MALLOC, 2004)\n"
      "    r = strCtrl('POKED, p, 2000)\n"
      "    for (i = 0; i < 1999; i += 1) {\n"
      "        r = strCtrl('POKE, p + 4 + i, 97 + i % 3)\n"
      "    }\n"
      "    r = strCtrl('GETMEM, &p, chars\"str\", &s, 1)\n"
      "    r = strCtrl('MFREE, p)\n"
      "    r = strLen(s)\n"
      "    r2 = strCtrl('GETCH, s, 1022)\n"
      "    r3 = strCtrl('GETCH, s, 1500)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), 1999);
  EXPECT_EQ(run.texts[kGlobalS].size(), 1999u);
  // The loop wrote 97 + i % 3 at offset i. Index 1022 is the last byte the byte commands see, and
  // 1022 % 3 = 2 gives 99; 1500 lies beyond them and gives -1.
  EXPECT_EQ(run.intAt(kGlobalR2), 97 + 1022 % 3);
  EXPECT_EQ(run.intAt(kGlobalR3), -1);
}

// GETCH returns 0 at index == length, -1 past it or when negative, and bytes unsigned (0x82).
// SETCH stores and returns the low byte (0x15A → 0x5A), refuses index ≥ length, and writing 0 cuts
// the text there. A local text can be edited, an int variable cannot.
TEST(StrCtrl, CharAtAndSetCharAt) {
  ScriptRun run = runScript(
      "    local text ls\n"
      "    s = \"abcdef\"\n"
      "    r = strCtrl('GETCH, s, 0)\n"
      "    check(r == 97, 1)\n"
      "    r = strCtrl('GETCH, s, 6)\n"
      "    check(r == 0, 2)\n"
      "    r = strCtrl('GETCH, s, 7)\n"
      "    check(r == -1, 3)\n"
      "    r = strCtrl('GETCH, s, -1)\n"
      "    check(r == -1, 4)\n"
      "    r = strCtrl('GETCH, \"あ\", 0)\n"
      "    check(r == 0x82, 5)\n"
      "    r = strCtrl('SETCH, &s, 1, 0x15A)\n"
      "    check(r == 0x5A, 6)\n"
      "    check(streq(s, \"aZcdef\"), 7)\n"
      "    r = strCtrl('SETCH, &s, 6, 65)\n"
      "    check(r == -1, 8)\n"
      "    r = strCtrl('SETCH, &s, -1, 65)\n"
      "    check(r == -1, 9)\n"
      "    check(streq(s, \"aZcdef\"), 10)\n"
      "    r = strCtrl('SETCH, &s, 2, 0)\n"
      "    check(r == 0, 11)\n"
      "    check(streq(s, \"aZ\"), 12)\n"
      "    ls = \"xyz\"\n"
      "    r = strCtrl('SETCH, &ls, 2, 33)\n"
      "    check(r == 33, 13)\n"
      "    t = ls\n"
      "    r = strCtrl('SETCH, &r, 0, 65)\n"
      "    check(r == -1, 14)\n");
  EXPECT_SCRIPT_OK(run);
  // ls was copied into t after its edit because only global texts are read back after the run.
  EXPECT_EQ(run.texts[kGlobalT], "xy!");
}

// GETSTR gives empty text when start is negative, start ≥ length, or start + count runs past the
// end (4 + 3 > 6). SETSTR overwrites count bytes with the first count bytes of the new text:
// "XYZW" into 3 gives XYZ. It refuses a start past the end, a negative start or count, or a text
// shorter than count, but accepts 6, 0, "".
TEST(StrCtrl, SubstrAndSetSubstr) {
  ScriptRun run = runScript(
      "    local text g\n"
      "    s = \"abcdef\"\n"
      "    g = strCtrl('GETSTR, s, 2)\n"
      "    check(streq(g, \"cdef\"), 1)\n"
      "    g = strCtrl('GETSTR, s, 2, 3)\n"
      "    check(streq(g, \"cde\"), 2)\n"
      "    g = strCtrl('GETSTR, s, 4, 3)\n"
      "    check(streq(g, \"\"), 3)\n"
      "    g = strCtrl('GETSTR, s, -1)\n"
      "    check(streq(g, \"\"), 4)\n"
      "    g = strCtrl('GETSTR, s, -1, 2)\n"
      "    check(streq(g, \"\"), 5)\n"
      "    g = strCtrl('GETSTR, s, 1, -2)\n"
      "    check(streq(g, \"\"), 6)\n"
      "    g = strCtrl('GETSTR, s, 6)\n"
      "    check(streq(g, \"\"), 7)\n"
      "    g = strCtrl('GETSTR, s, 9)\n"
      "    check(streq(g, \"\"), 8)\n"
      "    g = strCtrl('GETSTR, s, 0, 6)\n"
      "    check(streq(g, \"abcdef\"), 9)\n"
      "    r = strCtrl('SETSTR, &s, 2, 3, \"XYZW\")\n"
      "    check(r == 0, 10)\n"
      "    check(streq(s, \"abXYZf\"), 11)\n"
      "    r = strCtrl('SETSTR, &s, 4, 3, \"123\")\n"
      "    check(r == -1, 12)\n"
      "    r = strCtrl('SETSTR, &s, -1, 1, \"1\")\n"
      "    check(r == -1, 13)\n"
      "    r = strCtrl('SETSTR, &s, 0, 3, \"12\")\n"
      "    check(r == -1, 14)\n"
      "    r = strCtrl('SETSTR, &s, 0, -1, \"12\")\n"
      "    check(r == -1, 15)\n"
      "    r = strCtrl('SETSTR, &s, 6, 0, \"\")\n"
      "    check(r == 0, 16)\n"
      "    check(streq(s, \"abXYZf\"), 17)\n"
      "    r = strCtrl('SETSTR, &r, 0, 1, \"1\")\n"
      "    check(r == -1, 18)\n"
      "    t = strCtrl('GETSTR, s, 3)\n");
  EXPECT_SCRIPT_OK(run);
  // "abXYZf" from index 3 is "YZf", so this checks the SETSTR result through GETSTR.
  EXPECT_EQ(run.texts[kGlobalT], "YZf");
}

// Matches are taken left to right without overlap: "aa" in "aaaa" is replaced twice. In 'REF/EX, ?
// matches any one byte and in the replacement stands for that byte. The count is returned and the
// text goes to the fourth argument.
TEST(StrCtrl, ReplaceAllWithAndWithoutWildcards) {
  ScriptRun run = runScript(
      "    r = strCtrl('REFINE, \"aaaa\", \"aa\", \"b\", &t)\n"
      "    check(r == 2, 1)\n"
      "    check(streq(t, \"bb\"), 2)\n"
      "    r = strCtrl('REF/EX, \"abcadc\", \"a?c\", \"[?]\", &s)\n"
      "    check(r == 2, 3)\n"
      "    check(streq(s, \"[b][d]\"), 4)\n"
      "    r = strCtrl('REFINE, \"xyz\", \"q\", \"b\", &s)\n"
      "    check(r == 0, 5)\n"
      "    check(streq(s, \"xyz\"), 6)\n"
      // The trail byte of ア (0x83 0x41) is not matched as an "A".
      "    r = strCtrl('REFINE, \"アA\", \"A\", \"b\", &s)\n"
      "    check(r == 1, 7)\n");
  EXPECT_SCRIPT_OK(run);
  // The two bytes of the first character stay as they were; only the separate "A" became "b".
  EXPECT_EQ(run.texts[kGlobalS], "\x83\x41" "b");
}

// The full result would be 10,000 bytes. The test only bounds the cut length between 1,000 and
// 4,096, exclusive, alongside the -1 count.
TEST(StrCtrl, ReplaceAllResultIsBounded) {
  // 1,000 bytes with every byte replaced by ten: the result is cut inside its buffer and the
  // count is -1.
  ScriptRun run = runScript(
      "    local int i\n"
      "    for (i = 0; i < 100; i += 1) {\n"
      "        s = s # \"aaaaaaaaaa\"\n"
      "    }\n"
      "    r = strCtrl('REFINE, s, \"a\", \"0123456789\", &t)\n"
      "    r2 = strLen(t)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), -1);
  EXPECT_GT(run.intAt(kGlobalR2), 1000);
  EXPECT_LT(run.intAt(kGlobalR2), 4096);
}

// GETWRD skips leading blanks and returns the index just past the token: "abc" at 2..4 gives 5. At
// or past the end, or from a negative start, it returns -1, and at the end the token is empty.
// With ";" as fifth and sixth arguments ';' separates; with "," alone as fifth, "x,y" stays one
// token.
TEST(StrCtrl, TokensAndTheirCursor) {
  ScriptRun run = runScript(
      "    s = \"  abc def\"\n"
      "    r = strCtrl('GETWRD, s, 0, &t)\n"
      "    check(r == 5, 1)\n"
      "    check(streq(t, \"abc\"), 2)\n"
      "    r = strCtrl('GETWRD, s, 5, &t)\n"
      "    check(r == 9, 3)\n"
      "    check(streq(t, \"def\"), 4)\n"
      "    r = strCtrl('GETWRD, s, 9, &t)\n"
      "    check(r == -1, 5)\n"
      "    check(streq(t, \"\"), 6)\n"
      "    r = strCtrl('GETWRD, s, 40, &t)\n"
      "    check(r == -1, 7)\n"
      "    r = strCtrl('GETWRD, s, -3, &t)\n"
      "    check(r == -1, 8)\n"
      "    r = strCtrl('GETWRD, \"a;b\", 0, &t, \";\", \";\")\n"
      "    check(r == 1, 9)\n"
      "    check(streq(t, \"a\"), 10)\n"
      "    r = strCtrl('GETWRD, \"a;b\", 1, &t, \";\", \";\")\n"
      "    check(r == 3, 11)\n"
      "    check(streq(t, \"b\"), 12)\n"
      "    r = strCtrl('GETWRD, \"x,y\", 0, &t, \",\")\n"
      "    check(r == 3, 13)\n"
      "    check(streq(t, \"x,y\"), 14)\n"
      "    r = strCtrl('GETWRD, \"one two\", 0, &s)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), 3);
  EXPECT_EQ(run.texts[kGlobalS], "one");
}

// Parsing stops at the first character that does not fit: "12ab" gives 12, and a leading space, a
// lone sign or a bare "0x" give 0. Only lowercase 0v is taken. "4294967297" wraps modulo 2^32 to
// 1, and -2147483647 - 1 is written out because 2147483648 is no int literal.
TEST(StrCtrl, ParseInt) {
  struct Case {
    const char* text;
    int32_t want;
  };
  const Case cases[] = {
      {"0x1F", 31},  {"0X1f", 31}, {"-0x10", -16}, {"0v1.2.3", 123}, {"0vb2", 22},  {"0vI", 9},
      {"12ab", 12},  {" 5", 0},    {"", 0},        {"+7", 7},        {"-", 0},      {"abc", 0},
      {"0x", 0},     {"0V5", 0},   {"4294967297", 1}, {"-2147483648", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScriptRun run = runScript(std::string("    r = strCtrl('STRINT, \"") + c.text + "\")\n");
    EXPECT_SCRIPT_OK(run);
    EXPECT_EQ(run.intAt(kGlobalR), c.want);
  }
}

// The unknown key stops the run at that statement: r never becomes 2, the key's name is logged,
// and the arena is left as it was.
TEST(StrCtrl, UnknownKeysFailWithTheirName) {
  ScriptRun run = runScript("    r = 1\n    r2 = strCtrl('NOSUCH, 1)\n    r = 2\n");
  EXPECT_TRUE(run.assembled) << run.errors;
  EXPECT_FALSE(run.reachedEnd);
  EXPECT_EQ(run.intAt(kGlobalR), 1);
  EXPECT_TRUE(run.logHas("err:strCtrl[NOSUCH]")) << run.logText();
  EXPECT_TRUE(run.arenaUnchanged);
}

// A missing second argument cannot be assembled; it is built from code words.
class NumFormatWords : public VmTest {};

// Int(0x3530) is the packed format chars"05". The call ends right after it, so eval fails with -1,
// and out is released before the log is checked.
TEST_F(NumFormatWords, WithoutASecondArgumentFails) {
  TaggedValue out{};
  EXPECT_EQ(eval(Code{0x24FF} + Int(0x3530) + End(), &out), -1);
  releaseOperand(&out);
  ASSERT_FALSE(logLines.empty());
  EXPECT_NE(logLines.back().find("カンマ区切り無し"), std::string::npos) << logLines.back();
}

}  // namespace
