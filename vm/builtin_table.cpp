// The table of built-in functions: token, name, how the argument list ends, argument counts and
// one line of meaning. docs/builtins.md is generated from it (tools/qmdoc); rebuild and commit
// the reference when a line here changes.
#include "builtin_table.h"

#include <algorithm>

namespace {
// These one-letter aliases keep each table row on one line. The table's own rows show two of them
// at work: skipExpression treats only a C entry as a call that consumes its own ": " and opens a
// nesting, and funcRef is marked N because a "CF" literal follows it instead of an argument list.
constexpr uint8_t R = BuiltinEndR, C = BuiltinEndC, N = BuiltinEndN, S = BuiltinEndS;
// Open stands in the maximum-count column where a built-in's list has no fixed upper bound. minOf,
// for example, takes 1 to Open arguments, while callNative is capped at 64.
constexpr uint8_t Open = kBuiltinArgsOpen;
}  // namespace

// Rows must stay in ascending token order with no token listed twice, because findBuiltin
// binary-searches this array. The rows must also match QM_BUILTIN_BODIES entry for entry, since
// dispatch.cpp asserts that both hold kBuiltinCount entries. A token's high byte is its group
// character and its low byte is 0xF0..0xFF; 0x43F3, for instance, falls under 'C' (0x43). Two rows
// carry the name "setparam": 0x4FF2 is the write form and 0x4FF9 the read form.
const BuiltinInfo builtinTable[kBuiltinCount] = {
    // '#' value and maths functions
    {0x23F2, "clamp", C, 3, 3, "clamps a value between a low and a high bound (float when the value is a float)"},
    {0x23F3, "realCos", C, 1, 1, "cosine of a float angle in radians"},
    {0x23F4, "realSin", C, 1, 1, "sine of a float angle in radians"},
    {0x23F5, "realAtan2", C, 2, 2, "arc tangent of y / x as a float angle (0 for 0, 0)"},
    {0x23F6, "realDist", C, 4, 4, "distance from (x1, y1) to (x2, y2) as a float"},
    {0x23F7, "realSqrt", C, 1, 1, "square root as a float"},
    {0x23F8, "tableCos", C, 1, 1, "cosine from the 256-step table: angle 0..255, a whole-number result"},
    {0x23F9, "tableSin", C, 1, 1, "sine from the 256-step table: angle 0..255, a whole-number result"},
    {0x23FA, "packArgb", C, 4, 4, "packs alpha, red, green and blue bytes (each clamped to 0..255) into one colour"},
    {0x23FB, "minOf", C, 1, Open, "the smallest of its arguments"},
    {0x23FC, "maxOf", C, 1, Open, "the largest of its arguments"},
    {0x23FD, "absOf", C, 1, 1, "absolute value (int or float)"},
    {0x23FE, "signOf", C, 1, 1, "sign: -1, 0 or 1"},
    {0x23FF, "packRgb", C, 3, 3, "packs red, green and blue bytes (each clamped to 0..255) into one colour"},
    // '$' texts and memory blocks
    {0x24FC, "msgText", C, 1, 1, "a text of the module's message table by number"},
    {0x24FD, "strCtrl", S, 1, Open, "text operations by sub-command: characters, substrings, replace, tokens, parsing"},
    {0x24FE, "strLen", C, 1, 1, "length of a text in bytes"},
    {0x24FF, "numFormat", C, 2, 2, "a number as a text of a given width (full-width digits by option)"},
    // '%' tables, clock, argument count, random numbers
    {0x25FB, "tableCtrl", R, 1, Open,
     "table cells by sub-command: data cells of bits, bytes, ints and floats, wave tables, point sets"},
    {0x25FC, "tickCount", N, 0, 0, "the clock in milliseconds"},
    {0x25FD, "argCount", N, 0, 0, "how many arguments the running function was given"},
    {0x25FE, "seedRandom", C, 1, 2, "seeds a random generator (generator 0 unless given)"},
    {0x25FF, "randomInt", C, 1, 2, "a random number from 0 to n - 1 (generator 0 unless given)"},
    // '*' quick calls, function references, native libraries
    {0x2AFC, "qcall", R, 2, 2, "sets a quick-call slot (the close and size handlers among them) to a function"},
    {0x2AFD, "funcRef", N, 0, 0,  // followed by a "CF" literal, no argument list
     "a function literal as a number: (entry << 16) | module"},
    {0x2AFE, "callNative", R, 1, 64, "calls a function of a native library"},
    {0x2AFF, "DLLCtrl", S, 1, Open, "native libraries by sub-command: load, find, free"},
    // '.' user interface
    {0x2EF5, "inputText", R, 1, 4, "a text input box; the entered text"},
    {0x2EF6, "windowCtrl", S, 1, Open, "the game window by sub-command: size, position, style, cursor and more"},
    {0x2EF7, "tracPopupMenu", R, 4, 67, "shows a popup menu and answers the chosen item's text"},
    {0x2EF8, "tracPopupMenuIndex", R, 4, 67, "shows a popup menu and answers the chosen item's index"},
    {0x2EF9, "trap", N, 0, 0, "hands control to an attached debugger"},
    {0x2EFB, "selectCursor", R, 1, 1, "chooses the mouse cursor shown over the game window"},
    {0x2EFC, "setCaption", R, 1, 1, "sets the game window's caption"},
    {0x2EFD, "logPrint", R, 0, 1, "writes one line to the log"},
    {0x2EFE, "inputLine", R, 1, 4, "a one-line text input; the entered text"},
    {0x2EFF, "msgBox", R, 1, 3, "shows a message box; the pressed button"},
    // 'A' movies, mixer, CD audio
    {0x41FC, "movieCtrl", R, 5, 5, "movie playback by sub-command"},
    {0x41FD, "mixer", R, 1, Open, "the sound mixer's volumes"},
    {0x41FE, "cdFade", R, 2, 2, "fades CD audio"},
    {0x41FF, "cdPlay", R, 1, 2, "plays CD audio tracks"},
    // 'B' button sets
    {0x42FF, "btnCtrl", R, 1, Open, "button sets by sub-command"},
    // 'C' cells
    {0x43F0, "cellCtrl", R, 2, Open, "cells by sub-command: pixels, rectangles, alpha, copies between cells"},
    {0x43F1, "cellRef", R, 3, 5,
     "makes a number cell: draws numbers with the digit images of another cell (base, spacing, digits)"},
    {0x43F3, "getCellInfo", C, 2, 3, "a property of a cell's image (size, kind, offsets) by key"},
    {0x43F4, "cellFadeColor", R, 3, 3, "fades a cell's plain 32-bit image towards one colour by a level 0..255"},
    {0x43F9, "cellEffect", R, 2, 9, "makes a page-effect cell from a kind and its parameters"},
    {0x43FB, "cellFromPage", R, 6, 6, "copies a rectangle of a work page into a cell as a plain image"},
    {0x43FC, "cellDrawMsg", R, 3, 6, "draws message text into a cell"},
    {0x43FD, "cellFree", R, 1, 2, "frees a cell, or cells n to m"},
    {0x43FF, "cellLoad", R, 2, 2, "loads an image file into a cell; 0 or the load's error code"},
    // 'E' drawing and page effects
    {0x45F6, "drawPageText", R, 5, 6, "draws text onto a work page"},
    {0x45F7, "transCell2Work", R, 9, 10, "draws a cell onto a work page with a transfer mode and options"},
    {0x45F8, "drawGrpToPlane", R, 2, 6, "draws the sprites of one cell into another cell's plain 32-bit image"},
    {0x45F9, "drawCell", R, 2, 6, "draws a cell onto a work page at x, y with a draw option and colour"},
    {0x45FA, "setAlphaWorkPage", R, 2, 2, "sets the alpha of a work page"},
    {0x45FB, "lightWorkPage", R, 3, 5, "lightens or darkens a work page"},
    {0x45FC, "rotate", R, 1, Open, "rotates and scales an image onto a work page"},
    {0x45FD, "pageTransition", R, 5, 6, "a screen transition between pages"},
    {0x45FE, "fadeTblOutOfRange", C, 1, 1, "the colour a fade table gives outside its range"},
    {0x45FF, "fadeTable", R, 5, 9, "fades a work page through a fade table"},
    // 'G' message transfer and message windows
    {0x47FC, "transferMessage", R, 7, 11, "lays out and transfers message text into a message window"},
    {0x47FD, "msgC", R, 1, Open, "message windows by sub-command"},
    // 'M' input
    {0x4DFF, "inputCtrl", S, 1, Open, "keyboard, mouse and joystick input by sub-command"},
    // 'O' objects and modules
    {0x4FF1, "setFocusObject", R, 1, 1, "gives the input focus to an object (0: to none)"},
    {0x4FF2, "setparam", R, 2, 3, "sets an object's parameter"},
    {0x4FF3, "selectObject", R, 1, 1, "selects the object later object commands work on (0, or -1 when there is none)"},
    {0x4FF4, "queueAllObjects", N, 0, 0, "queues every live object for drawing; how many"},
    {0x4FF5, "makeObject", R, 1, Open,
     "makes an object running a function, with keyword options and arguments; its id"},
    {0x4FF6, "postObj", R, 1, 65, "posts a message to an object"},
    {0x4FF7, "rerunObjectCmd", R, 1, 5, "restarts an object, with up to four values"},
    {0x4FF8, "setObjectScript", R, 2, 3, "changes the function an object runs (a function literal)"},
    {0x4FF9, "setparam", R, 0, 2, "reads an object's parameter (setparam.read)"},  // read form
    {0x4FFA, "setUserWord", R, 1, 1, "sets the object table's user word"},
    {0x4FFB, "killObjectsCmd", R, 1, 1, "kills objects by id; how many were killed"},
    {0x4FFC, "runObjectsCmd", R, 0, 1, "runs the objects for one frame (a mask leaves some out); how many ran"},
    {0x4FFF, "objCtrl", R, 1, Open, "objects by sub-command: the table's size and the objects' settings"},
    // 'Q' screen views and the draw queue
    {0x51F3, "setViewSlot", R, 2, 4, "sets a screen view slot"},
    {0x51F4, "dummySet", R, 1, 1, "kept for old scripts; accepts one argument"},
    {0x51F5, "setScroll", R, 2, 2, "sets the scroll position of the screen view"},
    {0x51F6, "setView", R, 1, 5, "sets the screen view"},
    {0x51F9, "dummyOpt", R, 0, 1, "kept for old scripts; accepts an optional argument"},
    {0x51FA, "dummyZero", R, 0, 1, "kept for old scripts; accepts an optional argument"},
    {0x51FB, "d3dPresentCmd", R, 0, Open, "presents the frame drawn through the 3D device"},
    {0x51FC, "regCell", R, 1, Open, "registers a cell in the draw queue"},
    {0x51FD, "clearCellQueue", R, 0, 1, "clears the draw queue"},
    {0x51FF, "dummyPair", R, 0, 2, "kept for old scripts; accepts up to two arguments"},
    // 'T' arrays
    {0x54FF, "arrayCtrl", R, 1, Open, "arrays in cells by sub-command: make, free, bits, bytes, ints, floats"},
    // 'V' sound
    {0x56F2, "fadeWave", R, 4, 4, "fades a playing sound"},
    {0x56F3, "waveStatus", R, 1, 1, "whether a sound slot is playing"},
    {0x56FA, "stopWave", R, 1, 1, "stops a sound slot"},
    {0x56FB, "playWave", R, 1, 5, "plays a sound slot (loop, volume, pan by option)"},
    {0x56FC, "freeWave", R, 1, 1, "frees a sound slot"},
    {0x56FD, "loadWave", R, 2, 2, "loads a wave file into a sound slot"},
    {0x56FE, "loadVoice", R, 2, 2, "loads a voice file into a sound slot"},
    {0x56FF, "waveCtrl", R, 1, Open, "sound by sub-command"},
    // 'W' work pages
    {0x57F9, "opWorkPage", R, 2, 3, "combines the object's draw page with a colour: add, subtract, or, and, xor, grey"},
    {0x57FA, "showWorkRect", R, 5, 8, "shows a rectangle of a work page in the game window"},
    {0x57FB, "zoomWork", R, 3, 3, "sets the window's zoom factor and centre"},
    {0x57FC, "copyPage", R, 2, 2, "copies one work page onto another"},
    {0x57FD, "setWorkPages", R, 1, 2, "sets the object's show page and (optionally) draw page"},
    {0x57FE, "fillWorkPage", R, 1, 2, "fills the object's draw page with one colour"},
    {0x57FF, "showWorkPage", R, 0, 1, "shows a work page (the object's show page unless given) in the game window"},
    // 'X' Direct3D textures and frames
    {0x58FA, "txLd", R, 2, 4, "loads a texture"},
    {0x58FB, "drawTx", R, 2, Open, "draws a texture"},
    {0x58FC, "d3dCtrl", R, 1, Open, "the 3D device by sub-command"},
    {0x58FD, "d3dDrawQueueCmd", R, 0, 5, "draws the 3D draw queue"},
    {0x58FE, "d3dBeginFrameCmd", R, 0, 2, "begins a 3D frame"},
    {0x58FF, "d3dEndFrameCmd", R, 0, Open, "ends a 3D frame"},
    // 'Y' frame timing
    {0x59F9, "pacingModeCmd", R, 0, 1, "sets the pacing mode (0 off, the default; 1 paces frames); the previous mode"},
    {0x59FA, "clearSkipCountCmd", N, 0, 0, "clears the count of skipped frames"},
    {0x59FB, "nextFrameCmd", N, 0, 0, "waits for the next frame under the pacing mode; the skip count"},
    {0x59FC, "startFrameClockCmd", N, 0, 0, "starts the frame clock now; the time"},
    {0x59FD, "waitUntilCmd", C, 1, 1,
     "waits until n ms after the timer base (negative: only asks); -1 when already past"},
    {0x59FE, "startTimerCmd", N, 0, 0, "sets the timer base of waitUntilCmd to now; the time"},
    {0x59FF, "sleepCmd", R, 1, 1, "sleeps n milliseconds"},
    // 'f' files
    {0x66FF, "fileCtrl", S, 1, Open, "files by sub-command: open, read, write, seek, close, find"},
    // 'p' object properties and animation
    {0x70FB, "objGet", R, 2, Open, "reads an object's properties"},
    {0x70FC, "objSet", R, 2, Open, "sets an object's properties"},
    {0x70FD, "animKey", R, 2, Open, "animation keys of an object"},
    {0x70FF, "waitFrames", R, 1, 1, "the selected object waits n frames"},
};

namespace {
// GroupName pairs a group character, which is the high byte of the tokens in that group, with the
// heading used for it. That heading matches the comment above the group's rows in builtinTable.
struct GroupName {
  // This is the group character, compared byte for byte against the argument of builtinGroupName.
  uint8_t group;
  // The heading stays a static string literal, so the pointer returned by builtinGroupName never
  // needs freeing.
  const char* name;
};
// The array holds 20 headings, in the same order as the groups of builtinTable. Since the array is
// sized by kBuiltinGroupCount, a group added to the table needs a line here as well, or
// builtinGroupName answers null for it.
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

// Tokens without a row come back as null. For example, 0x2EFA sits between trap (0x2EF9) and
// selectCursor (0x2EFB): lower_bound stops on 0x2EFB, the equality test fails, and the result is
// null. That is the same gap evalFunction treats as a word that names no built-in.
const BuiltinInfo* findBuiltin(uint16_t token) {
  // One past the last row; lower_bound answers this when every token in the table is smaller than
  // the one sought.
  const BuiltinInfo* end = builtinTable + kBuiltinCount;
  // The comparator takes (row, key) in the order std::lower_bound passes them. Together with the
  // sort order of builtinTable, it makes the search land on the first row whose token is not below
  // the key.
  const BuiltinInfo* it =
      std::lower_bound(builtinTable, end, token, [](const BuiltinInfo& b, uint16_t t) { return b.token < t; });
  // lower_bound only finds the first row that is not smaller, so the exact-token check is what
  // rejects a gap or a key above the last token. 0x7100, for instance, gives end and therefore
  // null.
  return (it != end && it->token == token) ? it : nullptr;
}

// This is a linear scan with an exact, case-sensitive byte comparison, and the first matching row
// wins. As a result "setparam" always yields the write form 0x4FF2, and 0x4FF9 can be reached only
// by token. The table names are not the body names in builtin_bodies.h: "clamp" is found here,
// "clampValue" is not.
const BuiltinInfo* findBuiltinByName(std::string_view name) {
  // Each row's C string is compared against the view's length and bytes, so a name with a trailing
  // space or a differing case does not match.
  for (const BuiltinInfo& b : builtinTable)
    if (name == b.name) return &b;
  // No row carries the name, so null is returned; callers must check before reading the token or
  // counts.
  return nullptr;
}

// This is a linear search over the 20 entries of groupNames. 'C' gives "cells", while a character
// with no built-ins, such as 'D', gives null.
const char* builtinGroupName(uint8_t group) {
  // Order does not matter here, since each group character appears only once in groupNames.
  for (const GroupName& g : groupNames)
    if (g.group == group) return g.name;
  // An unknown group byte ends here with null, not with an empty heading.
  return nullptr;
}
