// Built-ins whose bodies are not built yet. Each is accepted as empty: it reads its arguments
// as the protocol says (one argument, then more while the previous ended with ",", up to the
// built-in's limit; nothing in the no-argument form; function literals as literals), ends its
// call by its End kind, leaves the value register empty or, where the built-in's result is
// "unchanged", untouched, and succeeds, so scripts that use it run on. Whoever builds a body
// deletes its line from the list below and defines it in the family's own file.
#include "builtin_table.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "pcode.h"
#include "vm/code.h"

// The tools that only ask which bodies are pending (qmasm warns of calls to them, qmdoc marks
// them in the reference) build this file with QM_PENDING_LIST_ONLY: the list and
// builtinBodyPending, without the bodies and the engine they need.
#ifndef QM_PENDING_LIST_ONLY
namespace {

enum PendingResult { PendingNone, PendingUnchanged };

// A whole argument that is a function literal: "CF", module, entry, then its terminator. It is
// read as a literal, never as a call, so an object's script does not run in the caller.
bool atLiteralArgument(const ScriptObject* vm) {
  uint16_t w;
  return atFuncLiteral(vm) && codeAt(vm, vm->pc + 3, &w) && (w == CodeComma || w == CodeEnd);
}

int acceptEmpty(ScriptObject* vm, uint16_t token, PendingResult result) {
  const BuiltinInfo* b = findBuiltin(token);
  if (!b) return 0;
  if (b->end == BuiltinEndN) {
    // funcRef reads the literal that follows it; the others read nothing.
    FuncLiteral f;
    if (token == 0x2AFD && argFuncLiteral(vm, &f, FuncLiteralBare) != 0) return -1;
  } else if (!argListEmpty(vm)) {
    int count = 0;
    do {
      FuncLiteral f;
      if (atLiteralArgument(vm)) {
        if (argFuncLiteral(vm, &f, FuncLiteralArgument) != 0) return -1;
      } else if (argSkip(vm) != 0) {
        return -1;
      }
      ++count;
    } while (argFollows(vm) && (b->maxArgs == kBuiltinArgsOpen || count < b->maxArgs));
  }
  endCall(vm, b->end);
  if (result == PendingNone) setNoResult(vm);
  return 0;
}

}  // namespace
#endif

// token, body, what the register holds afterwards
#define QM_PENDING_BODIES(P) \
  P(0x2EF5, inputText, None) \
  P(0x2EF7, tracPopupMenu, None) \
  P(0x2EF8, tracPopupMenuIndex, None) \
  P(0x2EFB, selectCursor, Unchanged) \
  P(0x2EFC, setCaption, None) \
  P(0x2EFE, inputLine, None) \
  P(0x41FC, movieCtrl, None) \
  P(0x41FD, mixer, None) \
  P(0x41FE, cdFade, None) \
  P(0x41FF, cdPlay, None) \
  P(0x42FF, btnCtrl, None) \
  P(0x43FC, cellDrawMsg, None) \
  P(0x45F6, drawPageText, None) \
  P(0x45F7, transCell2Work, Unchanged) \
  P(0x47FC, transferMessage, None) \
  P(0x47FD, msgC, None) \
  P(0x4FF2, setparam, None) \
  P(0x4FF6, postObj, None) \
  P(0x4FF9, setparamRead, None) \
  P(0x51F3, setViewSlot, None) \
  P(0x51F4, dummySet, None) \
  P(0x51F5, setScroll, None) \
  P(0x51F6, setView, None) \
  P(0x51F9, dummyOpt, None) \
  P(0x51FA, dummyZero, None) \
  P(0x51FB, d3dPresentCmd, None) \
  P(0x51FC, regCell, None) \
  P(0x51FD, clearCellQueue, None) \
  P(0x51FF, dummyPair, None) \
  P(0x56F2, fadeWave, None) \
  P(0x56F3, waveStatus, None) \
  P(0x56FA, stopWave, None) \
  P(0x56FB, playWave, None) \
  P(0x56FC, freeWave, None) \
  P(0x56FD, loadWave, None) \
  P(0x56FE, loadVoice, None) \
  P(0x56FF, waveCtrl, None) \
  P(0x58FA, txLd, None) \
  P(0x58FB, drawTx, None) \
  P(0x58FC, d3dCtrl, None) \
  P(0x58FD, d3dDrawQueueCmd, None) \
  P(0x58FE, d3dBeginFrameCmd, None) \
  P(0x58FF, d3dEndFrameCmd, None) \
  P(0x70FD, animKey, None) \
  /* end of the list */

#ifndef QM_PENDING_LIST_ONLY
#define QM_PENDING_BODY(token, name, result) \
  int name(ScriptObject* vm) { return acceptEmpty(vm, token, Pending##result); }
QM_PENDING_BODIES(QM_PENDING_BODY)
#undef QM_PENDING_BODY
#endif

bool builtinBodyPending(uint16_t token) {
  switch (token) {
#define QM_PENDING_CASE(token, name, result) case token:
    QM_PENDING_BODIES(QM_PENDING_CASE)
#undef QM_PENDING_CASE
    return true;
    default:
      return false;
  }
}
