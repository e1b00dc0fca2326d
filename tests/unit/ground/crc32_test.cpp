/*
 * Checks the CRC-32 helpers: the one-shot crc32 against fixed values, crc32Continue as the way to
 * extend a running CRC, and crc32File, which reads an open file chunk by chunk into a caller's
 * buffer and reports each chunk through an optional callback with a context pointer.
 */
#include "ground/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_folder.h"
#include "platform/path.h"

TEST(Crc32, CheckValues) {
  EXPECT_EQ(crc32("123456789", 9), 0xFC891918u);
  EXPECT_EQ(crc32("abc", 3), 0x648CBB73u);
  EXPECT_EQ(crc32("", 0), 0u);
  // crc32Continue takes the running value in complemented form. To resume after "12345", the
  // finished result is XOR-ed with 0xFFFFFFFF, and the two parts then give the same value as the
  // whole string.
  EXPECT_EQ(crc32Continue("6789", crc32("12345", 5) ^ 0xFFFFFFFFu, 4), 0xFC891918u);
}

namespace {

class FileCrc : public GameFolder {
 protected:
  // CRC of a file through crc32File in chunks of chunk bytes.
  uint32_t fileCrc(const std::string& name, uint32_t chunk, int* result, int* calls = nullptr) {
    int file = fileOpen(name.c_str(), FileOpenMode::ReadExisting);
    EXPECT_GE(file, 0);
    uint32_t size = uint32_t(fileSize(file));
    std::vector<uint8_t> buffer(chunk);
    uint32_t crc = 0;
    *result = crc32File(file, size, buffer.data(), chunk, &crc,
                        [](void* c, uint32_t, uint32_t) { if (c) ++*static_cast<int*>(c); }, calls);
    fileClose(file);
    return crc;
  }
};

}  // namespace

TEST_F(FileCrc, OneChunkIsThePlainCrcAndLaterChunksKeepTheComplement) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
  writeFile("data.bin", data);
  int r = -1, calls = 0;
  EXPECT_EQ(fileCrc("data.bin", 1000, &r, &calls), crc32(data.data(), data.size()));
  EXPECT_EQ(r, 0);
  EXPECT_EQ(calls, 1);
  // Three chunks: each continues from the previous result as returned, complement and all.
  uint32_t chained = 0xFFFFFFFFu;
  for (size_t at = 0; at < data.size(); at += 400)
    chained = crc32Continue(data.data() + at, chained, std::min<size_t>(400, data.size() - at));
  calls = 0;
  uint32_t crc = fileCrc("data.bin", 400, &r, &calls);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(crc, chained);
  EXPECT_NE(crc, crc32(data.data(), data.size()));
  EXPECT_EQ(kFileCrcChunk, 5242880u);
}

TEST_F(FileCrc, ShortFileIsAReadError) {
  writeText("short.bin", "abc");
  int file = fileOpen("short.bin", FileOpenMode::ReadExisting);
  uint8_t buffer[16];
  uint32_t crc = 0;
  EXPECT_EQ(crc32File(file, 10, buffer, sizeof buffer, &crc, nullptr, nullptr), -1);
  fileClose(file);
}
