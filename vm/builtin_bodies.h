// The bodies of the 121 built-in functions, one plain function each, named as the engine names
// the built-in (two differ: the read form of setparam, 0x4FF9, is setparamRead, and clamp is
// clampValue). A body takes the calling machine with its position just past the token, reads
// its own arguments (vm/args.h), leaves its result in the value register and returns 0,
// or non-zero on failure.
//
// The list below pairs each token with its body in the order of builtinTable; the dispatcher's
// switch and the test table are made from it. Bodies that are not built yet live in
// commands/pending_commands.cpp; whoever builds one deletes its line there and defines the
// function with the same name and signature in the family's own file.
#pragma once
#include <cstdint>

struct ScriptObject;

using BuiltinBodyFn = int (*)(ScriptObject* vm);

#define QM_BUILTIN_BODIES(X) \
  /* '#' value and maths functions */ \
  X(0x23F2, clampValue) \
  X(0x23F3, realCos) \
  X(0x23F4, realSin) \
  X(0x23F5, realAtan2) \
  X(0x23F6, realDist) \
  X(0x23F7, realSqrt) \
  X(0x23F8, tableCos) \
  X(0x23F9, tableSin) \
  X(0x23FA, packArgb) \
  X(0x23FB, minOf) \
  X(0x23FC, maxOf) \
  X(0x23FD, absOf) \
  X(0x23FE, signOf) \
  X(0x23FF, packRgb) \
  /* '$' texts and memory blocks */ \
  X(0x24FC, msgText) \
  X(0x24FD, strCtrl) \
  X(0x24FE, strLen) \
  X(0x24FF, numFormat) \
  /* '%' tables, clock, argument count, random numbers */ \
  X(0x25FB, tableCtrl) \
  X(0x25FC, tickCount) \
  X(0x25FD, argCount) \
  X(0x25FE, seedRandom) \
  X(0x25FF, randomInt) \
  /* '*' quick calls, function references, native libraries */ \
  X(0x2AFC, qcall) \
  X(0x2AFD, funcRef) \
  X(0x2AFE, callNative) \
  X(0x2AFF, DLLCtrl) \
  /* '.' user interface */ \
  X(0x2EF5, inputText) \
  X(0x2EF6, windowCtrl) \
  X(0x2EF7, tracPopupMenu) \
  X(0x2EF8, tracPopupMenuIndex) \
  X(0x2EF9, trap) \
  X(0x2EFB, selectCursor) \
  X(0x2EFC, setCaption) \
  X(0x2EFD, logPrint) \
  X(0x2EFE, inputLine) \
  X(0x2EFF, msgBox) \
  /* 'A' movies, mixer, CD audio */ \
  X(0x41FC, movieCtrl) \
  X(0x41FD, mixer) \
  X(0x41FE, cdFade) \
  X(0x41FF, cdPlay) \
  /* 'B' button sets */ \
  X(0x42FF, btnCtrl) \
  /* 'C' cells */ \
  X(0x43F0, cellCtrl) \
  X(0x43F1, cellRef) \
  X(0x43F3, getCellInfo) \
  X(0x43F4, cellFadeColor) \
  X(0x43F9, cellEffect) \
  X(0x43FB, cellFromPage) \
  X(0x43FC, cellDrawMsg) \
  X(0x43FD, cellFree) \
  X(0x43FF, cellLoad) \
  /* 'E' drawing and page effects */ \
  X(0x45F6, drawPageText) \
  X(0x45F7, transCell2Work) \
  X(0x45F8, drawGrpToPlane) \
  X(0x45F9, drawCell) \
  X(0x45FA, setAlphaWorkPage) \
  X(0x45FB, lightWorkPage) \
  X(0x45FC, rotate) \
  X(0x45FD, pageTransition) \
  X(0x45FE, fadeTblOutOfRange) \
  X(0x45FF, fadeTable) \
  /* 'G' message transfer and message windows */ \
  X(0x47FC, transferMessage) \
  X(0x47FD, msgC) \
  /* 'M' input */ \
  X(0x4DFF, inputCtrl) \
  /* 'O' objects and modules */ \
  X(0x4FF1, setFocusObject) \
  X(0x4FF2, setparam) \
  X(0x4FF3, selectObject) \
  X(0x4FF4, queueAllObjects) \
  X(0x4FF5, makeObject) \
  X(0x4FF6, postObj) \
  X(0x4FF7, rerunObjectCmd) \
  X(0x4FF8, setObjectScript) \
  X(0x4FF9, setparamRead) \
  X(0x4FFA, setUserWord) \
  X(0x4FFB, killObjectsCmd) \
  X(0x4FFC, runObjectsCmd) \
  X(0x4FFF, objCtrl) \
  /* 'Q' screen views and the draw queue */ \
  X(0x51F3, setViewSlot) \
  X(0x51F4, dummySet) \
  X(0x51F5, setScroll) \
  X(0x51F6, setView) \
  X(0x51F9, dummyOpt) \
  X(0x51FA, dummyZero) \
  X(0x51FB, d3dPresentCmd) \
  X(0x51FC, regCell) \
  X(0x51FD, clearCellQueue) \
  X(0x51FF, dummyPair) \
  /* 'T' arrays */ \
  X(0x54FF, arrayCtrl) \
  /* 'V' sound */ \
  X(0x56F2, fadeWave) \
  X(0x56F3, waveStatus) \
  X(0x56FA, stopWave) \
  X(0x56FB, playWave) \
  X(0x56FC, freeWave) \
  X(0x56FD, loadWave) \
  X(0x56FE, loadVoice) \
  X(0x56FF, waveCtrl) \
  /* 'W' work pages */ \
  X(0x57F9, opWorkPage) \
  X(0x57FA, showWorkRect) \
  X(0x57FB, zoomWork) \
  X(0x57FC, copyPage) \
  X(0x57FD, setWorkPages) \
  X(0x57FE, fillWorkPage) \
  X(0x57FF, showWorkPage) \
  /* 'X' Direct3D textures and frames */ \
  X(0x58FA, txLd) \
  X(0x58FB, drawTx) \
  X(0x58FC, d3dCtrl) \
  X(0x58FD, d3dDrawQueueCmd) \
  X(0x58FE, d3dBeginFrameCmd) \
  X(0x58FF, d3dEndFrameCmd) \
  /* 'Y' frame timing */ \
  X(0x59F9, pacingModeCmd) \
  X(0x59FA, clearSkipCountCmd) \
  X(0x59FB, nextFrameCmd) \
  X(0x59FC, startFrameClockCmd) \
  X(0x59FD, waitUntilCmd) \
  X(0x59FE, startTimerCmd) \
  X(0x59FF, sleepCmd) \
  /* 'f' files */ \
  X(0x66FF, fileCtrl) \
  /* 'p' object properties and animation */ \
  X(0x70FB, objGet) \
  X(0x70FC, objSet) \
  X(0x70FD, animKey) \
  X(0x70FF, waitFrames) \
  /* end of the list */

#define QM_DECLARE_BUILTIN_BODY(token, name) int name(ScriptObject* vm);
QM_BUILTIN_BODIES(QM_DECLARE_BUILTIN_BODY)
#undef QM_DECLARE_BUILTIN_BODY

// The list as data: token, body and the body's name, in the order of builtinTable.
struct BuiltinBody {
  uint16_t token;
  BuiltinBodyFn body;
  const char* name;
};
extern const BuiltinBody builtinBodies[];
extern const int builtinBodyCount;

// The body the dispatcher runs for a token, or null for a word that names no built-in.
BuiltinBodyFn builtinBodyOf(uint16_t token);

// True when the token's body is still the accepting one of commands/pending_commands.cpp.
bool builtinBodyPending(uint16_t token);
