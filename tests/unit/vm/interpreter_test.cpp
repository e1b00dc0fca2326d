// Statements: blocks, conditions, loops with break and continue, switches, calls with
// arguments and locals, recursion, jumps, tail transfer, quick calls, limits and the step hook.
#include <array>
#include <climits>
#include <tuple>

#include "support/vm_test.h"

namespace {


// Builds one assignment statement: global g, the operator, the right-hand side, then the statement
// end. For example, assign(0, OpAssign, Int(0)) is "g0 = 0".
Code assign(int16_t g, uint16_t op, const Code& rhs) { return VarI(g) + Op(op) + rhs + End(); }

class InterpreterTest : public VmTest {
 protected:
  // Installs the assembled words as module 0 with no text table, enters at entry and returns
  // runVm's result code. Tests that need texts call setModule and enter themselves, because this
  // would replace the module without them.
  int run(const Asm& a, int32_t entry = 0) {
    setModule(0, a.code());
    vm->module = -1;  // the module's code block is new: link it again
    enter(0, entry);
    return runVm(vm);
  }
  // Reads the payload as a 32-bit integer, so it is meaningful only for globals that hold
  // integers. Texts are checked through textOf instead.
  int32_t g(int i) const { return int32_t(globals[i].payload); }
};

// Loop layout used throughout: CodeWhile, a hole for the body's position, the condition, then the
// body opened with open and closed with close. The body starts with g0 at 0 and adds 1 until g0 <
// 10 fails.
TEST_F(InterpreterTest, WhileLoopCounts) {
  Asm a;
  a << assign(0, OpAssign, Int(0));
  int32_t wh = a.pos();
  a << Code{CodeWhile};
  // hole reserves one word, which patch later fills with the body's start.
  int32_t body = a.hole();
  a << VarI(0) + Op(OpLt) + Int(10) + End();
  a.patch(body, a.pos());
  // open starts the body block and returns a handle; close fills in the block's end once the body
  // is written.
  int32_t end = a.open();
  a << assign(0, OpAddAssign, Int(1)) << Code{CodeEndLoop} + End();
  a.close(end);
  a << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(0), 10);
  // Only the bottom frame of the run is left after the loop ends.
  EXPECT_EQ(vm->ipDepth, 1) << "the loop's frame is gone";
  (void)wh;
}

// Trace: i=1 sum 1, i=2 sum 3, i=3 skips the sum, i=4 to 6 bring the sum to 18, and i=7 breaks
// before adding.
TEST_F(InterpreterTest, BreakAndContinue) {
  // while (1) { i += 1; if (i == 3) continue; if (i > 6) break; sum += i; }
  Asm a;
  a << Code{CodeWhile};
  int32_t body = a.hole();
  a << Int(1) + End();
  a.patch(body, a.pos());
  int32_t end = a.open();
  a << assign(0, OpAddAssign, Int(1));
  a << Code{CodeIf} + VarI(0) + Op(OpEq) + Int(3) + End() + Code{CodeContinue, 0};
  a << Code{CodeIf} + VarI(0) + Op(OpGt) + Int(6) + End() + Code{CodeBreak, 0};
  a << VarI(1) + Op(OpAddAssign) + VarI(0) + End() << Code{CodeEndLoop} + End();
  a.close(end);
  a << assign(2, OpAssign, Int(1)) << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(0), 7);
  EXPECT_EQ(g(1), 1 + 2 + 4 + 5 + 6);
  EXPECT_EQ(g(2), 1) << "break continues after the loop";
}

// Both for loops count in global 0; the init statement follows the three holes directly.
// forLoop(5, 1) adds 0+1+2+3+4 = 10 to g1, and forLoop(0, 2) fails 0 < 0 at once, leaving g2 at 0.
TEST_F(InterpreterTest, ForLoopAndFalseConditions) {
  // for (i = 0; i < 5; i += 1) { sum += i; }  then a for and a while whose condition fails at once.
  Asm a;
  auto forLoop = [&](int16_t limit, int16_t target) {
    int32_t at = a.pos();
    a << Code{CodeFor};
    int32_t cond = a.hole(), step = a.hole(), body = a.hole();
    a << assign(0, OpAssign, Int(0));
    a.patch(cond, a.pos());
    a << VarI(0) + Op(OpLt) + Int(limit) + End();
    a.patch(step, a.pos());
    a << VarI(0) + Op(OpAddAssign) + Int(1) + End();
    a.patch(body, a.pos());
    int32_t end = a.open();
    a << VarI(target) + Op(OpAddAssign) + VarI(0) + End() << Code{CodeEndLoop} + End();
    a.close(end);
    return at;
  };
  forLoop(5, 1);
  forLoop(0, 2);
  a << Code{CodeWhile};
  int32_t body = a.hole();
  a << Int(0) + End();
  a.patch(body, a.pos());
  int32_t end = a.open();
  a << assign(3, OpAssign, Int(1)) << Code{CodeEndLoop} + End();
  a.close(end);
  a << assign(4, OpAssign, Int(1)) << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(1), 10);
  EXPECT_EQ(g(2), 0);
  EXPECT_EQ(g(3), 0) << "a false while skips its body";
  EXPECT_EQ(g(4), 1);
}

TEST_F(InterpreterTest, IfAndElse) {
  Asm a;
  // A false condition takes the else branch, so g0 becomes 2, and a true one takes the then
  // branch, so g1 becomes 1.
  a << Code{CodeIf} + Int(0) + End() << assign(0, OpAssign, Int(1)) << Code{CodeElse} << assign(0, OpAssign, Int(2));
  a << Code{CodeIf} + Int(1) + End() << assign(1, OpAssign, Int(1)) << Code{CodeElse} << assign(1, OpAssign, Int(2));
  // Then-statements that hold a built-in sharing the statement's end and an argument-less call.
  a << Code{CodeIf} + Int(0) + End() << VarI(2) + Op(OpAssign) + Op(0x2EFC) + Msg(0) + End();
  // An argument-less call to position 0; if it ran, it would start this module again.
  a << Code{CodeIf} + Int(0) + End() << Code{CodeCall, 0, 0} + End();
  a << Code{CodeIf} + Int(0) + End() << VarI(2) + Op(OpAssign) + Op(0x25FC) + Op(OpAdd) + Int(1) + End();
  a << assign(3, OpAssign, Int(5)) << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(0), 2);
  EXPECT_EQ(g(1), 1);
  EXPECT_EQ(globals[2].tag, TagNone) << "skipped statements do not run";
  // Each skipped then-statement must end exactly where the next statement begins, or g3 = 5 would
  // not run.
  EXPECT_EQ(g(3), 5) << "skipping stopped exactly at each statement's end";
}

// switch (sel) { case 3: r = 1; break; case 5: r += 10; (falls through) default: r += 100; }
class SwitchTest : public InterpreterTest, public ::testing::WithParamInterface<std::tuple<int, bool, int>> {};

// The case table follows the bodies and the table hole is patched to it. Its header is {0, count},
// then one triple per entry. Case 3 pairs with caseA and case 5 with caseB, and the default entry
// starts with 0 and holds caseC. Case 5 has no break, so it falls into caseC: 10 + 100 = 110.
TEST_P(SwitchTest, CasesDefaultAndFallThrough) {
  auto [selector, withDefault, expected] = GetParam();
  Asm a;
  a << assign(1, OpAssign, Int(0));
  a << Code{CodeSwitch};
  int32_t table = a.hole();
  a << Int(int16_t(selector)) + End();
  int32_t caseA = a.pos();
  a << assign(1, OpAssign, Int(1)) << Code{CodeBreakSwitch, 0};
  int32_t caseB = a.pos();
  a << assign(1, OpAddAssign, Int(10));
  int32_t caseC = a.pos();
  a << assign(1, OpAddAssign, Int(100)) << Code{CodeEndSwitch, 0};
  a.patch(table, a.pos());
  std::vector<std::array<uint16_t, 3>> entries = {{uint16_t(caseA), 3, 0}};
  // The default entry is placed between the two cases, so matching does not depend on the default
  // being last.
  if (withDefault) entries.push_back({0, uint16_t(caseC), 0});
  entries.push_back({uint16_t(caseB), 5, 0});
  a << Code{0, uint16_t(entries.size())};
  for (auto& e : entries) a << Code{e[0], e[1], e[2]};
  a << assign(2, OpAssign, Int(1)) << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(1), expected);
  EXPECT_EQ(g(2), 1) << "the statement after the switch runs";
  // Both the switch break and the switch end pop the switch's frame, leaving only the bottom
  // frame.
  EXPECT_EQ(vm->ipDepth, 1);
}

// Tuples are (selector, default present, expected g1). Selector 9 matches no case: with a default,
// only caseC runs (100); without one, no body runs and g1 keeps 0.
INSTANTIATE_TEST_SUITE_P(Switch, SwitchTest,
                         ::testing::Values(std::make_tuple(3, true, 1), std::make_tuple(5, true, 110),
                                           std::make_tuple(9, true, 100), std::make_tuple(9, false, 0),
                                           std::make_tuple(5, false, 110)));

// Trace: i=1 sum 1, i=2 continues, i=3 sum 4, i=4 sum 8. The continue must leave the switch's
// frame and return to the loop's condition.
TEST_F(InterpreterTest, ContinueInsideSwitchInsideWhile) {
  // while (i < 4) { i += 1; switch (i) { case 2: continue; } sum += i; }
  Asm a;
  int32_t wh = a.pos();
  a << Code{CodeWhile};
  int32_t body = a.hole();
  a << VarI(0) + Op(OpLt) + Int(4) + End();
  a.patch(body, a.pos());
  int32_t end = a.open();
  a << assign(0, OpAddAssign, Int(1));
  a << Code{CodeSwitch};
  int32_t table = a.hole();
  a << VarI(0) + End();
  int32_t caseTwo = a.pos();
  a << Code{CodeContinue, 0} << Code{CodeEndSwitch, 0};
  a.patch(table, a.pos());
  // A one-entry table: header {0, 1} and then the entry for case 2.
  a << Code{0, 1, uint16_t(caseTwo), 2, 0};
  a << VarI(1) + Op(OpAddAssign) + VarI(0) + End() << Code{CodeEndLoop} + End();
  a.close(end);
  a << Code{CodeExit};
  (void)wh;
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(1), 1 + 3 + 4);
}

TEST_F(InterpreterTest, RecursionThroughExpressionCalls) {
  // fact(n) = n <= 1 ? 1 : n * fact(n - 1), called inside expressions.
  Asm a;
  // The call target is written as 0 and patched once fact's position is known. The last word of
  // CodeCallExpr is the target.
  a << VarI(0) + Op(OpAssign) + Code{CodeCallExpr, 0, 0};
  int32_t callHole = a.pos() - 1;
  // The first End closes the argument list and the second closes the assignment.
  a << Int(10) + End() + End() << Code{CodeExit};
  int32_t fact = a.pos();
  a.patch(callHole, fact);
  // One local cell, so the argument n is read as local -1.
  a << Code{CodeFrame, 1};
  a << Code{CodeIf} + VarI(-1) + Op(OpLe) + Int(1) + End() << Code{CodeReturnValue} + Int(1) + End();
  a << Code{CodeReturnValue} + VarI(-1) + Op(OpMul) + Code{CodeCallExpr, 0, uint16_t(fact)} + VarI(-1) + Op(OpSub) +
           Int(1) + End() + End();
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(0), 3628800);
  // All ten nested frames were popped, and frameBase is back at the array's start.
  EXPECT_EQ(vm->frameDepth, 0) << "every local frame was closed";
  EXPECT_EQ(vm->frameBase, 0);
}

TEST_F(InterpreterTest, StatementCallsPassArgumentsIntoLocals) {
  // f(a, b, c, d): FN 5; stores its locals into globals; called with an int, a real, a text and a block.
  Asm a;
  a << Code{CodeCall, 0, 0};
  int32_t target = a.pos() - 1;
  // The four arguments are an integer, a real, text 0 of the module and the block held in global
  // 9.
  a << Int(4) + Comma() + Real(1.5f) + Comma() + Msg(0) + Comma() + VarM(9) + End();
  a << assign(8, OpAssign, Int(1)) << Code{CodeExit};
  a.patch(target, a.pos());
  a << Code{CodeFrame, 5};
  a << VarI(0) + Op(OpAssign) + VarI(-1) + End();
  a << VarF(1) + Op(OpAssign) + VarF(-2) + End();
  a << VarS(2) + Op(OpAssign) + VarS(-3) + End();
  // OpTagOf shows that passed texts and blocks arrive as temporary values, not as the caller's
  // variables.
  a << VarI(3) + Op(OpAssign) + Op(OpTagOf) + VarS(-3) + End();
  a << VarI(4) + Op(OpAssign) + Op(OpTagOf) + VarM(-4) + End();
  a << VarI(5) + Op(OpAssign) + Op(OpTagOf) + VarI(-5) + End();
  a << Code{CodeReturn};
  // Msg(0) names "text", the first entry of this table.
  setModule(0, a.code(), {"text"});
  uint8_t bytes[3] = {7, 8, 9};
  globals[9] = {TagVarBlock, 0x4373, newBlock(bytes, 3)};
  // The callee's fifth cell is given a stale text before the call, so g5 shows that the call
  // cleared it.
  locals[4] = {TagLocalText, 0, newText("stale", 5)};  // the callee's -5 before the call
  enter();
  EXPECT_EQ(runVm(vm), ResultExit) << allLog();
  EXPECT_EQ(g(0), 4);
  EXPECT_EQ(realOf(globals[1].payload), 1.5f);
  EXPECT_EQ(textOf(globals[2]), "text");
  EXPECT_EQ(g(3), TagTempText);
  EXPECT_EQ(g(4), TagTempBlock);
  EXPECT_EQ(g(5), TagNone) << "cells past the arguments are zeroed";
  EXPECT_EQ(g(8), 1) << "the caller resumes after its argument list";
  EXPECT_EQ(vm->frameDepth, 0);
}

// Frame of 64 cells; local -63 is the 63rd argument, whose value is k = 62. Passing a 64th
// argument fails the call and logs the count.
TEST_F(InterpreterTest, ArgumentLimits) {
  for (int count : {63, 64}) {
    SCOPED_TRACE(count);
    logLines.clear();
    Asm a;
    a << Code{CodeCall, 0, 0};
    int32_t target = a.pos() - 1;
    for (int k = 0; k < count; ++k) a << Int(int16_t(k)) + (k + 1 < count ? Comma() : End());
    a << Code{CodeExit};
    a.patch(target, a.pos());
    a << Code{CodeFrame, 64} << VarI(0) + Op(OpAssign) + VarI(-63) + End() << Code{CodeReturn};
    int rc = run(a);
    if (count == 63) {
      EXPECT_EQ(rc, ResultExit) << allLog();
      EXPECT_EQ(g(0), 62);
    } else {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(logged("引数ｵｰﾊﾞｰ(64")) << allLog();
    }
    // Undoes the failed run's frames and forces a relink, so the next iteration starts clean.
    popLocals(vm);
    vm->ipDepth = 0;
    vm->module = -1;
  }
}

TEST_F(InterpreterTest, SurplusArgumentsFailTheCall) {
  Asm a;
  a << Code{CodeCall, 0, 0};
  int32_t target = a.pos() - 1;
  a << Msg(0) + Comma() + Int(2) + End() << Code{CodeExit};
  a.patch(target, a.pos());
  a << Code{CodeFrame, 1} << Code{CodeReturn};
  setModule(0, a.code(), {"owned copy"});
  // Seeded with 42 so the test can see whether the failed call with two arguments for a one-cell
  // frame wrote into it.
  locals[0] = {TagVarInt, 0, 42};
  enter();
  EXPECT_EQ(runVm(vm), -1);
  EXPECT_TRUE(logged("引数ｵｰﾊﾞｰ(2")) << allLog();
  EXPECT_EQ(locals[0].payload, 42u) << "nothing lands below the callee's frame";
}

TEST_F(InterpreterTest, IpStackLimit) {
  // Every call nests one more frame; the bottom frame is the script run's.
  Asm a;
  // The call's target 0 is this code's own start, so each pass adds 1 to g0 and nests again until
  // the IP stack overflows. That happens after kIpStackSize - 1 passes.
  a << Code{CodeFrame, 0} << assign(0, OpAddAssign, Int(1)) << Code{CodeCall, 0, 0} + End() << Code{CodeReturn};
  EXPECT_EQ(run(a), -1);
  EXPECT_TRUE(logged("IPｽﾀｯｸｵｰﾊﾞｰ(128")) << allLog();
  EXPECT_EQ(g(0), kIpStackSize - 1);
  EXPECT_EQ(vm->ipDepth, kIpStackSize - 1);

  // A second machine's IP stack takes kIpStackSize - 1 pushes before refusing one. After the same
  // number of pops, the next pop fails and logs.
  ScriptObject* other = &table->slots[2];
  for (int i = 0; i < kIpStackSize - 1; ++i) ASSERT_EQ(pushIp(other, FrameWhile), 0) << i;
  EXPECT_EQ(pushIp(other, FrameWhile), -1);
  for (int i = 0; i < kIpStackSize - 1; ++i) ASSERT_EQ(popIp(other), 0) << i;
  EXPECT_EQ(popIp(other), -1);
  EXPECT_TRUE(logged("IPｽﾀｯｸｱﾝﾀﾞｰ"));
}

TEST_F(InterpreterTest, LocalFrameLimits) {
  struct FrameCase {
    const char* name;
    Code code;
  };
  // The second case opens two frames whose total passes the array's end, although each fits on its
  // own.
  const FrameCase cases[] = {
      {"a frame larger than the local array", Code{CodeFrame, uint16_t(kLocals + 1)} + Code{CodeExit}},
      {"frames past the array's end", Code{CodeFrame, 200} + Code{CodeFrame, 57} + Code{CodeExit}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    Asm a;
    a << c.code;
    EXPECT_EQ(run(a), -1);
    EXPECT_TRUE(logged("ﾛｰｶﾙ変数ﾌﾚｰﾑｴﾗｰ")) << allLog();
    while (vm->frameDepth > 0) popLocals(vm);
    vm->ipDepth = 0;
    vm->module = -1;
  }
  // Frame depth: 128 frames of one cell fit the table, the 129th does not.
  for (int i = 0; i < kIpStackSize; ++i) ASSERT_EQ(pushLocals(vm, 1), 0) << i;
  // Refused because the frame table is full, although the array still has room for one more cell.
  EXPECT_EQ(pushLocals(vm, 1), -1);
  while (vm->frameDepth > 0) popLocals(vm);
  EXPECT_EQ(vm->frameBase, 0);
}

TEST_F(InterpreterTest, TailTransferResumesTheCaller) {
  // main: CA f; g1 = 1. f: FN 2; TR g. g: g0 = 7; ES 0 (its own code resumes the position returned to).
  Asm a;
  a << Code{CodeCall, 0, 0};
  int32_t f = a.pos() - 1;
  a << End() << assign(1, OpAssign, Int(1)) << Code{CodeExit};
  a.patch(f, a.pos());
  // f opens two cells and transfers to g without returning itself.
  a << Code{CodeFrame, 2} << Code{CodeTransfer, 0, 0};
  int32_t gHole = a.pos() - 1;
  // The transfer's target is patched to the word right after it, so g begins there.
  a.patch(gHole, a.pos());
  a << assign(0, OpAssign, Int(7)) << Code{CodeEndSwitch, 0};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(0), 7);
  EXPECT_EQ(g(1), 1);
  EXPECT_EQ(vm->frameDepth, 0) << "the transfer closed the caller's frame";
}

TEST_F(InterpreterTest, GotoAndLabels) {
  Asm a;
  // The goto takes three words, so the assignment at position 3 is the one skipped now and
  // returned to later.
  a << Code{CodeGoto, 1, 0};  // module 1, position 0
  // The long's high half holds the position and its low half the module.
  setModule(1, Code{CodeGotoLabel} + Long(int32_t(3u << 16)) + End());  // back to module 0, position 3
  a << assign(0, OpAssign, Int(5)) << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit) << allLog();
  EXPECT_EQ(g(0), 5);
}

TEST_F(InterpreterTest, QuickCalls) {
  Asm a;
  // Calls the function registered under quick-call index 5 with one argument; it stores the
  // argument into g6.
  a << Code{quickCallWord(5)} + Int(3) + End();
  // Index 6 has no entry, so this statement fails the run and logs.
  a << Code{quickCallWord(6)} + End();
  a << Code{CodeExit};
  int32_t fn = a.pos();
  a << Code{CodeFrame, 1} << VarI(6) + Op(OpAssign) + VarI(-1) + End() << Code{CodeReturn};
  // Each entry pairs a module with a position, here module 0 and fn.
  table->quickCalls[5] = {0, uint16_t(fn)};
  EXPECT_EQ(run(a), -1);
  EXPECT_EQ(g(6), 3);
  EXPECT_TRUE(logged("未定義のQuickCall(6X")) << allLog();
}

TEST_F(InterpreterTest, StatementErrors) {
  struct ErrCase {
    const char* name;
    Code code;
    const char* log;
  };
  // Each case runs alone as module 0 and must fail with the logged message.
  const ErrCase cases[] = {
      {"break outside a loop", Code{CodeBreak, 0}, "不正なcontinue/break"},
      {"switch break outside a switch", Code{CodeBreakSwitch, 0}, "不正なbreak(switch)"},
      {"switch on a text", Code{CodeSwitch, 0} + Msg(0) + End(), "switch式が数式で無い$737E"},
      {"jump outside the module table", Code{CodeGoto, 9, 0}, "loadMF/scriptﾃｰﾌﾞﾙ範囲外(9"},
      {"jump into a module whose file is missing", Code{CodeGoto, 3, 0}, "err:load[./mod3.p]"},
      {"running off the end", assign(0, OpAssign, Int(1)), "pc範囲外(6"},
      {"a block whose end is wrong", Code{CodeIf, CodeInt, 0, CodeEnd, CodeBlockOpen, 2}, "ﾌﾞﾛｯｸ終端"},
      {"case table outside the module", Code{CodeSwitch, 4} + Int(1) + End() + Code{0, 900}, "pc範囲外"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logLines.clear();
    Asm a;
    a << c.code;
    setModule(0, a.code(), {"t"});
    // Clears what the previous failed case left, so each case enters at the start and relinks its
    // module.
    vm->ipDepth = 0;
    vm->module = -1;
    vm->code = 0;
    enter();
    EXPECT_EQ(runVm(vm), -1);
    EXPECT_TRUE(logged(c.log)) << allLog();
  }
}

TEST_F(InterpreterTest, ExpressionCallEndingTheScript) {
  // An EX inside a function called from an expression ends the script through the evaluator.
  Asm a;
  // The target is patched to a function that only runs CodeExit. The script ends inside the call,
  // so neither g0's assignment nor g1's statement completes.
  a << VarI(0) + Op(OpAssign) + Code{CodeCallExpr, 0, 0};
  int32_t fn = a.pos() - 1;
  a << End() << assign(1, OpAssign, Int(1)) << Code{CodeExit};
  a.patch(fn, a.pos());
  a << Code{CodeFrame, 0} << Code{CodeExit};
  EXPECT_EQ(run(a), ResultExit);
  EXPECT_EQ(globals[0].tag, TagNone);
  EXPECT_EQ(globals[1].tag, TagNone);
}

TEST_F(InterpreterTest, ReturnValueAndReturn) {
  Asm a;
  // f1 returns the text "hello" into g0, and f2 returns with a plain CodeReturn.
  a << VarS(0) + Op(OpAssign) + Code{CodeCallExpr, 0, 0};
  int32_t f1 = a.pos() - 1;
  a << End() << VarI(1) + Op(OpAssign) + Code{CodeCallExpr, 0, 0};
  int32_t f2 = a.pos() - 1;
  // CodeReturnValue at the bottom level ends the run. Its value, "hello" joined with 1, stays in
  // vm->value.
  a << End() << Code{CodeReturnValue} + Msg(0) + Op(OpConcat) + Int(1) + End();
  a.patch(f1, a.pos());
  a << Code{CodeFrame, 0} << Code{CodeReturnValue} + Msg(0) + End();
  a.patch(f2, a.pos());
  a << Code{CodeFrame, 0} << Code{CodeReturn};
  setModule(0, a.code(), {"hello"});
  enter();
  EXPECT_EQ(runVm(vm), ResultExit) << allLog();
  EXPECT_EQ(textOf(globals[0]), "hello");
  EXPECT_EQ(g(1), 0) << "a call that returned nothing counts as 0";
  EXPECT_EQ(vm->value.tag, TagTempText) << "RV at the bottom leaves the value in the register";
  EXPECT_EQ(textOf(vm->value), "hello1");
}

TEST_F(InterpreterTest, DebuggerHook) {
  Asm a;
  a << assign(0, OpAssign, Int(1)) << Code{CodeExit};
  // Static because the hook is a captureless lambda turned into a plain function pointer by unary
  // +, so it cannot capture steps.
  static int steps;
  steps = 0;
  // When a0 is not 1, the hook checks the passed object table address. It returns -7 on a
  // mismatch; otherwise it counts the step and returns ResultExit, which ends the run before the
  // first statement.
  auto stopper = +[](intptr_t a0, intptr_t info, intptr_t) -> intptr_t {
    if (a0 == 1) return 0;
    const auto* d = reinterpret_cast<const DebuggerInfo*>(info);
    if (d->objectTable != arenaAddr(objectTable)) return -7;
    ++steps;
    return ResultExit;
  };
  funcDebugger.store(reinterpret_cast<intptr_t>(stopper));
  EXPECT_EQ(run(a), ResultExit);
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(globals[0].tag, TagNone) << "no statement ran";

  vm->ipDepth = 0;
  // kDebuggerEnding also ends the run before the assignment, while kDebuggerSilent lets it run to
  // CodeExit.
  funcDebugger.store(kDebuggerEnding);
  EXPECT_EQ(run(a), ResultExit);
  EXPECT_EQ(globals[0].tag, TagNone);

  vm->ipDepth = 0;
  funcDebugger.store(kDebuggerSilent);
  EXPECT_EQ(run(a), ResultExit);
  EXPECT_EQ(g(0), 1);
}

TEST_F(InterpreterTest, FreedMachineEndsAtItsNextStatement) {
  Asm a;
  a << assign(0, OpAssign, Int(1)) << Code{CodeExit};
  // An id of -1 marks the machine freed; the run ends with ResultExit before its first statement.
  vm->id = -1;
  EXPECT_EQ(run(a), ResultExit);
  EXPECT_EQ(globals[0].tag, TagNone);
}

}  // namespace
