#include "ground/pack_handle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/game_folder.h"
#include "ground/archive.h"
#include "tools/qmpack/pack_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using packwriter::Member;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes pattern(size_t n, int salt) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + salt + i / 251);
  return v;
}

int openFiles() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)e;
    ++n;
  }
  return n;
}

// Reads the whole member through the handle in pieces of the given size.
Bytes readAll(PackHandle* h, uint32_t piece) {
  Bytes out, buf(piece);
  for (;;) {
    int32_t r = packRead(h, 1, piece, buf.data());
    EXPECT_GE(r, 0);
    if (r <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + r);
  }
  return out;
}

class PackHandleTest : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    fdsBefore_ = openFiles();
  }
  void TearDown() override {
    EXPECT_EQ(openFiles(), fdsBefore_) << "file handles left open";
    GameFolder::TearDown();
  }
  int fdsBefore_ = 0;
};

}  // namespace

TEST_F(PackHandleTest, EveryMemberKindReadsBackWithSeeks) {
  // A handle reads a member's stored bytes: for a compressed member that is the packed block.
  std::vector<Member> members;
  std::vector<Bytes> raw;
  int kinds[] = {kPackStored, kPackLzss, kPackLzssRgb, kPackLzssShared, kPackLzssBias + 3, 9};
  for (int k = 0; k < 6; ++k) {
    raw.push_back(pattern(size_t(3000 + 517 * k), k));
    members.push_back(Member{"m" + std::to_string(k), kinds[k], packwriter::packMemberData(raw.back(), kinds[k])});
  }
  writeFile("snd.a", packwriter::buildArchive(members));
  for (int k = 0; k < 6; ++k) {
    const Bytes& stored = members[size_t(k)].stored;
    PackHandle h;
    std::string name = "snd/m" + std::to_string(k);
    ASSERT_EQ(packOpen(name.c_str(), &h, 1), 0) << name;
    EXPECT_EQ(h.size, int32_t(stored.size()));
    EXPECT_EQ(readAll(&h, 1000), stored) << name;
    // Seek into the middle, then back to the start.
    uint32_t mid = uint32_t(stored.size() / 3);
    EXPECT_EQ(packSeek(&h, int32_t(mid)), int32_t(mid));
    EXPECT_EQ(readAll(&h, 333), Bytes(stored.begin() + mid, stored.end())) << name;
    EXPECT_EQ(packSeek(&h, 0), 0);
    EXPECT_EQ(readAll(&h, 4096), stored) << name;
    EXPECT_EQ(packClose(&h), 0);
    if (kinds[k] == kPackStored || kinds[k] == 9) {
      EXPECT_EQ(stored, raw[size_t(k)]);
    }
  }
}

TEST_F(PackHandleTest, ReadsAreClippedAtTheMemberEnd) {
  Bytes ten = pattern(10, 1);
  writeFile("a.a", packwriter::buildArchive({Member{"ten", 0, ten}, Member{"z", 0, pattern(50, 2)}}));
  PackHandle h;
  ASSERT_EQ(packOpen("+a/ten", &h, 0), 0);
  uint32_t items[10] = {};
  EXPECT_EQ(packSeek(&h, 4), 4);
  // 10 items of 4 bytes with 6 bytes left: 6 bytes are read, one whole item.
  EXPECT_EQ(packRead(&h, 4, 10, items), 1);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(items), reinterpret_cast<uint8_t*>(items) + 6),
            Bytes(ten.begin() + 4, ten.end()));
  EXPECT_EQ(packRead(&h, 4, 10, items), 0);
  // Past the end: the seek is allowed, the read gives 0 and nothing of the next member.
  EXPECT_EQ(packSeek(&h, 40), 40);
  EXPECT_EQ(packRead(&h, 1, 8, items), 0);
  EXPECT_EQ(packSeek(&h, -1), -1);
  EXPECT_EQ(packRead(&h, 0, 8, items), 0);
  packClose(&h);
}

TEST_F(PackHandleTest, LooseFilesAndTheDashRule) {
  writeText("-voice.wav", "dashed");
  writeText("voice.wav", "plain");
  writeFile("se.a", packwriter::buildArchive({Member{"hit", 0, bytesOf("member")}}));
  writeText("se/hit", "loose!");
  struct Case {
    const char* name;
    int field;
    const char* content;
  } cases[] = {
      {"-voice.wav", 0, "dashed"},  // the '-' stays part of the file name
      {"-voice.wav", 1, "dashed"},
      {"+-voice.wav", 0, "dashed"},
      {"voice.wav", 0, "plain"},
      {"se/hit", 0, "loose!"},      // field 0 without '+': the loose file, archive or not
      {"se/hit", 2, "member"},
      {"+se/hit", 0, "member"},
  };
  for (const auto& c : cases) {
    PackHandle h;
    ASSERT_EQ(packOpen(c.name, &h, c.field), 0) << c.name;
    EXPECT_EQ(readAll(&h, 3), bytesOf(c.content)) << c.name;
    packClose(&h);
  }
  // loadFile removes the '-' instead.
  uint8_t* block = nullptr;
  ASSERT_EQ(loadFile(0, "-voice.wav", &block), 5);
  arenaFree(block);
  // Loose seeks go from the file's start.
  PackHandle h;
  ASSERT_EQ(packOpen("voice.wav", &h, 0), 0);
  EXPECT_EQ(h.size, -1);
  EXPECT_EQ(packSeek(&h, 2), 2);
  EXPECT_EQ(readAll(&h, 10), bytesOf("ain"));
  packClose(&h);
}

TEST_F(PackHandleTest, FailedOpensLeaveNothingOpen) {
  writeFile("ok.a", packwriter::buildArchive({Member{"m", 0, pattern(20, 3)}}));
  Bytes outside = packwriter::buildArchive({Member{"m", 0, pattern(20, 3)}});
  outside.resize(outside.size() - 1);
  writeFile("cut.a", outside);
  writeText("bad.a", "not an archive");
  std::string longFolder(62, 'f');
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"missing.txt", -1},
      {"+nope/m", -1},
      {"+bad/m", -1},
      {"+ok/x", -2},
      {"+cut/m", -3},
      {"+ok", -1},                     // no folder: no archive named
      {"+" + longFolder + "/m", -1},   // folder longer than the 64-byte name buffer allows
  };
  for (const auto& c : cases) {
    PackHandle h;
    EXPECT_EQ(packOpen(c.name.c_str(), &h, 0), c.result) << c.name;
    EXPECT_EQ(h.archive.file, -1) << c.name;
    EXPECT_EQ(h.size, 0) << c.name;
    uint8_t b;
    EXPECT_EQ(packRead(&h, 1, 1, &b), 0);
    EXPECT_EQ(packClose(&h), 0);
  }
}

TEST_F(PackHandleTest, EmptyMemberIsReleasedOnClose) {
  writeFile("e.a", packwriter::buildArchive({Member{"empty", 0, {}}, Member{"full", 0, pattern(4, 0)}}));
  PackHandle h;
  ASSERT_EQ(packOpen("+e/empty", &h, 0), 0);
  EXPECT_EQ(h.size, 0);
  uint8_t b[4];
  EXPECT_EQ(packRead(&h, 1, 4, b), 0);
  // A handle of size 0 has nowhere to go: a seek answers 0 and reads still give nothing.
  EXPECT_EQ(packSeek(&h, 3), 0);
  EXPECT_EQ(h.position, 0);
  EXPECT_EQ(packRead(&h, 1, 4, b), 0);
  packClose(&h);  // the fixture checks that the archive's file was closed
}
