/*
 * Runs compiled pcode for a ScriptObject one statement at a time; runVm loops over stepVm until
 * the machine's module becomes -1 or a result ends the run. While blockFlag is set, the codes that
 * end a loop round, a switch or a function come back from stepVm as results, and blockCtrl
 * resolves them against the IP stack. Calls, loops and switches push frames of module, pc, kind,
 * blockFlag and argc onto that stack. Calls also pass their arguments into the callee's local
 * frame, which its leading frame code opens. The skip helpers move pc past code without running
 * it, using each opcode's fixed word count.
 */
#include "vm/pcode_dump.h"
#include "vm/interpreter.h"

#include <atomic>
#include <cstring>

#include "platform/arena.h"
#include "project.h"
#include "ground/log.h"
#include "shell_exports.h"
#include "vm/code.h"
#include "vm/evaluator.h"
#include "vm/script_engine.h"
#include "vm/sys_command.h"
#include "vm/values.h"

namespace {

constexpr const char* kErrIpOver = "IP\xBD\xC0\xAF\xB8\xB5\xB0\xCA\xDE\xB0(%d"; // "IPｽﾀｯｸｵｰﾊﾞｰ(%d"
constexpr const char* kErrIpUnder = "IP\xBD\xC0\xAF\xB8\xB1\xDD\xC0\xDE\xB0"; // "IPｽﾀｯｸｱﾝﾀﾞｰ"
constexpr const char* kErrQuickUndefined = "\x96\xA2\x92\xE8\x8B`\x82\xCCQuickCall(%dX"; // "未定義のQuickCall(%dX"
constexpr const char* kErrModuleName = "\xD3\xBC\xDE\xAD\xB0\xD9\x96\xBC\x8E\xE6\x93\xBE\xB4\xD7\xB0"; // "ﾓｼﾞｭｰﾙ名取得ｴﾗｰ"
constexpr const char* kErrArgExpr = "\x88\xF8\x90\x94\x8E\xAE\xB4\xD7\xB0(%d"; // "引数式ｴﾗｰ(%d"
constexpr const char* kErrArgOver = "\x88\xF8\x90\x94\xB5\xB0\xCA\xDE\xB0(%d"; // "引数ｵｰﾊﾞｰ(%d"
constexpr const char* kErrLoopCtrl = "\x95s\x90\xB3\x82\xC8""continue/break"; // "不正なcontinue/break"
constexpr const char* kErrSwitchBreak = "\x95s\x90\xB3\x82\xC8""break(switch)"; // "不正なbreak(switch)"
constexpr const char* kErrWhileBlock = "\x95s\x90\xB3\x82\xC8""blockType/while$%X"; // "不正なblockType/while$%X"
constexpr const char* kErrForBlock = "\x95s\x90\xB3\x82\xC8""blockType/for$%X"; // "不正なblockType/for$%X"
constexpr const char* kErrSwitchBlock = "\x95s\x90\xB3\x82\xC8""blockType/switch$%X"; // "不正なblockType/switch$%X"
constexpr const char* kErrSwitchExpr = "switch\x8E\xAE\x82\xAA\x90\x94\x8E\xAE\x82\xC5\x96\xB3\x82\xA2$%X"; // "switch式が数式で無い$%X"
constexpr const char* kErrUnlockModule = "unlock,moduleNo(%d";
// Checks of what a module supplies.
constexpr const char* kErrFrame = "\xDB\xB0\xB6\xD9\x95\xCF\x90\x94\xCC\xDA\xB0\xD1\xB4\xD7\xB0(%d"; // "ﾛｰｶﾙ変数ﾌﾚｰﾑｴﾗｰ(%d"
constexpr const char* kErrBlockEnd = "\x93\xE0\x95\x94\xB4\xD7\xB0:\xCC\xDE\xDB\xAF\xB8\x8FI\x92[(%d"; // "内部ｴﾗｰ:ﾌﾞﾛｯｸ終端(%d"
constexpr const char* kErrBlockType = "\x95s\x90\xB3\x82\xC8""blockType$%X"; // "不正なblockType$%X"
constexpr const char* kErrCaseTable = "\x93\xE0\x95\x94\xB4\xD7\xB0:switch\x95\\(%d"; // "内部ｴﾗｰ:switch表(%d"
constexpr const char* kErrSkipNesting = "\x93\xE0\x95\x94\xB4\xD7\xB0:skipStatement\xC8\xBD\xC4(%d"; // "内部ｴﾗｰ:skipStatementﾈｽﾄ(%d"
constexpr const char* kErrLoopBody = "\x93\xE0\x95\x94\xB4\xD7\xB0:\xD9\xB0\xCC\xDF\x96{\x91\xCC(%d"; // "内部ｴﾗｰ:ﾙｰﾌﾟ本体(%d"

constexpr int32_t kMaxIpDepth = kIpStackSize - 1;  // entries in use at most

// Call kinds mark function boundaries: returnFrame unwinds to the nearest one, and findFrame
// refuses to search past one.
bool isCallKind(int32_t kind) { return kind == FrameCall || kind == FrameCallLocal || kind == FrameCallExpr; }

// Restores the five fields of a saved frame, linking its module first.
int restoreFrame(ScriptObject* vm, const IpFrame& f) {
  // A saved module below zero is restored without linking; restoring -1 ends runVm's loop.
  if (f.module >= 0 && linkIfOther(vm, f.module) != 0) return -1;
  vm->module = f.module;
  vm->pc = f.pc;
  vm->kind = f.kind;
  vm->blockFlag = f.blockFlag;
  vm->argc = f.argc;
  return 0;
}

// Accepts depths 0 to kMaxIpDepth and logs the depth otherwise.
bool ipDepthValid(ScriptObject* vm) {
  if (vm->ipDepth >= 0 && vm->ipDepth <= kMaxIpDepth) return true;
  logOut(kErrIpOver, vm, vm->ipDepth);
  return false;
}

// A loop body is a "{" block: only its "{" resolves the codes that end a round, and a bare
// statement would hand its "EP" back unresolved for ever.
bool loopBodyOpens(ScriptObject* vm, int32_t body) {
  uint16_t w;
  if (codeAt(vm, body, &w) && w == CodeBlockOpen) return true;
  logOut(kErrLoopBody, vm, body);
  return false;
}

// Enters a loop body or a switch case.
void enterBody(ScriptObject* vm, int32_t pos, int32_t blockFlag) {
  // Loops enter with blockFlag 0 and set it when their "{" runs; switch cases enter with 1 because
  // their target need not start with "{".
  vm->pc = pos;
  vm->blockFlag = blockFlag;
  vm->argc = 0;
  vm->yieldFlags = 0;
  vm->wait = 0;
}

int ifStep(ScriptObject* vm) {
  // Steps past the if word; the evaluation leaves pc just after the condition.
  vm->pc++;
  TaggedValue v;
  int r = evalExpression(vm, &v);
  if (r != 0) return r;
  bool truth = valueTruth(&v);
  // The then-block is skipped in every case, to find out whether an else word follows it.
  int32_t start = vm->pc;
  if (skipBlock(vm) != 0) return -1;
  if (truth) {
    vm->pc = start;
  } else {
    uint16_t w;
    // On false, pc already sits after the then-block; stepping past an else word runs the else
    // block. On true, the then-block runs, and stepVm's CodeElse case later skips the else block.
    if (codeAt(vm, vm->pc, &w) && w == CodeElse) vm->pc++;
  }
  return 0;
}

// Releases only the first count entries, the arguments evaluated so far.
void releaseArgs(TaggedValue* args, int count) {
  for (int i = 0; i < count; ++i) releaseOperand(&args[i]);
}

// Declared ahead because skipping a statement and skipping a block call each other.
int skipBlockAt(ScriptObject* vm, int depth);

// Depth grows only when a bare statement stands where a block would, so chained bare bodies such
// as if-if-if are what the limit bounds.
int skipStatementAt(ScriptObject* vm, int depth) {
  if (depth > kMaxSkipNesting) {
    logOut(kErrSkipNesting, vm, vm->pc);
    return -1;
  }
  uint16_t op;
  if (!fetchWord(vm, vm->pc, &op)) return -1;
  switch (op) {
    case CodeFor:
      // The for word and three header words (condition, step and body positions), then three
      // expressions; init is the first, at +4.
      vm->pc += 4;
      for (int i = 0; i < 3; ++i) {
        if (skipExpression(vm) != 0) return -1;
      }
      return skipBlockAt(vm, depth);
    case CodeCall:
    case CodeCallExpr:
      // Opcode, module and pc words, then the argument expression.
      vm->pc += 3;
      return skipExpression(vm);
    case CodeGoto:
    case CodeTransfer:
      // Opcode, module and pc words, as stepVm reads them at pc+1 and pc+2.
      vm->pc += 3;
      return 0;
    case CodeCallLocal:
      // Opcode and the pc word in the current module.
      vm->pc += 2;
      return skipExpression(vm);
    case CodeIf:
      vm->pc += 1;
      if (skipExpression(vm) != 0) return -1;
      return skipBlockAt(vm, depth);
    case CodeWhile:
      // Opcode and body word, then the condition, then the block.
      vm->pc += 2;
      if (skipExpression(vm) != 0) return -1;
      return skipBlockAt(vm, depth);
    case CodeBreak:
    case CodeContinue:
    case CodeBreakSwitch:
    case CodeBlockClose:
    case CodeFrame:
      // Two-word codes; for a frame code the second word is the local count.
      vm->pc += 2;
      return 0;
    case CodeBlockOpen:
      return skipBlockAt(vm, depth);
    case CodeElse:
      vm->pc += 1;
      return skipBlockAt(vm, depth);
    case CodeCallModule:
    case CodeGotoLabel:
    case CodeEndLoop:
    case CodeReturnValue:
      vm->pc += 1;
      return skipExpression(vm);
    case CodeReturn:
    case CodeExit:
      vm->pc += 1;
      return 0;
    case CodeEndSwitch: {
      uint16_t n;
      // The count n is followed by n two-word entries, so n = 3 moves pc by 8.
      if (!fetchWord(vm, vm->pc + 1, &n)) return -1;
      vm->pc += 2 * n + 2;
      return 0;
    }
    case CodeSwitch: {
      uint16_t table, n;
      // Resumes after the case table, the same place switchStep sets before entering a case.
      if (!fetchWord(vm, vm->pc + 1, &table) || !fetchWord(vm, table + 1, &n)) return -1;
      vm->pc = table + kCaseEntryWords * n + 2;
      return 0;
    }
    case CodeSys:
      vm->pc += 1;
      for (;;) {
        if (skipExpression(vm) != 0) return -1;
        uint16_t prev;
        // An evaluation leaves pc just past its separator, so a comma word right behind pc means
        // another argument follows.
        if (!codeAt(vm, vm->pc - 1, &prev) || prev != CodeComma) return 0;
      }
    default:
      return skipExpression(vm);
  }
}

int skipBlockAt(ScriptObject* vm, int depth) {
  uint16_t w;
  if (!fetchWord(vm, vm->pc, &w)) return -1;
  // A bare statement stands as the block and is skipped one level deeper.
  if (w != CodeBlockOpen) return skipStatementAt(vm, depth + 1);
  uint16_t end, close;
  if (!fetchWord(vm, vm->pc + 1, &end)) return -1;
  // A block's end lies after it and holds its "}".
  if (int32_t(end) <= vm->pc || !codeAt(vm, end, &close) || close != CodeBlockClose) {
    logOut(kErrBlockEnd, vm, vm->pc);
    return -1;
  }
  // Lands past the "}" and its second word: a "{" at 10 whose end word holds 40 leaves pc at 42.
  vm->pc = end + 2;
  return 0;
}

}  // namespace

// ---- Linking -----------------------------------------------------------------------------

int linkModule(ScriptObject* vm, int32_t module) {
  if (module < 0) {
    logOut(kErrUnlockModule, vm, module);
    return -1;
  }
  // A module that is not loaded yet is loaded now.
  if (loadModuleFile(module) < 0) return -1;
  return unlock(module, vm);
}

int linkIfOther(ScriptObject* vm, int32_t module) {
  // Linking is skipped only when the module is current and its code pointer is already set.
  if (module == vm->module && vm->code) return 0;
  return linkModule(vm, module);
}

int debuggerHook(ScriptObject* vm) {
  // The ending value stops the run, and the silent and console values call nothing. Any other
  // value is called as the host callback, and a nonzero result makes stepVm return it without
  // running the statement.
  intptr_t d = funcDebugger.load(std::memory_order_relaxed);
  if (d == kDebuggerEnding) return ResultExit;
  if (d == kDebuggerSilent || d == kDebuggerConsole) return 0;
  DebuggerInfo info{arenaAddr(vm), arenaAddr(objectTable), 0, hWndMain, uint32_t(hInstApp), 0};
  intptr_t r = reinterpret_cast<HostCallback>(d)(reinterpret_cast<intptr_t>(vm), reinterpret_cast<intptr_t>(&info),
                                                 intptr_t(hWndMain));
  return int32_t(r);
}

// ---- IP stack and local frames -----------------------------------------------------------

int pushIp(ScriptObject* vm, int32_t kind) {
  // Logs the capacity, not the depth, on overflow.
  if (vm->ipDepth < 0 || vm->ipDepth >= kMaxIpDepth) {
    logOut(kErrIpOver, vm, kIpStackSize);
    return -1;
  }
  // The kind is set before saving, so the saved frame carries the new kind together with the
  // current pc, argc and blockFlag.
  vm->kind = kind;
  vm->ipStack[vm->ipDepth++] = {vm->module, vm->pc, vm->kind, vm->blockFlag, vm->argc};
  return 0;
}

int popIp(ScriptObject* vm) {
  if (vm->ipDepth <= 0 || vm->ipDepth > kMaxIpDepth) {
    logOut(kErrIpUnder, vm, 0);
    return -1;
  }
  --vm->ipDepth;
  return restoreFrame(vm, vm->ipStack[vm->ipDepth]);
}

int returnFrame(ScriptObject* vm) {
  if (!ipDepthValid(vm)) return -1;
  // Scans from the top down to entry 1. For [base, call, while, switch] at depth 4 it skips
  // entries 3 and 2 and restores entry 1, which leaves depth 1 and pc just after the call.
  for (int32_t k = vm->ipDepth - 1; k >= 1; --k) {
    if (!isCallKind(vm->ipStack[k].kind)) continue;
    vm->ipDepth = k;
    return restoreFrame(vm, vm->ipStack[k]) == 0 ? 0 : -1;
  }
  // Without a call frame, entry 0 is restored, any failure is ignored and the run ends.
  vm->ipDepth = 0;
  restoreFrame(vm, vm->ipStack[0]);
  return ResultExit;
}

namespace {

int findFrame(ScriptObject* vm, bool loop) {
  if (!ipDepthValid(vm)) return -1;
  // Stops at the first call frame, so a break, continue or break(switch) cannot leave its
  // function.
  for (int32_t k = vm->ipDepth - 1; k >= 1; --k) {
    int32_t kind = vm->ipStack[k].kind;
    if (isCallKind(kind)) return -1;
    if (loop ? (kind == FrameWhile || kind == FrameFor) : kind == FrameSwitch) {
      vm->ipDepth = k;
      return restoreFrame(vm, vm->ipStack[k]);
    }
  }
  return -1;
}

}  // namespace

int findLoopFrame(ScriptObject* vm) { return findFrame(vm, true); }
int findSwitchFrame(ScriptObject* vm) { return findFrame(vm, false); }

int pushLocals(ScriptObject* vm, int32_t n) {
  if (vm->frameDepth < 0 || vm->frameDepth >= kIpStackSize) {
    logOut(kErrFrame, vm, vm->frameDepth);
    return -1;
  }
  // The sum is taken in 64 bits so a large n cannot wrap past localCount().
  if (n < 0 || vm->frameBase < 0 || int64_t(vm->frameBase) + n > localCount()) {
    logOut(kErrFrame, vm, n);
    return -1;
  }
  vm->frameBase += n;
  vm->frameSizes[vm->frameDepth++] = n;
  if (!vm->locals) return 0;
  // argc is clamped to 0..n. The top argc cells of the new frame already hold the arguments that
  // callModule passed, so only the cells below them are cleared. For base 10, n = 4 and argc = 2,
  // the arguments sit at 13 and 12, base becomes 14, and 11 and 10 are cleared.
  int32_t argc = vm->argc < 0 ? 0 : vm->argc > n ? n : vm->argc;
  for (int32_t c = vm->frameBase - argc - 1; c >= vm->frameBase - n; --c) {
    TaggedValue* cell = localCellAt(vm, c);
    if (!cell) continue;
    releaseCell(cell);
    *cell = {TagNone, 0, 0};
  }
  return 0;
}

void popLocals(ScriptObject* vm) {
  // Releases the newest frame's cells from the top down and stops early if frameBase reaches 0.
  if (vm->frameDepth <= 0 || !vm->locals) return;
  if (vm->frameDepth > kIpStackSize) {
    logOut(kErrFrame, vm, vm->frameDepth);
    return;
  }
  int32_t n = vm->frameSizes[--vm->frameDepth];
  for (int32_t i = 0; i < n && vm->frameBase > 0; ++i) {
    vm->frameBase--;
    TaggedValue* cell = localCellAt(vm, vm->frameBase);
    if (cell) releaseCell(cell);
  }
}

int setEntry(ScriptObject* vm, int32_t module, int32_t pc, int32_t blockFlag, int32_t argc) {
  // Sets an entry point without touching the IP stack or the local frames.
  if (linkIfOther(vm, module) != 0) return -1;
  vm->module = module;
  vm->pc = pc;
  vm->blockFlag = blockFlag;
  vm->argc = argc;
  vm->yieldFlags = 0;
  vm->wait = 0;
  return 0;
}

int jumpTo(ScriptObject* vm, int32_t module, int32_t pc, bool returnFirst) {
  // A plain jump keeps the stacks, kind and blockFlag as they are.
  if (!returnFirst) {
    if (linkIfOther(vm, module) != 0) return -1;
    vm->module = module;
    vm->pc = pc;
    return 0;
  }
  // Drops the current function's locals and unwinds to its caller. A ResultExit from returnFrame
  // (no caller) passes the check, so a transfer from top level proceeds from frame 0.
  popLocals(vm);
  if (returnFrame(vm) < 0) return -1;
  // A kind-0 frame records the position returned to; blockCtrl's case 0 resumes there.
  if (pushIp(vm, 0) != 0) return -1;
  if (linkIfOther(vm, module) != 0) return -1;
  vm->argc = 0;
  vm->yieldFlags = 0;
  vm->wait = 0;
  vm->pc = pc;
  vm->module = module;
  vm->blockFlag = 1;
  return 0;
}

// ---- Calls -------------------------------------------------------------------------------

int callModule(uint16_t opcode, ScriptObject* vm) {
  // Defaults keep the current module and enter at pc 0 as a plain call.
  int32_t module = vm->module;
  int32_t pc = 0;
  int32_t kind = FrameCall;
  // The call forms read module and pc words, and the local call only a pc. Quick calls read an
  // object-table slot, and the module call evaluates a number or a module name and enters at pc 0.
  if (opcode == CodeCall || opcode == CodeCallExpr) {
    uint16_t m, p;
    if (!fetchWord(vm, vm->pc, &m) || !fetchWord(vm, vm->pc + 1, &p)) return -1;
    vm->pc += 2;
    module = m;
    pc = p;
    kind = opcode == CodeCallExpr ? FrameCallExpr : FrameCall;
  } else if (opcode == CodeCallLocal) {
    uint16_t p;
    if (!fetchWord(vm, vm->pc, &p)) return -1;
    vm->pc += 1;
    pc = p;
    kind = FrameCallLocal;
  } else if (isQuickCall(opcode)) {
    uint8_t slot = quickCallSlot(opcode);
    QuickCall q = objectTable ? loadQuickCall(objectTable, slot) : QuickCall{0, 0};
    // A slot holding module 0 and pc 0 counts as undefined.
    if (q.module == 0 && q.pc == 0) {
      logOut(kErrQuickUndefined, vm, slot);
      return -1;
    }
    module = q.module;
    pc = q.pc;
  } else if (opcode == CodeCallModule) {
    TaggedValue v;
    int r = evalExpression(vm, &v);
    if (r == ResultExit) return ResultExit;
    if (r != 0) {
      logOut(kErrModuleName, vm, 0);
      return -1;
    }
    if (v.tag == TagConstInt || v.tag == TagVarInt || v.tag == TagVarFloat || v.tag == TagConstLiteral) {
      int32_t n = -1;
      // If the conversion leaves n as it was, the module stays -1 and the call fails below.
      valueToInt(vm, &v, &n);
      module = n;
    } else {
      char name[kTextLimit];
      module = valueToStr(vm, &v, name, sizeof name) == 0 ? findModule(name, vm) : -1;
    }
    releaseOperand(&v);
    if (module < 0) return -1;
    pc = 0;
    dumpPcodeAround(vm);
  } else {
    return -1;
  }

  TaggedValue args[kMaxCallArgs + 1];
  int argc = 0;
  uint16_t w;
  if (!fetchWord(vm, vm->pc, &w)) return -1;
  // An end word right after the opcode's words means an empty argument list; otherwise arguments
  // are evaluated left to right while a comma separates them.
  if (w != CodeEnd) {
    for (;;) {
      if (argc >= kMaxCallArgs) {
        logOut(kErrArgOver, vm, kMaxCallArgs + 1);
        releaseArgs(args, argc);
        return -1;
      }
      int r = evalExpression(vm, &args[argc]);
      if (r != 0) {
        releaseArgs(args, argc);
        if (r == ResultExit) return ResultExit;
        logOut(kErrArgExpr, vm, argc);
        return -1;
      }
      argc++;
      uint16_t prev;
      if (!codeAt(vm, vm->pc - 1, &prev) || prev != CodeComma) break;
    }
  }

  // The pushed frame saves the caller's module and its pc just past the arguments, which
  // returnFrame restores.
  if (pushIp(vm, kind) != 0 || linkIfOther(vm, module) != 0) {
    releaseArgs(args, argc);
    return -1;
  }
  vm->module = module;
  vm->pc = pc;
  vm->blockFlag = 1;
  vm->argc = argc;
  vm->yieldFlags = 0;
  vm->wait = 0;

  // The callee opens its frame with "FN" [n]; argument k lands in its local -(k + 1).
  int32_t n = 0;
  uint16_t first, size;
  // The callee's size comes from its leading frame code, or 0 without one, so then any argument
  // fails. With n = 3, argument 0 goes to frameBase + 2 and argument 1 to frameBase + 1.
  if (codeAt(vm, pc, &first) && first == CodeFrame && codeAt(vm, pc + 1, &size)) n = size;
  if (argc > n) {
    logOut(kErrArgOver, vm, argc);
    releaseArgs(args, argc);
    return -1;
  }
  int result = 0;
  for (int k = 0; k < argc; ++k) {
    // After the first failed pass the rest are only released.
    if (result == 0 && passArg(vm, &args[k], vm->frameBase + n - 1 - k) != 0) result = -1;
    releaseOperand(&args[k]);
  }
  return result;
}

// ---- Loops and switches ------------------------------------------------------------------

int whileStep(ScriptObject* vm) {
  int32_t at = vm->pc;
  uint16_t body;
  // The body position is at +1 and the condition starts at +2.
  if (!fetchWord(vm, at + 1, &body)) return -1;
  vm->pc = at + 2;
  TaggedValue v;
  int r = evalExpression(vm, &v);
  if (r != 0) return r;
  // Evaluation has left pc after the condition, at the body, which is skipped.
  if (!valueTruth(&v)) return skipBlock(vm);
  // pc goes back to the while word so the frame saves it; blockCtrl restores it and runs whileStep
  // again for each new round.
  vm->pc = at;
  if (!loopBodyOpens(vm, body) || pushIp(vm, FrameWhile) != 0) return -1;
  enterBody(vm, body, 0);
  return 0;
}

int forStep(ScriptObject* vm) {
  int32_t at = vm->pc;
  uint16_t cond, body;
  // The condition position is at +1 and the body at +3; init runs only in stepVm, and the step
  // only in blockCtrl.
  if (!fetchWord(vm, at + 1, &cond) || !fetchWord(vm, at + 3, &body)) return -1;
  vm->pc = cond;
  TaggedValue v;
  int r = evalExpression(vm, &v);
  if (r != 0) return r;
  if (!valueTruth(&v)) {
    vm->pc = body;
    return skipBlock(vm);
  }
  vm->pc = at;
  if (!loopBodyOpens(vm, body) || pushIp(vm, FrameFor) != 0) return -1;
  enterBody(vm, body, 0);
  return 1;
}

int switchStep(ScriptObject* vm) {
  int32_t at = vm->pc;
  uint16_t table;
  if (!fetchWord(vm, at + 1, &table)) return -1;
  vm->pc = at + 2;
  TaggedValue v;
  int r = evalExpression(vm, &v);
  if (r != 0) return r;
  // Only a constant integer selects a case; anything else is released and fails.
  if (v.tag != TagConstInt) {
    logOut(kErrSwitchExpr, vm, v.tag);
    releaseOperand(&v);
    return -1;
  }
  uint32_t selector = v.payload;
  uint16_t n;
  if (!fetchWord(vm, table + 1, &n)) return -1;
  // Entries start at table + 2, kCaseEntryWords words each, and the bound is checked before the
  // raw words are read.
  int32_t after = table + kCaseEntryWords * n + 2;
  if (after > codeLength(vm)) {
    logOut(kErrCaseTable, vm, table);
    return -1;
  }
  const auto* code = static_cast<const uint16_t*>(arenaPtr(vm->code));
  int32_t target = 0;
  int32_t fallback = 0;
  bool matched = false;
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t* e = code + table + 2 + kCaseEntryWords * i;
    // A zero target marks the default entry, whose target sits in its second word; the last such
    // entry before a match wins.
    if (e[0] == 0) {
      fallback = e[1];
      continue;
    }
    // The case value is split into a low word and a high word, so 0x00010002 is stored as 0x0002
    // then 0x0001; the first match wins.
    if ((uint32_t(e[1]) | (uint32_t(e[2]) << 16)) == selector) {
      target = e[0];
      matched = true;
      break;
    }
  }
  vm->pc = after;
  if (!matched && fallback > 0) target = fallback;
  // Without a match or a default, the switch ends after its table and no frame is pushed.
  if (!matched && fallback <= 0) return 0;
  if (pushIp(vm, FrameSwitch) != 0) return -1;
  enterBody(vm, target, 1);
  return 1;
}

int skipBlock(ScriptObject* vm) { return skipBlockAt(vm, 0); }
int skipStatement(ScriptObject* vm) { return skipStatementAt(vm, 0); }

// ---- Statements --------------------------------------------------------------------------

int stepVm(ScriptObject* vm) {
  int hook = debuggerHook(vm);
  if (hook != 0) return hook;
  // The id word may be ended from another thread (a script thread stopped at the end of a run).
  int32_t id = std::atomic_ref<int32_t>(vm->id).load(std::memory_order_relaxed);
  if (id == 0 || id == -1) return ResultExit;
  uint16_t op;
  if (!fetchWord(vm, vm->pc, &op)) return -1;
  switch (op) {
    case CodeBlockOpen:
      // Once set, runVm hands control codes to blockCtrl instead of returning them.
      vm->blockFlag = 1;
      vm->pc += 2;
      return 0;
    case CodeBlockClose:
      vm->pc += 2;
      return 0;
    case CodeFrame: {
      uint16_t n;
      if (!fetchWord(vm, vm->pc + 1, &n) || pushLocals(vm, n) != 0) return -1;
      vm->pc += 2;
      return 0;
    }
    case CodeIf:
      return ifStep(vm);
    // Reaching else in straight flow means the then-block ran.
    case CodeElse:
      vm->pc++;
      return skipBlock(vm);
    case CodeWhile:
      return whileStep(vm);
    // The init expression at +4 runs once, then forStep tests the condition with pc back on the
    // for word.
    case CodeFor: {
      int32_t at = vm->pc;
      vm->pc = at + 4;
      int r = evalExpression(vm, nullptr);
      if (r != 0) return r;
      vm->pc = at;
      return forStep(vm);
    }
    case CodeSwitch:
      return switchStep(vm);
    case CodeBreak:
    case CodeContinue:
    case CodeBreakSwitch:
    case CodeEndLoop:
      // Returned unchanged, without moving pc, as the result runVm hands to blockCtrl; the frame
      // it restores sets pc.
      return op;
    case CodeEndSwitch: {
      uint16_t n;
      if (!fetchWord(vm, vm->pc + 1, &n)) return -1;
      // Moves past the code like skipStatement; blockCtrl then pops the switch frame, whose saved
      // pc lies after the case table.
      vm->pc += 2 * n + 2;
      return ResultEndSwitch;
    }
    case CodeGoto:
    case CodeTransfer: {
      uint16_t m, p;
      if (!fetchWord(vm, vm->pc + 1, &m) || !fetchWord(vm, vm->pc + 2, &p)) return -1;
      // A transfer first returns from the current function; a goto keeps the stacks.
      return jumpTo(vm, m, p, op == CodeTransfer);
    }
    case CodeGotoLabel: {
      vm->pc++;
      TaggedValue v;
      int r = evalExpression(vm, &v);
      if (r != 0) return r;
      int32_t label = 0;
      int c = valueToInt(vm, &v, &label);
      releaseOperand(&v);
      if (c != 0) return -1;
      // The low 16 bits give the module and the high 16 bits the pc: 0x00300002 jumps to module 2,
      // pc 0x30.
      return jumpTo(vm, int32_t(uint32_t(label) & 0xFFFF), int32_t(uint32_t(label) >> 16), false);
    }
    case CodeCall:
    case CodeCallLocal:
    case CodeCallModule:
      vm->pc++;
      return callModule(op, vm);
    case CodeReturn:
      // A return without a value clears any held result.
      clearValue(vm);
      return ResultReturn;
    case CodeReturnValue: {
      vm->pc++;
      TaggedValue v;
      int r = evalExpression(vm, &v);
      if (r != 0) return r;
      // The evaluated value is self-contained: moving it is copying and releasing it.
      clearValue(vm);
      vm->value = v;
      return ResultReturn;
    }
    case CodeExit:
      return ResultExit;
    case CodeSys:
      vm->pc++;
      return sysCommand(vm);
    default:
      if (isQuickCall(op)) {
        vm->pc++;
        return callModule(op, vm);
      }
      // An expression statement runs for its effects; no result is kept.
      return evalExpression(vm, nullptr);
  }
}

int blockCtrl(int32_t code, ScriptObject* vm) {
  // An empty IP stack has nothing to resolve against.
  if (vm->ipDepth < 1) return ResultExit;
  switch (code) {
    case ResultBreak:
    case ResultContinue:
      // Break and continue restore the nearest loop frame, whose pc is the loop word itself.
      if (findLoopFrame(vm) != 0) {
        logOut(kErrLoopCtrl, vm, 0);
        return -1;
      }
      break;
    case ResultBreakSwitch:
      if (findSwitchFrame(vm) != 0) {
        logOut(kErrSwitchBreak, vm, 0);
        return -1;
      }
      break;
    case ResultReturn: {
      popLocals(vm);
      int r = returnFrame(vm);
      if (r != 0) return r;
      // A function entered from an expression passes ResultReturn up so runVm returns it; other
      // calls continue at the caller's pc.
      return vm->kind == FrameCallExpr ? ResultReturn : 0;
    }
    case ResultExit:
      return ResultExit;
    default:
      // Codes such as end-of-loop and end-of-switch pop exactly one frame, expected to be their
      // own.
      if (popIp(vm) != 0) return -1;
      break;
  }
  switch (vm->kind) {
    case FrameCall:
    case FrameCallLocal:
    case FrameCallExpr:
      return 0;
    case FrameWhile:
      // A new round re-tests the condition from the while word; break skips the body from the
      // position stored at +1.
      if (code == ResultContinue || code == ResultEndLoop) return whileStep(vm);
      if (code == ResultBreak) {
        uint16_t body;
        if (!fetchWord(vm, vm->pc + 1, &body)) return -1;
        vm->pc = body;
        return skipBlock(vm);
      }
      logOut(kErrWhileBlock, vm, vm->kind);
      return -1;
    case FrameFor: {
      uint16_t step, body;
      if (!fetchWord(vm, vm->pc + 2, &step) || !fetchWord(vm, vm->pc + 3, &body)) return -1;
      // A new round runs the step expression at its stored position, then re-tests through
      // forStep; break skips the body.
      if (code == ResultContinue || code == ResultEndLoop) {
        int32_t at = vm->pc;
        vm->pc = step;
        int r = evalExpression(vm, nullptr);
        if (r != 0) return r;
        vm->pc = at;
        return forStep(vm);
      }
      if (code == ResultBreak) {
        vm->pc = body;
        return skipBlock(vm);
      }
      logOut(kErrForBlock, vm, vm->kind);
      return -1;
    }
    case FrameSwitch:
      if (code == ResultBreakSwitch || code == ResultEndSwitch) return 0;
      logOut(kErrSwitchBlock, vm, code);
      return -1;
    // Kind 0 is the frame jumpTo pushes for a transfer.
    case 0:
      return 0;
    default:
      logOut(kErrBlockType, vm, vm->kind);
      return -1;
  }
}

int runVm(ScriptObject* vm) {
  // Module -1 comes from a restored frame and ends the run.
  while (vm->module != -1) {
    if (vm->blockFlag) {
      // Inside a block statements run on; their codes are resolved against the IP stack.
      int r = stepVm(vm);
      // forStep and switchStep return 1 after entering a body, which counts as success like 0.
      if (r == 0 || r == 1) continue;
      if (r < 0 || r == ResultExit) return r;
      r = blockCtrl(r, vm);
      if (r == 0 || r == 1) continue;
      return r;
    }
    // Outside a block any nonzero result, control codes included, ends the run and is returned.
    int r = stepVm(vm);
    if (r != 0) return r;
  }
  return ResultExit;
}
