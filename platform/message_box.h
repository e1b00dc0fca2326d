// Message boxes. Texts are Shift-JIS. Every box is also written as one UTF-8 line to stderr:
//   quillmere: box "<caption>": <text>
#pragma once
#include <cstdint>

#include "platform/window.h"

// Style bits, in the engine's own numbering of box styles.
enum : uint32_t {
  BoxOk = 0x0,
  BoxOkCancel = 0x1,
  BoxAbortRetryIgnore = 0x2,
  BoxYesNoCancel = 0x3,
  BoxYesNo = 0x4,
  BoxRetryCancel = 0x5,
  BoxButtonsMask = 0xF,
  BoxIconStop = 0x10,
  BoxIconQuestion = 0x20,
  BoxIconWarning = 0x30,
  BoxIconInfo = 0x40,
  BoxIconMask = 0xF0,
  BoxSetForeground = 0x10000,
  BoxTopmost = 0x40000,
};

// Answers.
enum : int32_t { BoxAnswerOk = 1, BoxAnswerCancel = 2, BoxAnswerAbort = 3, BoxAnswerRetry = 4, BoxAnswerIgnore = 5,
                 BoxAnswerYes = 6, BoxAnswerNo = 7 };

// Shows a box and returns the button chosen (0 when no box could be shown).
int32_t messageBox(WindowId owner, const char* text, const char* caption, uint32_t style);
