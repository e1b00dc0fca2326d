/*
 * Records each cell registration in a fixed array and does not draw it. regCell copies the
 * sprite's main block and the fixed-size UV and vertex blocks, zeroing any passed as null.
 * recordedCells and recordedCellCount expose the array, and clearRecordedCells, also run by
 * initCellQueue, rewinds the count.
 */
#include "render2d/cell_queue.h"

#include <cstring>

namespace {

RecordedCell recorded[kRecordedCellLimit];
size_t recordedCount = 0;

}  // namespace

void initCellQueue() { clearRecordedCells(); }

int regCell(int32_t page, int32_t source, const SpriteMain* sprite, const uint8_t* uv, const uint8_t* vertices,
            int32_t pNo, int32_t flags, const int32_t* extra) {
  // When the array is full or there is no sprite, nothing is recorded and -1 is returned; the
  // count rises only when a registration is kept.
  if (recordedCount >= kRecordedCellLimit || !sprite) return -1;
  RecordedCell& r = recorded[recordedCount++];
  r.page = page;
  r.source = source;
  r.sprite = *sprite;
  if (uv) std::memcpy(r.uv, uv, sizeof r.uv);
  else std::memset(r.uv, 0, sizeof r.uv);
  if (vertices) std::memcpy(r.vertices, vertices, sizeof r.vertices);
  else std::memset(r.vertices, 0, sizeof r.vertices);
  r.pNo = pNo;
  r.flags = flags;
  // hasExtra keeps null extra apart from an extra that really holds two zeros.
  r.hasExtra = extra != nullptr;
  r.extra[0] = extra ? extra[0] : 0;
  r.extra[1] = extra ? extra[1] : 0;
  return 0;
}

size_t recordedCellCount() { return recordedCount; }
const RecordedCell* recordedCells() { return recorded; }
void clearRecordedCells() { recordedCount = 0; }
