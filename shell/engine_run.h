// One row of the engine thread's table of run parts: a subsystem's engine-run state with its
// clear, init and free. The engine thread calls every clear once when it starts, every init
// in table order when a run starts and every free in reverse table order when a run ends, so
// a part is freed after the parts that came after it. A subsystem adds its row to the table
// in shell/engine_thread.cpp; an empty entry means the part has nothing to do then.
#pragma once
#include "platform/window.h"

struct EngineRunPart {
  // Once when the engine thread starts: the part's records start from zero; a restart keeps
  // what they hold.
  void (*clear)();
  // At the start of every run, given the window the run draws into. Not 0: the part could not
  // be made; the box text failedText is shown and the engine ends with that code at once,
  // without freeing anything.
  int (*init)(WindowId window);
  const char* failedText;
  // At the end of every run that started.
  void (*free)(WindowId window);
};
