// Value, maths, time, random, quick-call and function-reference built-ins, through assembled
// scripts: results with their tags, the edge cases of each function and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "include/key.h"
#include "commands/data_commands.h"
#include "support/script_run.h"
#include "platform/clock.h"
#include "script_object.h"
#include "ground/random.h"

namespace {

// The tags tagof reports for integer and real results; runValueCases checks r2 against one of them
// and uses kTagFloat to choose the global the value is read from.
constexpr uint16_t kTagInt = 0x6923, kTagFloat = 0x6623;

// One expression per case: r = its value, r2 = its tag (tagof), checked against the want.
struct ValueCase {
  // Pasted into the script twice: once as the value and once inside tagof, so it is evaluated
  // twice in each run.
  const char* expr;
  uint16_t tag;
  // Each case fills only the field that matches its tag and leaves the other at 0.
  int32_t intValue;  // for "#i"
  float realValue;   // for "#f"
};

// Runs each case as its own script. For absOf(-3) the text is "    r = absOf(-3)\n    r2 =
// tagof(absOf(-3))\n".
void runValueCases(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.expr);
    std::string expr = c.expr;
    // A float result goes to global f and is read with realAt; any other tag goes to r and is read
    // with intAt.
    std::string target = c.tag == kTagFloat ? "f" : "r";
    ScriptRun run = runScript("    " + target + " = " + expr + "\n    r2 = tagof(" + expr + ")\n");
    EXPECT_SCRIPT_OK(run);
    EXPECT_EQ(run.intAt(kGlobalR2), c.tag);
    if (c.tag == kTagFloat) {
      // NaN never equals itself, so a NaN want is checked with isnan.
      if (std::isnan(c.realValue)) {
        EXPECT_TRUE(std::isnan(run.realAt(kGlobalF)));
      } else {
        // Exact float equality: the want must be the very float the built-in produces, such as
        // float(std::sin(1.5L)).
        EXPECT_EQ(run.realAt(kGlobalF), c.realValue);
      }
    } else {
      EXPECT_EQ(run.intAt(kGlobalR), c.intValue);
    }
  }
}

// Each component is clamped to 0..255 before packing: 300 becomes 0xFF, -5 becomes 0 and 128 stays
// 0x80, giving 0xFF0080. Alpha 128 fills the top byte, so 0x80FF0000 reads as -2130771968 in
// int32. 2.9 truncates to 2.
TEST(ValueBuiltins, ColourPackingClampsEachByte) {
  runValueCases({
      {"packRgb(300, -5, 128)", kTagInt, 0xFF0080, 0},
      {"packRgb(1, 2, 3)", kTagInt, 0x010203, 0},
      {"packArgb(128, 255, 0, 0)", kTagInt, -2130771968, 0},
      {"packArgb(-1, 256, 7, 9)", kTagInt, 0x00FF0709, 0},
      {"packRgb(2.9, 0, 0)", kTagInt, 0x020000, 0},
  });
}

// absOf(INT_MIN) gives back INT_MIN unchanged. signOf always yields an int tag, even for a real
// argument, and -0.0 gives 0.
TEST(ValueBuiltins, AbsoluteValueAndSignFollowTheArgumentsType) {
  runValueCases({
      {"absOf(-3)", kTagInt, 3, 0},
      {"absOf(-2147483648)", kTagInt, -2147483647 - 1, 0},
      {"absOf(-2.5)", kTagFloat, 0, 2.5f},
      {"absOf(1.5)", kTagFloat, 0, 1.5f},
      {"absOf(-3) + 1", kTagInt, 4, 0},
      {"signOf(-7)", kTagInt, -1, 0},
      {"signOf(0)", kTagInt, 0, 0},
      {"signOf(9)", kTagInt, 1, 0},
      {"signOf(-0.0)", kTagInt, 0, 0},
      {"signOf(-0.5)", kTagInt, -1, 0},
      {"signOf(0.25)", kTagInt, 1, 0},
  });
}

// minOf(1.5, 3) ends with an int, so only 3 is compared and 3 is the result. maxOf(1, -2.5)
// compares only -2.5. The last case shows that the result can still be used in integer arithmetic.
TEST(ValueBuiltins, MinimumAndMaximumTakeTheTypeOfTheLastArgument) {
  runValueCases({
      // The result follows the last argument's type; the other type's values take no part.
      {"minOf(3, 1.5)", kTagFloat, 0, 1.5f},
      {"minOf(1.5, 3)", kTagInt, 3, 0},
      {"minOf(2.5, 7)", kTagInt, 7, 0},
      {"minOf(7, 2.5)", kTagFloat, 0, 2.5f},
      {"minOf(4, 9, -2, 5)", kTagInt, -2, 0},
      {"maxOf(-3.0, -2.0)", kTagFloat, 0, -2.0f},
      {"maxOf(-1.5)", kTagFloat, 0, -1.5f},
      {"maxOf(1, -2.5)", kTagFloat, 0, -2.5f},
      {"maxOf(4, 9, -2, 5)", kTagInt, 9, 0},
      {"minOf(9, 4) - 1", kTagInt, 3, 0},
  });
}

// The upper bound is applied last, so clamp(5, 10, 1) goes to 1. An int first argument truncates
// real bounds: clamp(7, 0.5, 3.9) uses 3 and gives 3.
TEST(ValueBuiltins, ClampTakesItsPathFromTheFirstArgument) {
  runValueCases({
      {"clamp(5, 10, 1)", kTagInt, 1, 0},
      {"clamp(2.5, 0, 1)", kTagFloat, 0, 1.0f},
      {"clamp(2, 0.5, 3.9)", kTagInt, 2, 0},
      {"clamp(7, 0.5, 3.9)", kTagInt, 3, 0},
      {"clamp(-4, 0, 10)", kTagInt, 0, 0},
      {"clamp(0.5, 0, 1)", kTagFloat, 0, 0.5f},
  });
}

// Indices wrap at 256: 320 reads entry 64, and -1 reads entry 255, which is 0. Entry 128 lies just
// past the half period of 255, so it is -3. A real index truncates, so 64.9 reads 64.
TEST(ValueBuiltins, TableSineAndCosine) {
  runValueCases({
      {"tableSin(0)", kTagInt, 0, 0},
      {"tableSin(1)", kTagInt, 6, 0},
      {"tableSin(32)", kTagInt, 182, 0},
      {"tableSin(64)", kTagInt, 256, 0},
      {"tableSin(320)", kTagInt, 256, 0},
      {"tableSin(-1)", kTagInt, 0, 0},
      {"tableSin(128)", kTagInt, -3, 0},
      {"tableSin(224)", kTagInt, -177, 0},
      {"tableSin(190)", kTagInt, -256, 0},
      {"tableCos(0)", kTagInt, 256, 0},
      {"tableCos(192)", kTagInt, 0, 0},
      {"tableSin(64.9)", kTagInt, 256, 0},
  });
}

// Entry k is 257·sin(2πk/255) truncated toward zero. The period is 255, so k = 64 gives 256.99,
// which truncates to 256.
TEST(ValueBuiltins, SineTableMatchesItsFormula) {
  for (int k = 0; k < 256; ++k) {
    long double v = 257.0L * std::sin(2.0L * 3.14159265358979323846L * k / 255.0L);
    EXPECT_EQ(sinTable256[k], int16_t(std::trunc(v))) << k;
  }
}

// realSqrt(-1) gives NaN. realAtan2 takes y first: (1, 0) gives π/2 as a float. realDist(1, 2, 4,
// 6) is sqrt(3² + 4²) = 5.
TEST(ValueBuiltins, RealFunctions) {
  runValueCases({
      {"realSqrt(16)", kTagFloat, 0, 4.0f},
      {"realSqrt(2.0)", kTagFloat, 0, float(std::sqrt(2.0L))},
      {"realSqrt(-1)", kTagFloat, 0, NAN},
      {"realSin(0)", kTagFloat, 0, 0.0f},
      {"realCos(0)", kTagFloat, 0, 1.0f},
      {"realSin(1.5)", kTagFloat, 0, float(std::sin(1.5L))},
      {"realCos(2)", kTagFloat, 0, float(std::cos(2.0L))},
      {"realAtan2(0, 0)", kTagFloat, 0, 0.0f},
      {"realAtan2(-0.0, -0.0)", kTagFloat, 0, 0.0f},
      {"realAtan2(1, 0)", kTagFloat, 0, 1.5707964f},
      {"realAtan2(0, -1)", kTagFloat, 0, float(std::atan2(0.0L, -1.0L))},
      {"realDist(1, 2, 4, 6)", kTagFloat, 0, 5.0f},
      {"realDist(0, 0, 0, 0)", kTagFloat, 0, 0.0f},
  });
  // -0.0 as the angle of the origin is +0.0.
  ScriptRun run = runScript("    f = realAtan2(-0.0, -0.0)\n");
  // A separate run is needed because EXPECT_EQ counts -0.0 and +0.0 as equal.
  EXPECT_SCRIPT_OK(run);
  // Only signbit can tell the origin's angle apart from -0.0.
  EXPECT_FALSE(std::signbit(run.realAt(kGlobalF)));
}

// The script reads tickCount before the host calls clockTicks, so r is no later than now. r2 comes
// from a later read plus 5.
TEST(ValueBuiltins, TickCountReadsThePlatformClock) {
  ScriptRun run = runScript("    r = tickCount\n    r2 = tickCount + 5\n    r3 = tagof(tickCount)\n");
  EXPECT_SCRIPT_OK(run);
  uint32_t now = clockTicks();
  EXPECT_LE(uint32_t(run.intAt(kGlobalR)), now);
  EXPECT_GE(run.intAt(kGlobalR2) - 5, run.intAt(kGlobalR));
  EXPECT_EQ(run.intAt(kGlobalR3), kTagInt);
}

// three(7, 8, 9) returns 3*10 + 9 - 9 = 30 and none() returns 0 + 100. At the top level, outside
// any function, argCount is 0.
TEST(ValueBuiltins, ArgCountIsTheRunningFunctionsArgumentCount) {
  ScriptRun run = runScript(
      "    r = three(7, 8, 9)\n"
      "    r2 = none()\n"
      "    r3 = argCount\n",
      "func three(int x, int y, int z) {\n"
      "    return argCount * 10 + z - 9\n"
      "}\n"
      "func none() {\n"
      "    return argCount + 100\n"
      "}\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), 30);
  EXPECT_EQ(run.intAt(kGlobalR2), 100);
  EXPECT_EQ(run.intAt(kGlobalR3), 0);
}

// Reseeding with 1234 replays the same eight values. The explicit generator 0 matches the
// one-argument form.
TEST(RandomBuiltins, SeededSequencesRepeatAndStayInRange) {
  ScriptRun run = runScript(
      "    local int i\n"
      "    seedRandom(1234)\n"
      "    for (i = 0; i < 8; i += 1) {\n"
      "        a[i] = randomInt(6)\n"
      "        check(a[i] >= 0 && a[i] < 6, 1)\n"
      "    }\n"
      "    seedRandom(1234, 0)\n"
      "    for (i = 0; i < 8; i += 1) {\n"
      "        check(randomInt(6) == a[i], 2)\n"
      "    }\n"
      "    r = tagof(randomInt(3))\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR), kTagInt);
  // Seeding generator 0 on the host side reproduces the script's sequence, which shows that
  // randomInt(n) is the raw output modulo n.
  seedGenerator(0, 1234);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(run.intAt(kGlobalA + i), int32_t(nextRandom(0) % 6u)) << i;
}

TEST(RandomBuiltins, ResultsFollowTheGenerators) {
  ScriptRun run = runScript(
      "    seedRandom(4242, 3)\n"
      "    r = randomInt(1000, 3)\n"
      "    r2 = randomInt(-2, 3)\n"
      "    r3 = tagof(seedRandom(7, 6))\n");
  EXPECT_SCRIPT_OK(run);
  // The host replays generator 3 from the same seed, in the same order as the script's two draws.
  seedGenerator(3, 4242);
  EXPECT_EQ(run.intAt(kGlobalR), int32_t(nextRandom(3) % 1000u));
  // A negative n divides by a number above 2^31.
  EXPECT_EQ(run.intAt(kGlobalR2), int32_t(nextRandom(3) % 0xFFFFFFFEu));
  // lastRandom holds 7 because seedRandom(7, 6) ran last, after both draws.
  EXPECT_EQ(lastRandom, 7);  // the last seed given
  EXPECT_EQ(run.intAt(kGlobalR3), 0);  // seedRandom leaves the empty tag
}

// After a draw, lastRandom equals the value randomInt returned.
TEST(RandomBuiltins, LastRandomHoldsTheLastResult) {
  ScriptRun run = runScript("    seedRandom(11)\n    r = randomInt(6)\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(lastRandom, run.intAt(kGlobalR));
  EXPECT_GE(run.intAt(kGlobalR), 0);
  EXPECT_LT(run.intAt(kGlobalR), 6);
}

// Each failing call logs and yields 0, so r ends as 0 + 1. The script keeps running after the
// error.
TEST(RandomBuiltins, ZeroRangeAndBadGeneratorsLogAndGiveZero) {
  struct Case {
    const char* statements;
    const char* logged;
  };
  const Case cases[] = {
      {"    r = randomInt(0) + 1\n", "err:randomInt(0"},
      {"    r = randomInt(5, 8) + 1\n", "err:random:gen(8"},
      {"    r = randomInt(5, -1) + 1\n", "err:random:gen(-1"},
      {"    seedRandom(5, 9)\n    r = 1\n", "err:random:gen(9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    // lastRandom is preset to 77 so the last check can show that a failing call leaves it alone.
    lastRandom = 77;
    ScriptRun run = runScript(c.statements);
    EXPECT_SCRIPT_OK(run);
    EXPECT_EQ(run.intAt(kGlobalR), 1);
    EXPECT_TRUE(run.logHas(c.logged)) << run.logText();
    EXPECT_EQ(lastRandom, 77);
  }
}

// The first argument chooses the slot: a number, or a key. The literal @name form returns that
// first argument, as with 255 for a[3]. Handler is bound three times (WCLOSE, MOVIE, 255) and
// other twice (5, WSIZE). Running quick 0, 1, 2, 5 and 255 must therefore call handler 3 times and
// other 2 times, so the three keys bind slots among 0, 1 and 2.
TEST(QuickCallBuiltins, BindSlotsByNumberKeyOrReference) {
  ScriptRun run = runScript(
      "    r = qcall('WCLOSE, @handler)\n"
      "    r2 = qcall(5, funcRef(@other))\n"
      "    r3 = qcall('WSIZE, @other)\n"
      "    a[0] = qcall('MOVIE, funcRef(@handler))\n"
      "    a[1] = funcRef(@other)\n"
      "    a[2] = funcRef(@handler) + 1\n"
      "    a[3] = qcall(255, @handler)\n"
      "    quick 0\n"
      "    quick 1\n"
      "    quick 2\n"
      "    quick 5\n"
      "    quick 255\n"
      "    check(a[4] == 3, 1)\n"
      "    check(a[5] == 2, 2)\n",
      "func handler() {\n"
      "    a[4] += 1\n"
      "}\n"
      "func other() {\n"
      "    a[5] += 1\n"
      "}\n");
  EXPECT_SCRIPT_OK(run);
  // a[2] stored funcRef + 1, so 1 is taken off to get the reference back.
  int32_t otherRef = run.intAt(kGlobalA + 1);
  int32_t handlerRef = run.intAt(kGlobalA + 2) - 1;
  // The low 16 bits hold the module and the high 16 bits grow with the function's place, so other,
  // defined after handler, is higher.
  EXPECT_EQ(otherRef & 0xFFFF, 0);  // module 0
  EXPECT_GT(otherRef >> 16, handlerRef >> 16);
  // The literal form gives the key, the expression form the reference.
  EXPECT_EQ(uint32_t(run.intAt(kGlobalR)), key("WCLOSE"));
  EXPECT_EQ(run.intAt(kGlobalR2), otherRef);
  EXPECT_EQ(run.intAt(kGlobalR3), int32_t(key("WSIZE")));
  EXPECT_EQ(run.intAt(kGlobalA), handlerRef);
  EXPECT_EQ(run.intAt(kGlobalA + 3), 255);
}

// A reference to module second has 1 in its low half. Its first function gives 0 in the high half.
TEST(QuickCallBuiltins, FuncRefOfAnotherModule) {
  ScriptRun run = runScript("    r = funcRef(@second.fn)\n", "module second\nfunc fn() {\n    return 1\n}\n");
  EXPECT_SCRIPT_OK(run);
  EXPECT_EQ(run.intAt(kGlobalR) & 0xFFFF, 1);
  EXPECT_EQ(run.intAt(kGlobalR) >> 16, 0);
}

// Slots 256 and -1 fall outside the table. The run stops at that statement, so r keeps 1.
TEST(QuickCallBuiltins, SlotsOutsideTheTableFail) {
  struct Case {
    const char* statements;
    const char* logged;
  };
  const Case cases[] = {
      {"    r = 1\n    r2 = qcall(256, @fn)\n    r = 2\n", "err:qcall(256"},
      {"    r = 1\n    r2 = qcall(-1, funcRef(@fn))\n    r = 2\n", "err:qcall(-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statements);
    ScriptRun run = runScript(c.statements, "func fn() {\n    return 1\n}\n");
    // Assembly succeeds; the failure happens only at run time.
    EXPECT_TRUE(run.assembled) << run.errors;
    EXPECT_FALSE(run.reachedEnd);
    EXPECT_EQ(run.intAt(kGlobalR), 1);  // the statement after the failing one never ran
    EXPECT_TRUE(run.logHas(c.logged)) << run.logText();
    EXPECT_TRUE(run.arenaUnchanged);
  }
}

}  // namespace

// Function literals the assembler never writes wrongly, as raw code words.
#include "support/vm_test.h"
#include "vm/dispatch.h"

namespace {

// VmTest provides eval over raw code words and collects logLines.
class FuncLiteralErrors : public VmTest {};

// An integer follows 0x2AFD where a function literal is expected. eval returns -1 and logs the
// message checked below.
TEST_F(FuncLiteralErrors, FuncRefWithoutALiteralFails) {
  TaggedValue out{};
  EXPECT_EQ(eval(Code{0x2AFD} + Int(5) + End(), &out), -1);
  releaseOperand(&out);
  ASSERT_FALSE(logLines.empty());
  EXPECT_NE(logLines.back().find("err:関数指定無し"), std::string::npos) << logLines.back();
}

// The literal words 3 and 0x120 give the payload 0x01200004. The trailing + 1 is not applied,
// since applying it would give 0x01200005.
TEST_F(FuncLiteralErrors, FuncRefReadsOnlyItsLiteral) {
  TaggedValue out{};
  ASSERT_EQ(eval(Code{0x2AFD, CodeCallExpr, 3, 0x120} + Op(OpAdd) + Int(1) + End(), &out), 0);
  EXPECT_EQ(out.tag, TagConstInt);
  EXPECT_EQ(out.payload, 0x01200004u);
}

TEST_F(FuncLiteralErrors, QcallLiteralMustEndTheList) {
  TaggedValue out{};
  // Slot 7 is zeroed first so the later pc check can show that the failed call wrote nothing.
  table->quickCalls[7] = {0, 0};
  // Here the literal is followed by a further comma and Int(1), so it does not end the list, and
  // eval fails with -1.
  EXPECT_EQ(eval(Code{0x2AFC} + Int(7) + Comma() + Code{CodeCallExpr, 0, 0x10} + Comma() + Int(1) + End(), &out), -1);
  releaseOperand(&out);
  ASSERT_FALSE(logLines.empty());
  EXPECT_NE(logLines.back().find("err:関数指定誤り"), std::string::npos) << logLines.back();
  EXPECT_EQ(table->quickCalls[7].pc, 0);  // the table is unchanged
  // The literal form binds the slot and gives the slot number.
  ASSERT_EQ(eval(Code{0x2AFC} + Int(7) + Comma() + Code{CodeCallExpr, 2, 0x10} + End(), &out), 0);
  EXPECT_EQ(out.tag, TagConstInt);
  EXPECT_EQ(out.payload, 7u);
  EXPECT_EQ(table->quickCalls[7].module, 2);
  EXPECT_EQ(table->quickCalls[7].pc, 0x10);
}

}  // namespace
