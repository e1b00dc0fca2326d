#include "ground/archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/game_folder.h"
#include "grp.h"
#include "platform/arena.h"
#include "platform/path.h"
#include "ground/file_util.h"
#include "tools/qmpack/pack_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using packwriter::Member;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

void putU32(Bytes& v, size_t at, uint32_t x) {
  for (int k = 0; k < 4; ++k) v[at + k] = uint8_t(x >> (8 * k));
}

// A plain 32-bit image of w x h pixels; pixel(i) gives B, G, R with the fourth byte 0.
Bytes makeImage(int32_t w, int32_t h, uint32_t (*pixel)(int)) {
  int64_t count = int64_t(w) * h;
  Bytes img(kGrpHeaderSize + size_t(count > 0 ? count : 0) * 4, 0);
  putU32(img, 0, uint32_t(w));
  putU32(img, 4, uint32_t(h));
  putU32(img, 16, kGrpPlain32);
  for (int64_t i = 0; i < count; ++i) putU32(img, kGrpHeaderSize + size_t(i) * 4, pixel(int(i)) & 0xFFFFFF);
  return img;
}

uint32_t gradient(int i) { return uint32_t(i * 3) | (uint32_t(i * 5 + 7) << 8) | (uint32_t(200 - i) << 16); }
uint32_t noise(int i) { return uint32_t(i) * 2654435761u >> 8; }

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

Bytes textBytes(size_t n) {
  static const char* words[] = {"move ", "cell ", "wait 16\n", "if x > 3 ", "goto loop\n", "text \"hello\" "};
  Bytes v;
  for (size_t i = 0; v.size() < n; ++i) {
    const char* w = words[(i * 7 + i / 3) % 6];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

// Loads through loadFile and hands back the bytes (the arena block is released).
int load(int field, const char* name, Bytes* out = nullptr) {
  uint8_t* block = nullptr;
  int r = loadFile(field, name, &block);
  if (r >= 0) {
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(arenaIsBlock(block));
    if (out) out->assign(block, block + r);
    arenaFree(block);
  } else {
    EXPECT_EQ(block, nullptr);
  }
  return r;
}

Bytes decode(const Bytes& stream, uint32_t n, int* result = nullptr) {
  Bytes out(n, 0xCC);
  int r = decodeLzss(stream.data(), uint32_t(stream.size()), out.data(), n);
  if (result) *result = r;
  return out;
}

class Archive : public GameFolder {};

}  // namespace

TEST(Lzss, SmallVectors) {
  // One flag byte of literals.
  Bytes lit = {0xFF, 'q', 'u', 'i', 'l', 'l', 'm', 'e', 'r'};
  EXPECT_EQ(decode(lit, 8), bytesOf("quillmer"));
  // A match on ring position 0 before anything was written reads the zero-filled ring.
  EXPECT_EQ(decode({0x00, 0x00, 0x00}, 3), Bytes(3, 0));
  // 'a' lands at ring position 4078 (0xFEE); a match there of length 5 overlaps its own
  // output and repeats the byte.
  EXPECT_EQ(decode({0x01, 'a', 0xEE, 0xF2}, 6), bytesOf("aaaaaa"));
  // Output stops in the middle of a match.
  EXPECT_EQ(decode({0x01, 'a', 0xEE, 0xFF}, 4), bytesOf("aaaa"));
  // A match of the longest length, 18, referring back over two literals.
  Bytes longer = decode({0x03, 'x', 'y', 0xEE, 0xFF}, 20);
  EXPECT_EQ(longer, bytesOf("xyxyxyxyxyxyxyxyxyxy"));
  // A zero-length output reads nothing.
  int r = 1;
  decode({}, 0, &r);
  EXPECT_EQ(r, 0);
}

TEST(Lzss, StreamsThatEndEarlyAreRefusedWithoutOverrun) {
  struct Case {
    Bytes stream;
    uint32_t n;
  } cases[] = {
      {{}, 1},                      // no flag byte
      {{0xFF, 'a', 'b'}, 3},        // literal missing
      {{0x00, 0x00}, 3},            // half a match pair
      {{0x01, 'a', 0xEE, 0xF2}, 7}, // stream runs out one byte short
  };
  for (const auto& c : cases) {
    int r = 0;
    Bytes out = decode(c.stream, c.n, &r);
    EXPECT_EQ(r, -1) << c.n;
    EXPECT_EQ(out.size(), c.n);
  }
}

TEST(Lzss, EncoderRoundTrips) {
  Bytes zeros(70000, 0);
  Bytes ramp(5000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i / 7);
  Bytes inputs[] = {{}, {42}, bytesOf("abcabcabcabcabc"), zeros, ramp, textBytes(50000), randomBytes(20000, 7),
                    makeImage(64, 48, gradient)};
  for (const Bytes& in : inputs) {
    Bytes stream = packwriter::encodeLzss(in.data(), in.size());
    int r = -1;
    Bytes out = decode(stream, uint32_t(in.size()), &r);
    ASSERT_EQ(r, 0) << in.size();
    EXPECT_EQ(out, in) << in.size();
  }
  // Zeros compress to almost nothing: matches reach into the zero-filled ring from the start.
  EXPECT_LT(packwriter::encodeLzss(zeros.data(), zeros.size()).size(), zeros.size() / 8);
}

TEST(DeltaFilter, KindsAgreeWhereTheirDefinitionsMeet) {
  // Stored pixels with fourth bytes 0: shared-delta decodes like plain RGB delta.
  Bytes img = makeImage(7, 5, noise);
  Bytes a = img, b = img, c = img, d = img;
  ASSERT_EQ(deltaDecodeRgb(a.data(), uint32_t(a.size())), 0);
  ASSERT_EQ(deltaDecodeRgbShared(b.data(), uint32_t(b.size())), 0);
  EXPECT_EQ(a, b);
  // Bias 0 is shared delta.
  for (size_t i = kGrpHeaderSize + 3; i < c.size(); i += 4) c[i] = d[i] = uint8_t(i * 13);
  Bytes e = c;
  ASSERT_EQ(deltaDecodeRgbShared(c.data(), uint32_t(c.size())), 0);
  ASSERT_EQ(deltaDecodeRgbSharedBias(d.data(), uint32_t(d.size()), 0), 0);
  EXPECT_EQ(c, d);
  // Bias 9 takes 9 from every channel step.
  ASSERT_EQ(deltaDecodeRgbSharedBias(e.data(), uint32_t(e.size()), 9), 0);
  for (int i = 0; i < 35; ++i) {
    size_t at = kGrpHeaderSize + size_t(i) * 4;
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(uint8_t(c[at + ch] - 9 * (i + 1)), e[at + ch]) << i << "/" << ch;
    EXPECT_EQ(e[at + 3], 0);
  }
}

TEST(DeltaFilter, RunningSumOverWholeImage) {
  Bytes img = makeImage(2, 2, [](int) { return 0x030201u; });
  img[kGrpHeaderSize + 3] = 0x55;
  ASSERT_EQ(deltaDecodeRgb(img.data(), uint32_t(img.size())), 0);
  for (int i = 0; i < 4; ++i) {
    size_t at = kGrpHeaderSize + size_t(i) * 4;
    EXPECT_EQ(img[at], 1 * (i + 1));
    EXPECT_EQ(img[at + 1], 2 * (i + 1));
    EXPECT_EQ(img[at + 2], 3 * (i + 1));
    EXPECT_EQ(img[at + 3], 0);
  }
}

TEST(DeltaFilter, EmptyAndOversizedImages) {
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
    Bytes img = makeImage(4, 4, noise);
    putU32(img, 0, uint32_t(w));
    putU32(img, 4, uint32_t(h));
    Bytes before = img;
    EXPECT_EQ(deltaDecodeRgb(img.data(), uint32_t(img.size())), 0);
    EXPECT_EQ(img, before) << w << "x" << h;
  }
  // Data shorter than a whole header: an empty image is left alone, pixels cannot fit.
  for (auto [w, h, result] : {std::tuple{0, 3, 0}, std::tuple{-1, 1, 0}, std::tuple{1, 1, -1}}) {
    Bytes shortImg(24, 0);
    putU32(shortImg, 0, uint32_t(w));
    putU32(shortImg, 4, uint32_t(h));
    putU32(shortImg, 16, kGrpPlain32);
    Bytes before = shortImg;
    EXPECT_EQ(deltaDecodeRgbSharedBias(shortImg.data(), uint32_t(shortImg.size()), 2), result) << w << "x" << h;
    EXPECT_EQ(shortImg, before) << w << "x" << h;
  }
  Bytes img = makeImage(4, 4, noise);
  putU32(img, 4, 5);  // one row more than the data holds
  Bytes before = img;
  EXPECT_EQ(deltaDecodeRgbShared(img.data(), uint32_t(img.size())), -1);
  EXPECT_EQ(img, before);
  putU32(img, 0, 0x40000000);  // a product that overflows 32 bits
  putU32(img, 4, 0x40000000);
  EXPECT_EQ(deltaDecodeRgb(img.data(), uint32_t(img.size())), -1);
}

TEST(ArchiveDirectory, BinarySearchFindsEveryEntry) {
  for (int n = 1; n <= 40; ++n) {
    std::vector<PackEntry> entries(static_cast<size_t>(n));
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) names.push_back("m" + std::to_string(100 + 2 * k));
    names.back() = "\x81z";  // a two-byte character sorts after ASCII in unsigned order
    for (int k = 0; k < n; ++k) {
      std::memset(&entries[size_t(k)], 0, sizeof(PackEntry));
      std::memcpy(entries[size_t(k)].name, names[size_t(k)].c_str(), names[size_t(k)].size());
    }
    for (int k = 0; k < n; ++k) EXPECT_EQ(findArchiveEntry(entries.data(), n, names[size_t(k)].c_str()), k) << n;
    for (int k = 0; k + 1 < n; ++k) {
      std::string between = "m" + std::to_string(101 + 2 * k);
      EXPECT_EQ(findArchiveEntry(entries.data(), n, between.c_str()), -1) << n << " " << between;
    }
    EXPECT_EQ(findArchiveEntry(entries.data(), n, "a"), -1);
    EXPECT_EQ(findArchiveEntry(entries.data(), n, "\xFF"), -1);
    EXPECT_EQ(findArchiveEntry(entries.data(), n, ""), -1);
  }
}

TEST_F(Archive, EveryMemberKindRoundTripsThroughLoadFile) {
  struct Case {
    const char* name;
    int kind;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"stored", kPackStored, textBytes(3000)},
      {"other", 7, randomBytes(100, 1)},
      {"lzss", kPackLzss, textBytes(40000)},
      {"lzss.empty", kPackLzss, {}},
      {"rgb", kPackLzssRgb, makeImage(33, 17, gradient)},
      {"rgb.noimage", kPackLzssRgb, textBytes(500)},
      {"shared", kPackLzssShared, makeImage(20, 20, noise)},
  };
  for (int bias = 0; bias <= 9; ++bias)
    cases.push_back({nullptr, kPackLzssBias + bias, makeImage(9 + bias, 11, bias % 2 ? noise : gradient)});
  std::vector<std::string> names;
  std::vector<Member> members;
  for (auto& c : cases) {
    names.push_back(c.name ? c.name : "bias" + std::to_string(c.kind & 15));
    members.push_back(Member{names.back(), c.kind, packwriter::packMemberData(c.data, c.kind)});
  }
  writeFile("pk.a", packwriter::buildArchive(members));
  for (size_t k = 0; k < cases.size(); ++k) {
    Bytes out;
    std::string name = "+pk/" + names[k];
    EXPECT_EQ(load(0, name.c_str(), &out), int(cases[k].data.size())) << name;
    EXPECT_EQ(out, cases[k].data) << name;
  }
  // A stored member reports its stored size through the size queries.
  EXPECT_EQ(getFileSize("+pk/stored"), 3000);
  EXPECT_EQ(archiveMemberSize("pk.a", "other"), 100);
  EXPECT_EQ(archiveMemberSize("pk.a", "lzss"), int(members[2].stored.size()));
}

TEST_F(Archive, DeltaMembersStoreFilteredPixels) {
  // The stored stream of a delta member holds differences, not the pixels: unpacking it as
  // plain LZSS gives other bytes than the image, and the filter gives the image back.
  Bytes img = makeImage(16, 16, gradient);
  for (int kind : {int(kPackLzssRgb), int(kPackLzssShared), kPackLzssBias + 4}) {
    Bytes stored = packwriter::packMemberData(img, kind);
    Bytes asLzss(img.size());
    ASSERT_EQ(decodeLzss(stored.data() + 4, uint32_t(stored.size() - 4), asLzss.data(), uint32_t(img.size())), 0);
    EXPECT_NE(asLzss, img) << kind;
    auto* block = static_cast<uint8_t*>(arenaAlloc(stored.size()));
    std::memcpy(block, stored.data(), stored.size());
    ASSERT_EQ(unpackByType(kind, &block, uint32_t(stored.size())), int(img.size()));
    EXPECT_EQ(Bytes(block, block + img.size()), img) << kind;
    arenaFree(block);
  }
}

TEST_F(Archive, ResourceNameRules) {
  std::strcpy(mainArchiveName, "game.a");
  writeFile("cg.a", packwriter::buildArchive({Member{"title", 0, bytesOf("member")}}));
  writeFile("game.a", packwriter::buildArchive({Member{"projectInfo", 1, packwriter::packMemberData(bytesOf("main"), 1)}}));
  writeText("cg/title", "loose");
  writeText("x", "x-file");
  writeText("-x", "dash-file");
  writeText("empty", "");
  std::string folder65(65, 'f'), folder66(66, 'f');
  writeFile(folder65 + ".a", packwriter::buildArchive({Member{"m", 0, bytesOf("long")}}));

  struct Case {
    const char* name;
    int field;
    int result;
    const char* content;
  } cases[] = {
      {"+cg/title", 0, 6, "member"},
      {"+cg/title", 2, 6, "member"},
      {"cg/title", 0, 5, "loose"},
      {"cg/title", 1, 6, "member"},
      {"-cg/title", 1, 5, "loose"},
      {"+-x", 0, 6, "x-file"},
      {"-x", 0, 6, "x-file"},
      {"+./projectInfo", 0, 4, "main"},
      {"+.projectInfo", 0, 4, "main"},
      {"./projectInfo", 3, 4, "main"},
      {"+CG/title", 0, 6, "member"},         // the archive file is looked up without case
      {"+cg/TITLE", 0, -11, nullptr},        // member names are exact
      {"+cg/missing", 0, -11, nullptr},
      {"+nope/title", 0, -10, nullptr},
      {"+title", 0, -10, nullptr},           // no folder: no archive named
      {"missing", 0, -13, nullptr},
      {"empty", 0, -13, nullptr},
      {"cg", 0, -13, nullptr},               // a folder is not a file
      {"", 0, -13, nullptr},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(load(c.field, c.name, &out), c.result) << c.name << " field " << c.field;
    if (c.content) {
      EXPECT_EQ(out, bytesOf(c.content)) << c.name;
    }
  }
  // The folder part may hold 65 characters; one more names no archive.
  EXPECT_EQ(load(0, ("+" + folder65 + "/m").c_str()), 4);
  EXPECT_EQ(load(0, ("+" + folder66 + "/m").c_str()), -10);
  // getFileSize uses field 0: only '+' reaches archives.
  EXPECT_EQ(getFileSize("cg/title"), 5);
  EXPECT_EQ(getFileSize("+cg/title"), 6);
  EXPECT_EQ(getFileSize("+cg/none"), -1);
  EXPECT_EQ(getFileSize("+none/x"), -2);
  EXPECT_EQ(getFileSize("none"), -1);
  EXPECT_EQ(archiveMemberSize("none.a", "x"), -2);
}

namespace {

// Hand-made archive pieces for the hostile cases.
Bytes header(uint16_t magic, uint16_t n) { return {uint8_t(magic), uint8_t(magic >> 8), uint8_t(n), uint8_t(n >> 8)}; }

void addEntry(Bytes& a, const std::string& name, uint8_t kind, uint32_t size, uint32_t offset) {
  Bytes e(32, 0);
  std::memcpy(e.data(), name.data(), std::min<size_t>(name.size(), 23));
  e[23] = kind;
  putU32(e, 24, size);
  putU32(e, 28, offset);
  a.insert(a.end(), e.begin(), e.end());
}

Bytes oneMember(uint8_t kind, const Bytes& data, uint32_t sizeField, uint32_t offset = 0) {
  Bytes a = header(kPackMagic, 1);
  addEntry(a, "m", kind, sizeField, offset);
  a.insert(a.end(), data.begin(), data.end());
  return a;
}

}  // namespace

TEST_F(Archive, HostileArchivesGiveTheirErrorCodes) {
  Bytes good = oneMember(0, bytesOf("12345678"), 8);
  Bytes lzssShort = packwriter::packMemberData(textBytes(2000), kPackLzss);
  lzssShort.resize(lzssShort.size() / 2);  // stream ends before its declared size
  Bytes lzssHuge = packwriter::packMemberData(bytesOf("abc"), kPackLzss);
  putU32(lzssHuge, 0, 0x7FFFFFF0);         // a size no stream of this length can produce
  Bytes badImage = makeImage(8, 8, gradient);
  putU32(badImage, 4, 9);                  // one row more than the member holds
  Bytes badDelta = packwriter::packMemberData(badImage, kPackLzssRgb);

  Bytes twoOverlap = header(kPackMagic, 2);
  addEntry(twoOverlap, "a", 0, 8, 0);
  addEntry(twoOverlap, "b", 0, 8, 4);
  twoOverlap.resize(twoOverlap.size() + 12, 'z');
  Bytes unterminated = header(kPackMagic, 1);
  addEntry(unterminated, std::string(23, 'n'), 0, 1, 0);
  unterminated.push_back('!');
  Bytes tooMany = good;
  tooMany[2] = 0xE8, tooMany[3] = 0x03;    // 1000 entries in a 44-byte file
  Bytes truncatedDir = good;
  truncatedDir.resize(20);

  struct Case {
    const char* what;
    Bytes archive;
    int result;
  } cases[] = {
      {"good archive", good, 8},
      {"empty file", {}, -10},
      {"header cut short", {0x1E, 0xAF, 1}, -10},
      {"wrong magic", [&] { Bytes b = good; b[0] = 0x1F; return b; }(), -10},
      {"no entries", header(kPackMagic, 0), -10},
      {"directory cut short", truncatedDir, -10},
      {"count too large", tooMany, -10},
      {"unterminated name", unterminated, -10},
      {"overlapping members", twoOverlap, -10},
      {"member past the end", oneMember(0, bytesOf("1234"), 8), -11},
      {"member offset past the end", oneMember(0, bytesOf("1234"), 4, 100), -11},
      {"member offset wraps", oneMember(0, bytesOf("1234"), 4, 0xFFFFFFFE), -11},
      {"compressed member without a size", oneMember(1, {1, 2}, 2), -11},
      {"LZSS stream overruns", oneMember(1, lzssShort, uint32_t(lzssShort.size())), -11},
      {"LZSS size beyond any stream", oneMember(1, lzssHuge, uint32_t(lzssHuge.size())), -11},
      {"delta image larger than its data", oneMember(3, badDelta, uint32_t(badDelta.size())), -11},
  };
  for (const auto& c : cases) {
    writeFile("bad.a", c.archive);
    EXPECT_EQ(load(0, "+bad/m"), c.result) << c.what;
    PackArchive a;
    int opened = openArchive(&a, "bad.a");
    EXPECT_EQ(opened == 0, c.result != -10) << c.what;
    if (opened == 0) closeArchive(&a);
  }
  // A delta member whose data is a plain image header cut short, with no pixels, is
  // returned as it was unpacked.
  Bytes shortHeader(24, 0);
  putU32(shortHeader, 16, kGrpPlain32);
  shortHeader[20] = 0x5A;
  Bytes packedShort = packwriter::packMemberData(shortHeader, kPackLzssShared);
  writeFile("bad.a", oneMember(kPackLzssShared, packedShort, uint32_t(packedShort.size())));
  Bytes out;
  EXPECT_EQ(load(0, "+bad/m", &out), 24);
  EXPECT_EQ(out, shortHeader);
  // The same delta member with a consistent image is accepted.
  Bytes fixed = packwriter::packMemberData(makeImage(8, 8, gradient), kPackLzssRgb);
  writeFile("bad.a", oneMember(3, fixed, uint32_t(fixed.size())));
  EXPECT_EQ(load(0, "+bad/m"), int(kGrpHeaderSize + 256));
}

TEST_F(Archive, DirectoryCheckOnMemory) {
  Bytes a = header(kPackMagic, 3);
  addEntry(a, "a", 0, 4, 0);
  addEntry(a, "b", 0, 0, 2);  // empty members overlap nothing
  addEntry(a, "c", 0, 4, 4);
  EXPECT_TRUE(checkArchiveDir(a.data(), a.size() + 8));
  EXPECT_FALSE(checkArchiveDir(a.data(), a.size() - 1));
  putU32(a, 4 + 64 + 28, 3);  // c now starts inside a
  EXPECT_FALSE(checkArchiveDir(a.data(), a.size() + 8));
}

TEST_F(Archive, WholeFilesAndLines) {
  writeText("lines.txt", "first\r\nsecond\n\n" + std::string(1030, 'L') + "\nlast");
  int file = openFileByMode("lines.txt", 'r');
  ASSERT_GE(file, 0);
  char buf[kLineMax + 1];
  EXPECT_EQ(readLine(file, buf), 5);
  EXPECT_STREQ(buf, "first");
  EXPECT_EQ(readLine(file, buf), 6);
  EXPECT_STREQ(buf, "second");
  EXPECT_EQ(readLine(file, buf), 0);
  EXPECT_EQ(readLine(file, buf), kLineMax);
  EXPECT_EQ(std::string(buf), std::string(kLineMax, 'L'));
  EXPECT_EQ(readLine(file, buf), 7);
  EXPECT_EQ(readLine(file, buf), 4);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(readLine(file, buf), -1);
  fileClose(file);

  uint8_t* block = nullptr;
  EXPECT_EQ(readWholeFile("lines.txt", &block), 1050);
  arenaFree(block);
  writeText("empty", "");
  EXPECT_EQ(readWholeFile("empty", &block), -3);
  EXPECT_EQ(readWholeFile("missing", &block), -1);
}
