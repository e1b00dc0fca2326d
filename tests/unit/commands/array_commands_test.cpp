// arrayCtrl and tableCtrl through assembled scripts: data cells, bits, bytes, ints and floats,
// wave tables, deformation points and splines, with their edge cases and errors.
#include <gtest/gtest.h>

#include <cmath>

#include "commands/data_commands.h"
#include "support/script_run.h"
#include "render2d/work_area.h"

namespace {

// A statement, the text its log must contain (empty skips that check), and whether it must stop
// the script.
struct ErrorCase {
  const char* statement;
  const char* logged;
  bool fails;
};

// Runs setup, the statement and "r3 = 1"; checks the log, whether the run ended, the arena.
void runErrorCases(const std::string& setup, const std::vector<ErrorCase>& cases) {
  // Each case gets a fresh run, so a failure in one case leaves no cells behind for the next.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.statement);
    // r3 starts at 0, so it reads 1 only if execution got past the statement.
    ScriptRun run = runScript(setup + "    " + c.statement + "\n    r3 = 1\n");
    EXPECT_TRUE(run.assembled) << run.errors;
    if (*c.logged) {
      EXPECT_TRUE(run.logHas(c.logged)) << run.logText();
    }
    // A stopping error ends start() before done = 1, so reachedEnd must be the opposite of fails.
    EXPECT_EQ(run.reachedEnd, !c.fails) << run.logText();
    EXPECT_EQ(run.intAt(kGlobalR3), c.fails ? 0 : 1);
    EXPECT_TRUE(run.arenaUnchanged);
  }
}

// Cell 5 has 16 bytes and cell 6 has 8; ints and floats are read and written four bytes at a time,
// bits by bit number.
TEST(ArrayCtrl, IntsFloatsBytesAndBits) {
  // With several destinations GETINT reads consecutive ints from the index and returns the last,
  // e.g. index 1 gives 2, 3, 4 and r = 4. SETC keeps only the low byte, so 0x1FF reads back as
  // 255, and index 16 (one past the last byte) reads 0 without error. Bit 9 lies in byte 1 as
  // value 2; 'REV toggles bit 3 to 8 and back to 0; a fourth argument of 4 puts bit 7 in byte 4,
  // which reads 128. Releasing 500 or -1 does not stop the run.
  ScriptRun run = runScript(
      "    arrayCtrl('MAKE, 5, 16, 77)\n"
      "    arrayCtrl('SETINT, 5, 0, 1, 2, 3, 4)\n"
      "    r = arrayCtrl('GETINT, 5, 2, &a)\n"
      "    check(r == 3 && a[0] == 3, 1)\n"
      "    r = arrayCtrl('GETINT, 5, 0)\n"
      "    check(r == 77, 2)\n"
      "    r = arrayCtrl('GETINT, 5, 3)\n"
      "    check(r == 3, 3)\n"
      "    r = arrayCtrl('GETINT, 5, 1, &a, &a[1], &a[2])\n"
      "    check(r == 4 && a[0] == 2 && a[1] == 3 && a[2] == 4, 4)\n"
      "    arrayCtrl('SETC, 5, 0, 0x1FF)\n"
      "    r = arrayCtrl('GETC, 5, 0, -1)\n"
      "    check(r == 255, 5)\n"
      "    arrayCtrl('SETC, 5, 1, 9, 2)\n"
      "    r = arrayCtrl('GETC, 5, 3, -1)\n"
      "    check(r == 9, 6)\n"
      "    r = arrayCtrl('GETC, 5, 16, -1)\n"
      "    check(r == 0, 7)\n"
      "    arrayCtrl('MAKE, 6, 8)\n"
      "    arrayCtrl('SETBIT, 6, 9, 1)\n"
      "    r = arrayCtrl('GETC, 6, 1, -1)\n"
      "    check(r == 2, 8)\n"
      "    r = arrayCtrl('GETBIT, 6, 9)\n"
      "    check(r == 1, 9)\n"
      "    arrayCtrl('SETBIT, 6, 9, 0)\n"
      "    r = arrayCtrl('GETBIT, 6, 9)\n"
      "    check(r == 0, 10)\n"
      "    arrayCtrl('SETBIT, 6, 3, 'REV)\n"
      "    r = arrayCtrl('GETC, 6, 0, -1)\n"
      "    check(r == 8, 11)\n"
      "    arrayCtrl('SETBIT, 6, 3, 'REV)\n"
      "    r = arrayCtrl('GETC, 6, 0, -1)\n"
      "    check(r == 0, 12)\n"
      "    arrayCtrl('SETBIT, 6, 7, 5, 4)\n"
      "    r = arrayCtrl('GETC, 6, 4, -1)\n"
      "    check(r == 128, 13)\n"
      "    r = arrayCtrl('GETBIT, 6, 7, 4)\n"
      "    check(r == 1, 14)\n"
      "    arrayCtrl('SETBIT, 6, 7, 'RESET, 4)\n"
      "    r = arrayCtrl('GETBIT, 6, 7, 4)\n"
      "    check(r == 0, 15)\n"
      "    arrayCtrl('SETFLT, 6, 0, 1.5, -2.25)\n"
      "    f = arrayCtrl('GETFLT, 6, 0, &fa, &fa[1])\n"
      "    check(fa[0] == 1.5 && fa[1] == -2.25 && f == -2.25, 16)\n"
      "    r2 = tagof(arrayCtrl('GETFLT, 6, 0, &fa))\n"
      "    r3 = tagof(arrayCtrl('GETINT, 6, 0, &a))\n"
      "    arrayCtrl('REL, 5)\n"
      "    arrayCtrl('REL, 6)\n"
      "    arrayCtrl('REL, 500)\n"
      "    arrayCtrl('REL, -1)\n"
      "    r = arrayCtrl('GETC, 5, 0, 42)\n"
      "    check(r == 42, 17)\n");
  EXPECT_SCRIPT_OK(run);
  // The two results carry different tags, so GETFLT and GETINT do not return the same kind of
  // value.
  EXPECT_EQ(run.intAt(kGlobalR2), 0x6623);
  EXPECT_EQ(run.intAt(kGlobalR3), 0x6923);
  // After REL, GETC returns its last argument, 42, and logs the failed read instead of stopping.
  EXPECT_TRUE(run.logHas("err:GETC(0")) << run.logText();
}

// Only cell 5 exists, so cell 7 tests empty cells.
TEST(ArrayCtrl, EmptyCellsAndRanges) {
  // On an empty cell SETC and GETC log and go on, while the other accesses stop the run. Ranges
  // are reported in bytes: SETINT at index 4 touches bytes 16 to 19 of a 16-byte cell, SETINT at
  // -1 gives -4, and bit 136 falls in byte 17.
  runErrorCases("    arrayCtrl('MAKE, 5, 16)\n",
                {
                    {"arrayCtrl('SETBIT, 7, 9, 1)", "err:SETBIT(0", true},
                    {"arrayCtrl('SETBIT, 7, 300, 1, 2)", "err:SETBIT(4", true},
                    {"r = arrayCtrl('GETBIT, 7, 9)", "err:GETBIT(0", true},
                    {"arrayCtrl('SETC, 7, 1, 5, 2)", "err:SETC(3", false},
                    {"r = arrayCtrl('GETC, 7, 1, 5)", "err:GETC(1", false},
                    {"arrayCtrl('SETINT, 7, 0, 1)", "err:SETINT(7", true},
                    {"arrayCtrl('SETFLT, 7, 0, 1.0)", "err:SETFLT(7", true},
                    {"r = arrayCtrl('GETINT, 7, 0, &a)", "", true},
                    {"f = arrayCtrl('GETFLT, 7, 0, &fa)", "", true},
                    {"arrayCtrl('SETC, 192, 0, 1)", "err:SETC(0", false},
                    {"arrayCtrl('SETINT, -1, 0, 1)", "err:SETINT(-1", true},
                    {"arrayCtrl('MAKE, 192, 4)", "err:MAKE(4", true},
                    {"arrayCtrl('MAKE, 3, -1)", "err:MAKE(-1", true},
                    {"arrayCtrl('SETINT, 5, 4, 1)", "err:arrayCtrl:range(16", true},
                    {"arrayCtrl('SETINT, 5, 3, 1, 2)", "err:arrayCtrl:range(16", true},
                    {"arrayCtrl('SETINT, 5, -1, 1)", "err:arrayCtrl:range(-4", true},
                    {"r = arrayCtrl('GETINT, 5, -3)", "err:arrayCtrl:range(-16", true},
                    {"r = arrayCtrl('GETC, 5, 17, 0)", "err:arrayCtrl:range(17", true},
                    {"arrayCtrl('SETC, 5, 0, 1, -1)", "err:arrayCtrl:range(-1", true},
                    {"arrayCtrl('SETBIT, 5, 136, 1)", "err:arrayCtrl:range(17", true},
                    {"r = arrayCtrl('GETBIT, 5, -1)", "err:arrayCtrl:range(-1", true},
                    {"arrayCtrl('NOSUCH, 5)", "err:arrayCtrl:[NOSUCH]", true},
                });
}

// makeSinTable fills SinTable before the run so that the wave commands and the expected entry at
// the end use the same table.
TEST(TableCell, WaveTableEntries) {
  makeSinTable();
  // Index -1 reads 5600 here, where an array cell would report a range error. SETV and SETH values
  // both fit 4 × the first value plus 4096 × the second: 3 × 4 + 2 × 4096 = 8204 and 1 × 4 + 1 ×
  // 4096 = 4100. The row entries are indices 0 to 599, so SETH 799 lands at 600 + 799 = 1399, and
  // index 600 after row entry 599 is the first column entry.
  ScriptRun run = runScript(
      "    tableCtrl('DEFORM, 9, 'MAKE)\n"
      "    r = arrayCtrl('GETINT, 9, -1)\n"
      "    check(r == 5600, 1)\n"
      "    tableCtrl('DEFORM, 9, 'SETV, 0, 3, 2)\n"
      "    r = arrayCtrl('GETINT, 9, 0, &a)\n"
      "    check(r == 8204, 2)\n"
      "    tableCtrl('DEFORM, 9, 'SETH, 799, 1, 1)\n"
      "    r = arrayCtrl('GETINT, 9, 1399, &a)\n"
      "    check(r == 4100, 3)\n"
      // Row term: phase 256, amplitude 6400 (/ 64 = 100), frequency 0, multipliers 1.0.
      "    tableCtrl('DEFORM, 10, 'SETWAV, 256, 0, 6400, 0, 0, 0, 0, 0, 0, 0, 0, 0)\n"
      "    r = arrayCtrl('GETINT, 10, 0, &a[0])\n"
      "    r = arrayCtrl('GETINT, 10, 599, &a[1], &a[2])\n"
      "    tableCtrl('DEFORM, 10, 'ADDWAV, 256, 0, 6400, 0, 0, 0, 0, 0, 0, 0, 0, 0)\n"
      "    r = arrayCtrl('GETINT, 10, 0, &a[3])\n"
      "    tableCtrl('DEFORM, 9, 'OTHER, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)\n"
      "    tableCtrl('DEFORM, 11, 'MAKE25)\n"
      "    r = arrayCtrl('GETINT, 11, -1)\n"
      "    check(r == 80, 4)\n");
  EXPECT_SCRIPT_OK(run);
  // Amplitude 6400 / 64 = 100, so each entry is 4 × (100 × SinTable[256] / 16384); it must not be
  // 0 or the equalities below would prove nothing.
  int32_t entry = 4 * (100 * SinTable[256] / 16384);
  EXPECT_NE(entry, 0);
  EXPECT_EQ(run.intAt(kGlobalA), entry);
  EXPECT_EQ(run.intAt(kGlobalA + 1), entry);
  EXPECT_EQ(run.intAt(kGlobalA + 2), 0);  // the first column entry
  // ADDWAV adds the same term again on top of SETWAV's.
  EXPECT_EQ(run.intAt(kGlobalA + 3), 2 * entry);
}

// Points are read back as float pairs; exact equality holds because the expected values are
// computed in long double and then narrowed to float.
TEST(TableCell, DeformationPoints) {
  ScriptRun run = runScript(
      "    tableCtrl('DEFORM, 12, 'SET25, chars\"VXW\", 2.0, chars\"VXS\", 0.5, chars\"VXdS\", 1.0, chars\"VXdW\", 1.0,"
      " chars\"HXW\", 3.0, chars\"HXP\", 1.0)\n"
      "    f = arrayCtrl('GETFLT, 12, 4, &fa[0], &fa[1])\n"
      "    f = arrayCtrl('GETFLT, 12, 10, &fa[2], &fa[3])\n"
      "    f = arrayCtrl('GETFLT, 12, 12, &fa[4])\n"
      "    tableCtrl('DEFORM, 12, 'ADD25, chars\"VXW\", 1.0, chars\"VXS\", 0.5, chars\"VXdS\", 1.0, chars\"VXdW\", 1.0)\n"
      "    f = arrayCtrl('GETFLT, 12, 4, &fa[5])\n");
  EXPECT_SCRIPT_OK(run);
  float p2 = float(2.0L * std::sin(1.0L));
  EXPECT_EQ(run.realAt(kGlobalFa), p2);      // point 2 x: 2 sin(0.5 * 2)
  EXPECT_EQ(run.realAt(kGlobalFa + 1), 0.0f);
  EXPECT_EQ(run.realAt(kGlobalFa + 2), float(3.0L * std::sin(1.0L)));  // point 5 x: second set
  EXPECT_EQ(run.realAt(kGlobalFa + 4), 0.0f);  // point 6 x: its factors are 0
  // ADD25 adds its own term, 1 × sin(0.5 × 2), to the stored x of point 2.
  EXPECT_EQ(run.realAt(kGlobalFa + 5), p2 + float(1.0L * std::sin(1.0L)));
}

// Cell 5 is an array cell made by the setup and cell 7 was never made, so table commands refuse
// both.
TEST(TableCell, Errors) {
  // SETH accepts 799 in WaveTableEntries, but SETV refuses 600, just past the last row entry. The
  // QQQ statement appears twice so that two log lines of the same failing run are checked.
  runErrorCases("    arrayCtrl('MAKE, 5, 16)\n",
                {
                    {"tableCtrl('DEFORM, 5, 'SETV, 0, 1, 1)", "err:setv:cell 5", true},
                    {"tableCtrl('DEFORM, 7, 'SETH, 0, 1, 1)", "err:seth:cell 7", true},
                    {"tableCtrl('DEFORM, 5, 'ADDWAV, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)", "err:add:cell 5", true},
                    {"tableCtrl('DEFORM, 200, 'SETWAV, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)", "err:wav:cell200", true},
                    {"tableCtrl('DEFORM, 200, 'MAKE)", "err:make:cell200", true},
                    {"tableCtrl('DEFORM, 4, 'MAKE)\n    tableCtrl('DEFORM, 4, 'SETV, 600, 1, 1)", "err:tableCell:idx(600", true},
                    {"tableCtrl('DEFORM, 4, 'MAKE)\n    tableCtrl('DEFORM, 4, 'SETH, -1, 1, 1)", "err:tableCell:idx(-1", true},
                    {"tableCtrl('DEFORM, 5, 'ADD25, chars\"VXW\", 1.0)", "err:add:cell 5", true},
                    {"tableCtrl('DEFORM, 5, 'SET25, chars\"QQQ\", 1.0)", "err:deform' QQQ'", true},
                    {"tableCtrl('DEFORM, 5, 'SET25, chars\"QQQ\", 1.0)", "code:515151", true},
                    {"tableCtrl('NOSUCH, 5)", "err:tableCtrl:[NOSUCH]", true},
                });
}

// The curve parameter runs from 0 to 1000: 500 gives the midpoint (50, 100) of (0, 0) to (100,
// 200), and 0 and 1000 give the ends.
TEST(Splines, PlanarCurves) {
  // One point gives that point at any parameter; three points on y = x stay on it, strictly
  // between the ends; a count of 0 yields (0, 0) without stopping the run.
  ScriptRun run = runScript(
      "    a[0] = 0\n    a[1] = 0\n    a[2] = 100\n    a[3] = 200\n"
      "    tableCtrl('SPLINE, 20, &a, 2)\n"
      "    tableCtrl('CAL/SP, 20, 500, &r, &r2)\n"
      "    check(r == 50 && r2 == 100, 1)\n"
      "    tableCtrl('CAL/SP, 20, 0, &r, &r2)\n"
      "    check(r == 0 && r2 == 0, 2)\n"
      "    tableCtrl('CAL/SP, 20, 1000, &r, &r2)\n"
      "    check(r == 100 && r2 == 200, 3)\n"
      "    a[0] = 7\n    a[1] = 9\n"
      "    tableCtrl('SPLINE, 21, &a, 1)\n"
      "    tableCtrl('CAL/SP, 21, 700, &r, &r2)\n"
      "    check(r == 7 && r2 == 9, 4)\n"
      "    a[0] = 0\n    a[1] = 0\n    a[2] = 10\n    a[3] = 10\n    a[4] = 30\n    a[5] = 30\n"
      "    tableCtrl('SPLINE, 22, &a, 3)\n"
      "    tableCtrl('CAL/SP, 22, 250, &r, &r2)\n"
      "    check(r == r2 && r > 0 && r < 30, 5)\n"
      "    tableCtrl('CAL/SP, 22, 900, &r, &r2)\n"
      "    check(r == r2 && r > 0 && r < 30, 6)\n"
      "    a[2] = 0\n    a[3] = 0\n    a[4] = 0\n    a[5] = 0\n"
      "    tableCtrl('SPLINE, 23, &a, 3)\n"
      "    tableCtrl('CAL/SP, 23, 400, &r, &r2)\n"
      "    check(r == 0 && r2 == 0, 7)\n"
      "    tableCtrl('SPLINE, 24, &a, 0)\n"
      "    tableCtrl('CAL/SP, 24, 400, &r, &r2)\n"
      "    check(r == 0 && r2 == 0, 8)\n");
  EXPECT_SCRIPT_OK(run);
}

// Each point stores the knot and value of every channel in turn, so three points of two channels
// fill a[0] to a[11].
TEST(Splines, ValueChannels) {
  // Channel 0's values equal its knots, so 5 gives 5, and outside the knots -10 extends the
  // straight line; channel 1 stays at 100. With two points 0 → 0 and 100 → 40, parameter 25 gives
  // 40 × 25 / 100 = 10. A single point gives its value everywhere.
  ScriptRun run = runScript(
      // Three points of two channels: knot and value of channel 0, then of channel 1.
      "    a[0] = 0\n    a[1] = 0\n    a[2] = 0\n    a[3] = 100\n"
      "    a[4] = 10\n    a[5] = 10\n    a[6] = 10\n    a[7] = 100\n"
      "    a[8] = 20\n    a[9] = 20\n    a[10] = 20\n    a[11] = 100\n"
      "    tableCtrl('SPLINX, 30, &a, 3, 2)\n"
      "    tableCtrl('CAL/SX, 30, 5, &r, &r2)\n"
      "    check(r == 5 && r2 == 100, 1)\n"
      "    tableCtrl('CAL/SX, 30, -10, &r)\n"
      "    check(r == -10, 2)\n"
      "    tableCtrl('CAL/SX, 30, 15, &r)\n"
      "    check(r == 15, 3)\n"
      // Two points get a middle point: knots 0, 50, 100; values 0, 20, 40.
      "    a[0] = 0\n    a[1] = 0\n    a[2] = 100\n    a[3] = 40\n"
      "    tableCtrl('SPLINX, 31, &a, 2, 1)\n"
      "    tableCtrl('CAL/SX, 31, 25, &r)\n"
      "    check(r == 10, 4)\n"
      "    tableCtrl('SPLINX, 32, &a, 1, 1)\n"
      "    tableCtrl('CAL/SX, 32, 25, &r)\n"
      "    check(r == 0, 5)\n"
      "    tableCtrl('SPLINX, 33, &a, 1, 9)\n"
      "    tableCtrl('SPLINX, 34, &a, 2, 0)\n"
      "    tableCtrl('SPLINX, 35, &a, 1)\n");
  EXPECT_SCRIPT_OK(run);
  // Channel counts 9 and 0 are logged as errors but do not stop the script, as the
  // EXPECT_SCRIPT_OK above shows.
  EXPECT_TRUE(run.logHas("err:maketableX:count(9")) << run.logText();
  EXPECT_TRUE(run.logHas("err:maketableX:count(0")) << run.logText();
}

TEST(Splines, Errors) {
  // Counts above 16 points and negative counts stop the run, and so does cell 192; CAL/SP and
  // CAL/SX refuse array cell 5, cell 6 (never made) and cell 300.
  runErrorCases("    arrayCtrl('MAKE, 5, 16)\n",
                {
                    {"tableCtrl('SPLINE, 20, &a, 17)", "err:spline:count(17", true},
                    {"tableCtrl('SPLINE, 20, &a, -1)", "err:spline:count(-1", true},
                    {"tableCtrl('SPLINX, 20, &a, 20)", "err:spline:count(20", true},
                    {"tableCtrl('SPLINE, 192, &a, 2)", "err:spline:count(2", true},
                    {"tableCtrl('CAL/SP, 5, 10, &r, &r2)", "err:spline:cell(5", true},
                    {"tableCtrl('CAL/SX, 6, 10, &r)", "err:spline:cell(6", true},
                    {"tableCtrl('CAL/SX, 300, 10, &r)", "err:spline:cell(300", true},
                    // The count word of a spline cell poked out of range is refused.
                    {"tableCtrl('SPLINE, 20, &a, 1)\n    arrayCtrl('SETINT, 20, 0, 40)\n"
                     "    tableCtrl('CAL/SP, 20, 10, &r, &r2)",
                     "err:spline:count(40", true},
                    // A points array that runs past the globals.
                    {"tableCtrl('SPLINE, 20, &a[10], 16)", "", true},
                });
}

// Exercises the spline solver directly, without a script.
TEST(Splines, NaturalSplineThroughKnownPoints) {
  // y = x^2 sampled at 0..4: the natural spline passes through every sample.
  double k[5] = {0, 1, 2, 3, 4}, v[5] = {0, 1, 4, 9, 16}, m[5], h[5], s[5];
  solveNaturalSpline(k, v, m, h, s, 5);
  // A natural spline keeps zero curvature at both ends.
  EXPECT_EQ(m[0], 0.0);
  EXPECT_EQ(m[4], 0.0);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(evalSpline(k[i], k, v, m, 5), v[i], 1e-12) << i;
  // A straight line has no curvature.
  double lv[5] = {1, 3, 5, 7, 9};
  solveNaturalSpline(k, lv, m, h, s, 5);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(m[i], 0.0, 1e-12);
  EXPECT_NEAR(evalSpline(2.5, k, lv, m, 5), 6.0, 1e-12);
  EXPECT_NEAR(evalSpline(-1.0, k, lv, m, 5), -1.0, 1e-12);
}

}  // namespace
