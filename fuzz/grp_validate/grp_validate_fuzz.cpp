// Any image validateGrp accepts can be walked in full by the image readers: every entry of
// its tables and groups, both walks of every sprite stream, every block, tile frame, chip
// layer and glyph, without reading outside the input (the sanitizers watch the reads) and
// without placing a pixel outside the declared width and height (checked here). Until the
// drawing kernels exist the walk is the plain reader of the tests; they join this target as
// they land.
#include <cstdint>
#include <set>

#include "render2d/grp_validate.h"
#include "unit/render2d/grp_naive_decode.h"

namespace {

struct TooMuchWork {};

// Sums what it is given so that every read is used; stops walks whose pixel count grows far
// beyond what a run of the fuzzer can afford (a large solid tile repeated over many cells).
struct FuzzSink {
  uint64_t pixels = 0;
  uint32_t sum = 0;
  void pixel(int64_t x, int64_t y, uint32_t v, uint32_t e) {
    sum += uint32_t(x) ^ uint32_t(y) ^ v ^ e;
    if (++pixels > (uint64_t(1) << 22)) throw TooMuchWork{};
  }
  void escape() { __builtin_trap(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (validateGrp(data, size) != grpValid) return 0;
  FuzzSink sink;
  std::set<uint64_t> seen;
  try {
    naive::walkAll(data, 0, sink, seen);
  } catch (const TooMuchWork&) {
  }
  volatile uint32_t keep = sink.sum;
  (void)keep;
  return 0;
}
