// The expression evaluator: operator precedence over two fixed stacks local to each call,
// so evaluation re-enters through script calls, built-ins and index expressions.
#pragma once
#include <cstdint>

#include "pcode.h"
#include "script_object.h"

struct EvalStack {
  TaggedValue operands[kMaxOperands + 1];  // cell 0 is the fixed "~0" bottom
  uint16_t operators[kMaxOperators + 1];   // entry 0 is the sentinel 0
  int32_t operandTop;                      // index of the top operand cell, 0 when empty
  int32_t operatorTop;                     // index of the top operator, 0 when empty
};

// Evaluates the expression at the program counter and leaves it past the terminator.
// 0 with a self-contained value in out ("#i" "#f" "~s" "~m" "~0" or none; ownership passes),
// ResultExit when a called function ended the script, -1 on error. out may be null.
int evalExpression(ScriptObject* vm, TaggedValue* out);

// Priority of an operator word; -1 for a word that is none.
int opePriority(uint16_t word);

// Pops the top operator and its operands, pushes the result. 0 / -1.
int applyOperator(ScriptObject* vm, EvalStack* s);

// Releases the owned payloads of the operand cells in use.
void freeOperandStack(EvalStack* s);

// Advances the program counter past one expression. 0 / -1.
int skipExpression(ScriptObject* vm);

// Nesting of evaluations on one thread is bounded, so a script cannot exhaust the stack.
constexpr int kMaxEvalNesting = 512;
