// The table of built-in functions: token, name, how the argument list ends, argument counts.
#include "builtin_table.h"

#include <algorithm>

namespace {
constexpr uint8_t R = BuiltinEndR, C = BuiltinEndC, N = BuiltinEndN, S = BuiltinEndS;
constexpr uint8_t Open = kBuiltinArgsOpen;
}  // namespace

const BuiltinInfo builtinTable[kBuiltinCount] = {
    // '#' value and maths functions
    {0x23F2, "clamp", C, 3, 3},
    {0x23F3, "realCos", C, 1, 1},
    {0x23F4, "realSin", C, 1, 1},
    {0x23F5, "realAtan2", C, 2, 2},
    {0x23F6, "realDist", C, 4, 4},
    {0x23F7, "realSqrt", C, 1, 1},
    {0x23F8, "tableCos", C, 1, 1},
    {0x23F9, "tableSin", C, 1, 1},
    {0x23FA, "packArgb", C, 4, 4},
    {0x23FB, "minOf", C, 1, Open},
    {0x23FC, "maxOf", C, 1, Open},
    {0x23FD, "absOf", C, 1, 1},
    {0x23FE, "signOf", C, 1, 1},
    {0x23FF, "packRgb", C, 3, 3},
    // '$' texts and memory blocks
    {0x24FC, "msgText", C, 1, 1},
    {0x24FD, "strCtrl", S, 1, Open},
    {0x24FE, "strLen", C, 1, 1},
    {0x24FF, "numFormat", C, 2, 2},
    // '%' tables, clock, argument count, random numbers
    {0x25FB, "tableCtrl", R, 1, Open},
    {0x25FC, "tickCount", N, 0, 0},
    {0x25FD, "argCount", N, 0, 0},
    {0x25FE, "seedRandom", C, 1, 2},
    {0x25FF, "randomInt", C, 1, 2},
    // '*' quick calls, function references, native libraries
    {0x2AFC, "qcall", R, 2, 2},
    {0x2AFD, "funcRef", N, 0, 0},  // followed by a "CF" literal, no argument list
    {0x2AFE, "callNative", R, 1, 64},
    {0x2AFF, "DLLCtrl", S, 1, Open},
    // '.' user interface
    {0x2EF5, "inputText", R, 1, 4},
    {0x2EF6, "windowCtrl", S, 1, Open},
    {0x2EF7, "tracPopupMenu", R, 4, 67},
    {0x2EF8, "tracPopupMenuIndex", R, 4, 67},
    {0x2EF9, "trap", N, 0, 0},
    {0x2EFB, "selectCursor", R, 1, 1},
    {0x2EFC, "setCaption", R, 1, 1},
    {0x2EFD, "logPrint", R, 0, 1},
    {0x2EFE, "inputLine", R, 1, 4},
    {0x2EFF, "msgBox", R, 1, 3},
    // 'A' movies, mixer, CD audio
    {0x41FC, "movieCtrl", R, 5, 5},
    {0x41FD, "mixer", R, 1, Open},
    {0x41FE, "cdFade", R, 2, 2},
    {0x41FF, "cdPlay", R, 1, 2},
    // 'B' button sets
    {0x42FF, "btnCtrl", R, 1, Open},
    // 'C' cells
    {0x43F0, "cellCtrl", R, 2, Open},
    {0x43F1, "cellRef", R, 3, 5},
    {0x43F3, "getCellInfo", C, 2, 3},
    {0x43F4, "cellFadeColor", R, 3, 3},
    {0x43F9, "cellEffect", R, 2, 9},
    {0x43FB, "cellFromPage", R, 6, 6},
    {0x43FC, "cellDrawMsg", R, 3, 6},
    {0x43FD, "cellFree", R, 1, 2},
    {0x43FF, "cellLoad", R, 2, 2},
    // 'E' drawing and page effects
    {0x45F6, "drawPageText", R, 5, 6},
    {0x45F7, "transCell2Work", R, 9, 10},
    {0x45F8, "drawGrpToPlane", R, 2, 6},
    {0x45F9, "drawCell", R, 2, 6},
    {0x45FA, "setAlphaWorkPage", R, 2, 2},
    {0x45FB, "lightWorkPage", R, 3, 5},
    {0x45FC, "rotate", R, 1, Open},
    {0x45FD, "pageTransition", R, 5, 6},
    {0x45FE, "fadeTblOutOfRange", C, 1, 1},
    {0x45FF, "fadeTable", R, 5, 9},
    // 'G' message transfer and message windows
    {0x47FC, "transferMessage", R, 7, 11},
    {0x47FD, "msgC", R, 1, Open},
    // 'M' input
    {0x4DFF, "inputCtrl", S, 1, Open},
    // 'O' objects and modules
    {0x4FF1, "setFocusObject", R, 1, 1},
    {0x4FF2, "setparam", R, 2, 3},
    {0x4FF3, "selectObject", R, 1, 1},
    {0x4FF4, "queueAllObjects", N, 0, 0},
    {0x4FF5, "makeObject", R, 1, Open},
    {0x4FF6, "postObj", R, 1, 65},
    {0x4FF7, "rerunObjectCmd", R, 1, 5},
    {0x4FF8, "setObjectScript", R, 2, 3},
    {0x4FF9, "setparam", R, 0, 2},  // read form
    {0x4FFA, "setUserWord", R, 1, 1},
    {0x4FFB, "killObjectsCmd", R, 1, 1},
    {0x4FFC, "runObjectsCmd", R, 0, 1},
    {0x4FFF, "objCtrl", R, 1, Open},
    // 'Q' screen views and the draw queue
    {0x51F3, "setViewSlot", R, 2, 4},
    {0x51F4, "dummySet", R, 1, 1},
    {0x51F5, "setScroll", R, 2, 2},
    {0x51F6, "setView", R, 1, 5},
    {0x51F9, "dummyOpt", R, 0, 1},
    {0x51FA, "dummyZero", R, 0, 1},
    {0x51FB, "d3dPresentCmd", R, 0, Open},
    {0x51FC, "regCell", R, 1, Open},
    {0x51FD, "clearCellQueue", R, 0, 1},
    {0x51FF, "dummyPair", R, 0, 2},
    // 'T' arrays
    {0x54FF, "arrayCtrl", R, 1, Open},
    // 'V' sound
    {0x56F2, "fadeWave", R, 4, 4},
    {0x56F3, "waveStatus", R, 1, 1},
    {0x56FA, "stopWave", R, 1, 1},
    {0x56FB, "playWave", R, 1, 5},
    {0x56FC, "freeWave", R, 1, 1},
    {0x56FD, "loadWave", R, 2, 2},
    {0x56FE, "loadVoice", R, 2, 2},
    {0x56FF, "waveCtrl", R, 1, Open},
    // 'W' work pages
    {0x57F9, "opWorkPage", R, 2, 3},
    {0x57FA, "showWorkRect", R, 5, 8},
    {0x57FB, "zoomWork", R, 3, 3},
    {0x57FC, "copyPage", R, 2, 2},
    {0x57FD, "setWorkPages", R, 1, 2},
    {0x57FE, "fillWorkPage", R, 1, 2},
    {0x57FF, "showWorkPage", R, 0, 1},
    // 'X' Direct3D textures and frames
    {0x58FA, "txLd", R, 2, 4},
    {0x58FB, "drawTx", R, 2, Open},
    {0x58FC, "d3dCtrl", R, 1, Open},
    {0x58FD, "d3dDrawQueueCmd", R, 0, 5},
    {0x58FE, "d3dBeginFrameCmd", R, 0, 2},
    {0x58FF, "d3dEndFrameCmd", R, 0, Open},
    // 'Y' frame timing
    {0x59F9, "pacingModeCmd", R, 0, 1},
    {0x59FA, "clearSkipCountCmd", N, 0, 0},
    {0x59FB, "nextFrameCmd", N, 0, 0},
    {0x59FC, "startFrameClockCmd", N, 0, 0},
    {0x59FD, "waitUntilCmd", C, 1, 1},
    {0x59FE, "startTimerCmd", N, 0, 0},
    {0x59FF, "sleepCmd", R, 1, 1},
    // 'f' files
    {0x66FF, "fileCtrl", S, 1, Open},
    // 'p' object properties and animation
    {0x70FB, "objGet", R, 2, Open},
    {0x70FC, "objSet", R, 2, Open},
    {0x70FD, "animKey", R, 2, Open},
    {0x70FF, "waitFrames", R, 1, 1},
};

namespace {
struct GroupName {
  uint8_t group;
  const char* name;
};
constexpr GroupName groupNames[kBuiltinGroupCount] = {
    {'#', "value and maths functions"},
    {'$', "texts and memory blocks"},
    {'%', "tables, clock, argument count, random numbers"},
    {'*', "quick calls, function references, native libraries"},
    {'.', "user interface"},
    {'A', "movies, mixer, CD audio"},
    {'B', "button sets"},
    {'C', "cells"},
    {'E', "drawing and page effects"},
    {'G', "message transfer and message windows"},
    {'M', "input"},
    {'O', "objects and modules"},
    {'Q', "screen views and the draw queue"},
    {'T', "arrays"},
    {'V', "sound"},
    {'W', "work pages"},
    {'X', "Direct3D textures and frames"},
    {'Y', "frame timing"},
    {'f', "files"},
    {'p', "object properties and animation"},
};
}  // namespace

const BuiltinInfo* findBuiltin(uint16_t token) {
  const BuiltinInfo* end = builtinTable + kBuiltinCount;
  const BuiltinInfo* it =
      std::lower_bound(builtinTable, end, token, [](const BuiltinInfo& b, uint16_t t) { return b.token < t; });
  return (it != end && it->token == token) ? it : nullptr;
}

const BuiltinInfo* findBuiltinByName(std::string_view name) {
  for (const BuiltinInfo& b : builtinTable)
    if (name == b.name) return &b;
  return nullptr;
}

const char* builtinGroupName(uint8_t group) {
  for (const GroupName& g : groupNames)
    if (g.group == group) return g.name;
  return nullptr;
}
