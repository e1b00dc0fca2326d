// Object motion between statements: the wait word and its conditions, animation keys and
// their chains, the per-frame motion step, the quarter-turn movement and the hand-off of an
// object's cells to the draw queue.
#pragma once
#include <cstdint>

#include "script_object.h"

inline constexpr const char* kErrCacheCell = "err:registQue:cacheCell(%d";

// Wait word: 1..0xFFFF frames, or a condition kind in bits 16-23 with a target in the low
// 16 bits (and, for kind 4, a frame budget in bits 24-31).
constexpr int32_t kWaitFramesMax = 0xFFFF;
enum : int32_t {
  WaitUntilY = 1,       // t <= y
  WaitFalling = 2,      // dy > 0
  WaitStopped = 3,      // dx == 0 and dy == 0
  WaitUntilYOrTime = 4, // t <= y, or the budget ran out
};

// One frame of keys, motion and wait countdown.
void stepMotion(ScriptObject* vm);
// Moves x, y, z by (dx, dy, dz) turned to the attribute word's quarter; returns the quarter.
int moveByAngle(ScriptObject* vm, int32_t attribute, float dx, float dy, float dz);
// Ends a conditional wait (the word becomes 1) when its condition holds.
void updateWait(ScriptObject* vm);
// Queues the object's cell and its chained keys for drawing.
void registQue(ScriptObject* vm);
// registQue for every live activated object; returns 768.
int registQueAll();
// Appends a key after those added since the last wait (at most 32); a cell of kKeyOwnCell
// takes the object's cellNo. The first key since a wait restarts the list at key 0.
void addAnimKey(ScriptObject* vm, int32_t duration, int32_t imageNo, int32_t cell, const SpriteParams& params);
// Starts a wait of n (a frame count or a conditional word) on the object and gives it its
// first motion step at once; keys added since the last wait become the active ones.
void waitFrames(ScriptObject* vm, int32_t n);
