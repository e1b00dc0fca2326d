// The object table: 768 script machines with their actor state, and the header the
// scheduler keeps. Layouts are those of the save file: every pointer field is a 32-bit
// arena address, and sizes and offsets are pinned below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "key.h"
#include "tagged_value.h"

using ArenaAddr = uint32_t;  // a pointer stored as a 32-bit arena address

// Frame kinds, two ASCII characters as a little-endian word.
enum : int32_t {
  FrameCall = 0x4143,        // "CA": CA, CM or a quick call
  FrameCallLocal = 0x4C43,   // "CL"
  FrameCallExpr = 0x4643,    // "CF": call from inside an expression
  FrameWhile = 0x4857,       // "WH"
  FrameFor = 0x4F46,         // "FO"
  FrameSwitch = 0x5753,      // "SW"
};

struct IpFrame {
  int32_t module;
  int32_t pc;
  int32_t kind;
  int32_t blockFlag;
  int32_t argc;
};
static_assert(sizeof(IpFrame) == 20);

constexpr int kIpStackSize = 128;  // at most 127 in use
constexpr int kObjectSlots = 768;
constexpr int kAnimKeys = 32;
constexpr int kQuickCalls = 256;

struct SpriteMain {  // the main block of SpriteParams, 72 bytes
  float x, y, z, sx, sy, ox, oy, r, rx, ry;
  int32_t opt;
  int32_t col[5];
  int32_t reserved;
  int32_t lv;
};
static_assert(sizeof(SpriteMain) == 72);

struct SpriteParams {
  SpriteMain main;
  uint8_t uv[32];
  uint8_t vertex[48];
  int32_t flags, pX, pY, pColor, expHi, expLo, reserved;
};
static_assert(sizeof(SpriteParams) == 180);
static_assert(offsetof(SpriteParams, uv) == 72);
static_assert(offsetof(SpriteParams, vertex) == 104);
static_assert(offsetof(SpriteParams, flags) == 152);

// One animation key: how long it shows (or a chain code), what it draws and the drawing
// parameters it gives the object when it is taken.
struct AnimKey {
  int32_t duration;  // frames 0-0xFFFF, or ChainKeySplit / ChainKeyJoint
  int32_t cell;      // kKeyOwnCell: the object's own cellNo
  int32_t imageNo;
  SpriteParams sprite;
};
static_assert(sizeof(AnimKey) == 192);
static_assert(offsetof(AnimKey, sprite) == 12);

// Duration words of chained keys, drawn together with the key before them: with their own
// parameters as they are, or with the object's x, y, z, r and lv added.
constexpr int32_t ChainKeySplit = key("SPLIT");
constexpr int32_t ChainKeyJoint = key("JOINT");
constexpr int32_t kKeyOwnCell = int32_t(0x80000000u);

// Key field mask: a set bit keeps the object's own value when a key is taken.
enum : uint32_t {
  KeyKeepImage = 0x1,
  KeyKeepLevel = 0x2,
  KeyKeepOpt = 0x4,
  KeyKeepColours = 0x8,
  KeyKeepSx = 0x10,
  KeyKeepSy = 0x20,
  KeyKeepR = 0x40,
  KeyKeepUv = 0x80,
  KeyKeepVertex = 0x100,
};

struct ScriptObject {
  // Interpreter state.
  TaggedValue value;
  int32_t ipDepth;
  int32_t module;  // -1: idle
  int32_t pc;
  int32_t kind;
  int32_t blockFlag;
  int32_t argc;
  IpFrame ipStack[kIpStackSize];
  ArenaAddr code;      // the module's code words, past its length word
  ArenaAddr messages;  // the module's message table
  int32_t frameBase;
  int32_t frameDepth;
  int32_t frameSizes[kIpStackSize];
  ArenaAddr locals;  // local cell array
  // Actor state.
  int32_t showPage;
  int32_t drawPage;
  int32_t id;  // 0 free, -1 dying, bit 31 not yet activated, INT_MAX thread and event machines
  uint32_t yieldFlags;
  int32_t cellNo;
  int32_t imageNo;
  int32_t cacheCell;
  int32_t cacheSubImage;
  int32_t wait;
  int32_t user[4];
  int32_t attribute;
  int32_t chainStart;
  SpriteParams sprite;
  float velocity[6];  // dx, dy, dz, dr, dsx, dsy
  float accel[6];
  int32_t queuePage;
  AnimKey keys[kAnimKeys];
  int32_t keyIndex;
  int32_t keysAdded;
  int32_t keysActive;
  int32_t keyCountdown;
  uint32_t keyFieldMask;
  int32_t params[16];
  int32_t entryPc;
  int32_t entryModule;
  int32_t parentId;
  int32_t parentSlot;
  int32_t shapeRef;
  ArenaAddr currentObject;
  uint8_t d3dWork[64];
};
static_assert(sizeof(ScriptObject) == 9732);
static_assert(offsetof(ScriptObject, ipStack) == 32);
static_assert(offsetof(ScriptObject, code) == 2592);
static_assert(offsetof(ScriptObject, locals) == 3120);
static_assert(offsetof(ScriptObject, id) == 3132);
static_assert(offsetof(ScriptObject, sprite) == 3184);
static_assert(offsetof(ScriptObject, keys) == 3416);
static_assert(offsetof(ScriptObject, params) == 9580);
static_assert(offsetof(ScriptObject, d3dWork) == 9668);

// Yield flags: asleep (runs no statement while the wait word is positive, stops after each
// statement while set), and yield for the rest of this frame.
enum : uint32_t {
  YieldAsleep = 0x1,
  YieldFrame = 0x2,
};

// Velocity and acceleration indexes.
enum { MotionX, MotionY, MotionZ, MotionR, MotionSx, MotionSy };

// Id words: bit 31 marks an object created this frame and not yet activated; -1 one that
// ended and waits to be freed; ids are compared with bit 31 masked off.
constexpr uint32_t kIdPending = 0x80000000u;
constexpr int32_t kIdDying = -1;
constexpr int32_t kSystemMachineId = int32_t(0x80000000u);
constexpr int32_t kThreadMachineId = 0x7FFFFFFF;
constexpr size_t kEventMachineSize = sizeof(ScriptObject) + 4;  // followed by a thread handle word

// Aligned as a word: a slot is read and written whole, across threads.
struct alignas(4) QuickCall {
  uint16_t module;
  uint16_t pc;
};
static_assert(sizeof(QuickCall) == 4);

struct ObjectTable {
  int32_t unused0;
  int32_t focusSlot;
  int32_t scratch;  // cleared by every scheduler call
  int32_t liveCount;
  int32_t objectLimit;
  int32_t pendingKills;
  int32_t pendingActivations;
  uint32_t flags;  // bit 0: restart request
  int32_t userWord;
  int32_t unused[4];
  int32_t schedulerCalls;
  ScriptObject slots[kObjectSlots];
  ArenaAddr moduleTable;  // the ProjectInfo block
  ArenaAddr globalTable;  // global TaggedValue cells
  QuickCall quickCalls[kQuickCalls];
  int32_t spare;
  int32_t runningThreads;
};
static_assert(offsetof(ObjectTable, slots) == 56);
static_assert(offsetof(ObjectTable, moduleTable) == 7474232);
static_assert(offsetof(ObjectTable, quickCalls) == 7474240);
static_assert(sizeof(ObjectTable) == 7475272);

constexpr uint32_t kRestartRequest = 1;

// The engine's object table; null outside an engine run.
extern ObjectTable* objectTable;
