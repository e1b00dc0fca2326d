// The per-frame draw queue that feeds the 3D frames.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script_object.h"

// Empties the queue and resets its view and scroll origins.
void initCellQueue();

// Registers one draw of cell source on queue page `page`: the sprite's main block, its UV
// and vertex blocks (null: zero), the image number pNo, the first flag word and the 8-byte
// extra {sub-image, cache data} (null: none). 0 or -1.
int regCell(int32_t page, int32_t source, const SpriteMain* sprite, const uint8_t* uv, const uint8_t* vertices,
            int32_t pNo, int32_t flags, const int32_t* extra);

// Until the queue draws, registrations are recorded as they come, so the callers' hand-off
// can be read back.
struct RecordedCell {
  int32_t page;
  int32_t source;
  SpriteMain sprite;
  uint8_t uv[32];
  uint8_t vertices[48];
  int32_t pNo;
  int32_t flags;
  int32_t extra[2];
  bool hasExtra;
};
constexpr size_t kRecordedCellLimit = 4 * 768;  // four pages of 768 entries
size_t recordedCellCount();
const RecordedCell* recordedCells();
void clearRecordedCells();
