/*
 * Moves script objects frame by frame and hands their cells to the draw queue. addAnimKey appends
 * keys to a pending list. waitFrames makes that list the active one and starts a wait. stepMotion
 * then runs once per frame: it takes the next key when the countdown reaches zero, moves the
 * object by its velocity turned to the attribute's quarter, checks the wait condition, adds
 * acceleration and queues the cells. takeKey and registQue share keyIndex and chainStart, which
 * mark the chain of keys drawn beside the current one.
 */
#include "vm/motion.h"

#include <cstring>

#include "render2d/cell_queue.h"
#include "render2d/cells.h"
#include "ground/log.h"

namespace {

bool isChainKey(int32_t duration) { return duration == ChainKeySplit || duration == ChainKeyJoint; }

int32_t activeKeys(const ScriptObject* vm) {
  int32_t n = vm->keysActive;
  // Clamps a corrupt count, so a negative keysActive gives 0 and one above kAnimKeys gives
  // kAnimKeys.
  return n < 0 ? 0 : n > kAnimKeys ? kAnimKeys : n;
}

// Takes the key at the key index: its countdown and drawing fields become the object's,
// except the fields the key mask keeps; the flag block always comes from the key.
void takeKey(ScriptObject* vm) {
  int32_t n = activeKeys(vm);
  int32_t k = vm->keyIndex;
  // An out-of-range index falls back to key 0 instead of reading past the list.
  if (k < 0 || k >= n) k = 0;
  const AnimKey& key = vm->keys[k];
  SpriteParams& s = vm->sprite;
  uint32_t keep = vm->keyFieldMask;
  vm->keyCountdown = key.duration;
  if (!(keep & KeyKeepImage)) vm->imageNo = key.imageNo;
  if (!(keep & KeyKeepLevel)) s.main.lv = key.sprite.main.lv;
  if (!(keep & KeyKeepOpt)) s.main.opt = key.sprite.main.opt;
  if (!(keep & KeyKeepColours)) std::memcpy(s.main.col, key.sprite.main.col, sizeof s.main.col);
  if (!(keep & KeyKeepSx)) s.main.sx = key.sprite.main.sx;
  if (!(keep & KeyKeepSy)) s.main.sy = key.sprite.main.sy;
  if (!(keep & KeyKeepR)) s.main.r = key.sprite.main.r;
  if (!(keep & KeyKeepUv)) std::memcpy(s.uv, key.sprite.uv, sizeof s.uv);
  if (!(keep & KeyKeepVertex)) std::memcpy(s.vertex, key.sprite.vertex, sizeof s.vertex);
  s.flags = key.sprite.flags;
  s.pX = key.sprite.pX;
  s.pY = key.sprite.pY;
  s.pColor = key.sprite.pColor;
  s.expHi = key.sprite.expHi;
  s.expLo = key.sprite.expLo;
  s.reserved = key.sprite.reserved;

  // The keys chained to this one are drawn with it; the next timed key follows them.
  vm->chainStart = 0;
  int32_t next = k + 1;
  if (next < n && isChainKey(vm->keys[next].duration)) {
    vm->chainStart = next;
    while (next < n && isChainKey(vm->keys[next].duration)) ++next;
  }
  // Wraps after the last key. For example, with n=4, taking key 1 while keys 2 and 3 are chain
  // keys gives chainStart=2 and next=4, so keyIndex becomes 0.
  vm->keyIndex = next < n ? next : 0;
}

// The cache cell's data when it holds a texture record; false (logged) otherwise.
bool cacheData(const ScriptObject* vm, int32_t* data) {
  int32_t c = vm->cacheCell;
  if (!validCell(c) || cellTable.cell[c].slotType != cellTexture) {
    logOut(kErrCacheCell, vm, c);
    return false;
  }
  *data = int32_t(cellTable.cell[c].data);
  return true;
}

}  // namespace

int moveByAngle(ScriptObject* vm, int32_t attribute, float dx, float dy, float dz) {
  uint32_t word = uint32_t(attribute);
  // A high half of 0x0001 forces angle 0, whatever the low half holds.
  uint32_t angle = (word >> 16) == 0x0001 ? 0 : word & 0xFFFF;
  // Adding 0x20 rounds angles just below a boundary into the next quarter. For example, 0x3FE0
  // gives q=1, and 0xFFF0 wraps to 0x10010, which gives q=0.
  int q = int(((angle + 0x20) & 0xC000) >> 14);
  SpriteMain& m = vm->sprite.main;
  switch (q) {
    case 0:
      m.x += dx;
      m.y += dy;
      break;
    case 1:
      m.y += dx;
      m.x -= dy;
      break;
    case 2:
      m.x -= dx;
      m.y -= dy;
      break;
    default:
      m.y -= dx;
      m.x += dy;
      break;
  }
  m.z += dz;
  return q;
}

void updateWait(ScriptObject* vm) {
  uint32_t word = uint32_t(vm->wait);
  // Plain frame counts have kind 0, so the default case leaves them to stepMotion's countdown.
  int32_t kind = int32_t((word >> 16) & 0xFF);
  float target = float(word & 0xFFFF);
  const float* v = vm->velocity;
  bool done = false;
  switch (kind) {
    case WaitUntilY:
      done = target <= vm->sprite.main.y;
      break;
    case WaitFalling:
      done = v[MotionY] > 0;
      break;
    case WaitStopped:
      done = v[MotionX] == 0 && v[MotionY] == 0;
      break;
    case WaitUntilYOrTime:
      if (target <= vm->sprite.main.y || (word >> 24) == 0) done = true;
      else vm->wait = int32_t(word - 0x01000000u);
      break;
    default:
      break;
  }
  // Setting the word to 1 lets stepMotion's countdown end the wait in this same frame and wake the
  // object.
  if (done) vm->wait = 1;
}

void stepMotion(ScriptObject* vm) {
  if (vm->keysActive > 0 && vm->keyCountdown == 0) takeKey(vm);
  // Countdowns above kWaitFramesMax never count down, so such a key is held indefinitely.
  if (vm->keyCountdown > 0 && vm->keyCountdown <= kWaitFramesMax) vm->keyCountdown--;

  float* v = vm->velocity;
  moveByAngle(vm, vm->attribute, v[MotionX], v[MotionY], v[MotionZ]);
  SpriteMain& m = vm->sprite.main;
  m.r += v[MotionR];
  m.sx += v[MotionSx];
  m.sy += v[MotionSy];
  updateWait(vm);
  // Acceleration is added after the move, so this frame's movement uses the old velocity.
  for (int i = 0; i < 6; ++i) v[i] += vm->accel[i];
  registQue(vm);

  // Only plain frame counts qualify here; conditional words exceed kWaitFramesMax.
  if (vm->wait > 0 && vm->wait <= kWaitFramesMax && --vm->wait == 0) vm->yieldFlags &= ~(YieldAsleep | YieldFrame);
}

void registQue(ScriptObject* vm) {
  if (vm->cellNo < 0) return;
  const SpriteParams& s = vm->sprite;
  if (vm->imageNo >= 0) {
    int32_t extra[2] = {0, 0};
    if (vm->cacheCell != -1) {
      // A bad cache cell drops the whole queueing, chained keys included.
      if (!cacheData(vm, &extra[1])) return;
      extra[0] = vm->cacheSubImage;
    }
    regCell(vm->queuePage, vm->cellNo, &s.main, s.uv, s.vertex, vm->imageNo, s.flags, extra);
  }
  if (vm->chainStart == 0) return;
  int32_t n = activeKeys(vm);
  for (int32_t k = vm->chainStart; k > 0 && k < n && isChainKey(vm->keys[k].duration); ++k) {
    const AnimKey& key = vm->keys[k];
    SpriteMain main = key.sprite.main;
    // Joint keys are placed relative to the object's position, rotation and level; split keys draw
    // with their own absolute values.
    if (key.duration == ChainKeyJoint) {
      main.x += s.main.x;
      main.y += s.main.y;
      main.z += s.main.z;
      main.r += s.main.r;
      main.lv += s.main.lv;
    }
    regCell(vm->queuePage, key.cell, &main, key.sprite.uv, key.sprite.vertex, key.imageNo, key.sprite.flags,
            nullptr);
  }
}

int registQueAll() {
  if (objectTable) {
    for (int i = 1; i < kObjectSlots; ++i) {
      ScriptObject* vm = &objectTable->slots[i];
      // Free, dying and not-yet-activated slots are skipped.
      if (vm->id == 0 || vm->id == kIdDying || (uint32_t(vm->id) & kIdPending)) continue;
      registQue(vm);
    }
  }
  return kObjectSlots;
}

void addAnimKey(ScriptObject* vm, int32_t duration, int32_t imageNo, int32_t cell, const SpriteParams& params) {
  int32_t k = vm->keysAdded;
  // Keys beyond a full list are silently dropped.
  if (k < 0 || k >= kAnimKeys) return;
  if (k == 0) {
    vm->keyIndex = 0;
    vm->keyCountdown = 0;
  }
  AnimKey& key = vm->keys[k];
  key.duration = duration;
  key.cell = cell == kKeyOwnCell ? vm->cellNo : cell;
  key.imageNo = imageNo;
  key.sprite = params;
  vm->keysAdded = k + 1;
}

void waitFrames(ScriptObject* vm, int32_t n) {
  vm->wait = n;
  if (vm->keysAdded > 0) {
    // The countdown of 0 makes the stepMotion call below take key 0 at once.
    vm->keysActive = vm->keysAdded > kAnimKeys ? kAnimKeys : vm->keysAdded;
    vm->keysAdded = 0;
    vm->keyCountdown = 0;
  }
  vm->yieldFlags = (vm->yieldFlags | YieldAsleep) & ~uint32_t(YieldFrame);
  stepMotion(vm);
  // With n=1 the step has already counted the wait to 0 and cleared both flags, so YieldFrame
  // alone makes the object yield for this frame without sleeping.
  if (n == 1) vm->yieldFlags |= YieldFrame;
}
