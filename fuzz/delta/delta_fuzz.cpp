// Delta-filtered images: the first input byte picks the kind (3, 5 or 128..137), the rest is
// the unpacked member. The filter runs on an exact-size heap copy, as the archive reader runs
// it after unpacking. Where the writer can reproduce the image exactly, its encoding must
// filter back to the image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ground/archive.h"
#include "tools/qmpack/pack_writer.h"
#include "fuzz/fuzz_target.h"

namespace {

int kindFor(uint8_t b) {
  int pick = b % 12;
  return pick == 0 ? kPackLzssRgb : pick == 1 ? kPackLzssShared : kPackLzssBias + (pick - 2);
}

int filter(int kind, uint8_t* image, uint32_t size) {
  if (kind == kPackLzssRgb) return deltaDecodeRgb(image, size);
  if (kind == kPackLzssShared) return deltaDecodeRgbShared(image, size);
  return deltaDecodeRgbSharedBias(image, size, kind & 15);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int kind = kindFor(data[0]);
  uint32_t n = uint32_t(size - 1);
  std::unique_ptr<uint8_t[]> image(new uint8_t[n ? n : 1]);
  std::memcpy(image.get(), data + 1, n);
  if (isPlainImage32(image.get(), n)) filter(kind, image.get(), n);

  std::vector<uint8_t> original(data + 1, data + size);
  if (isPlainImage32(original.data(), n) && packwriter::deltaKindFits(original)) {
    std::vector<uint8_t> encoded = original;
    packwriter::deltaEncode(encoded, kind);
    std::unique_ptr<uint8_t[]> back(new uint8_t[n]);
    std::memcpy(back.get(), encoded.data(), n);
    if (filter(kind, back.get(), n) != 0 || std::memcmp(back.get(), original.data(), n) != 0) std::abort();
  }
  return 0;
}
