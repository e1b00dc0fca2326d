// LZSS streams: the input is a compressed block (u32 unpacked size, then the stream). It is
// decoded into a buffer of exactly the declared size, as the archive reader bounds it. The
// input is also encoded by the archive writer and must decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ground/archive.h"
#include "tools/qmpack/pack_writer.h"
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4) {
    uint32_t n = packwriter::getU32(data);
    uint32_t streamSize = uint32_t(size - 4);
    if (uint64_t(n) <= uint64_t(streamSize) * 9) {
      // Exact-size heap copies, so that any read or write outside them is caught.
      std::unique_ptr<uint8_t[]> stream(new uint8_t[streamSize ? streamSize : 1]);
      std::memcpy(stream.get(), data + 4, streamSize);
      std::unique_ptr<uint8_t[]> out(new uint8_t[n ? n : 1]);
      decodeLzss(stream.get(), streamSize, out.get(), n);
    }
  }
  std::vector<uint8_t> packed = packwriter::encodeLzss(data, size);
  std::unique_ptr<uint8_t[]> back(new uint8_t[size ? size : 1]);
  if (decodeLzss(packed.data(), uint32_t(packed.size()), back.get(), uint32_t(size)) != 0) std::abort();
  if (size && std::memcmp(back.get(), data, size) != 0) std::abort();
  return 0;
}
