// Archive writer: LZSS encoding, delta filtering of 32-bit images and the archive layout the
// engine's reader expects (entries sorted by name in unsigned byte order). Header-only so
// that qmpack, the tests and the benchmarks share one writer.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "grp.h"
#include "ground/archive.h"

namespace packwriter {

inline uint32_t getU32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
inline void putU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(uint8_t(x >> (8 * k)));
}

// LZSS stream for the engine's decoder: 4096-byte ring that starts zero-filled with its write
// position at 4078, matches of 3 to 18 bytes, flag bytes least significant bit first
// (1 literal, 0 match). Matches are found through hash chains over the last 4095 bytes,
// the zeros before the data included.
inline std::vector<uint8_t> encodeLzss(const uint8_t* data, size_t n) {
  constexpr size_t kPre = kLzssRing;
  constexpr size_t kWindow = kLzssRing - 1;
  constexpr int kHashBits = 15;
  constexpr int kChainLimit = 96;
  std::vector<uint8_t> buf(kPre + n, 0);
  if (n) std::memcpy(buf.data() + kPre, data, n);
  const size_t end = buf.size();
  std::vector<int32_t> head(size_t(1) << kHashBits, -1);
  std::vector<int32_t> prev(end, -1);
  auto hashAt = [&](size_t i) {
    uint32_t h = (uint32_t(buf[i]) << 16) | (uint32_t(buf[i + 1]) << 8) | buf[i + 2];
    return (h * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    if (i + 2 >= end) return;
    uint32_t h = hashAt(i);
    prev[i] = head[h];
    head[h] = int32_t(i);
  };
  // The zeros right before the data are enough to start runs of zero bytes.
  for (size_t i = kPre - kLzssMaxMatch; i < kPre; ++i) insert(i);

  std::vector<uint8_t> out;
  out.reserve(n + n / 8 + 16);
  size_t flagPos = 0;
  int flagBit = 8;
  auto item = [&](bool literal) {
    if (flagBit == 8) {
      flagPos = out.size();
      out.push_back(0);
      flagBit = 0;
    }
    if (literal) out[flagPos] |= uint8_t(1u << flagBit);
    ++flagBit;
  };

  size_t i = kPre;
  while (i < end) {
    size_t maxLen = std::min<size_t>(kLzssMaxMatch, end - i);
    size_t bestLen = 0, bestPos = 0;
    if (maxLen >= 3) {
      int chain = kChainLimit;
      for (int32_t j = head[hashAt(i)]; j >= 0 && chain-- > 0; j = prev[size_t(j)]) {
        if (i - size_t(j) > kWindow) break;
        size_t len = 0;
        while (len < maxLen && buf[size_t(j) + len] == buf[i + len]) ++len;
        if (len > bestLen) {
          bestLen = len;
          bestPos = size_t(j);
          if (len == maxLen) break;
        }
      }
    }
    if (bestLen >= 3) {
      item(false);
      uint32_t ring = uint32_t(bestPos + kLzssRingStart - kPre) & (kLzssRing - 1);
      out.push_back(uint8_t(ring & 0xFF));
      out.push_back(uint8_t(((ring >> 4) & 0xF0) | (bestLen - 3)));
      for (size_t k = 0; k < bestLen; ++k) insert(i + k);
      i += bestLen;
    } else {
      item(true);
      out.push_back(buf[i]);
      insert(i);
      ++i;
    }
  }
  return out;
}

// Number of pixels the reader filters in a plain 32-bit image, or -1 when the image's pixels
// do not fit its data (the reader refuses such a member).
inline int64_t deltaPixelCount(const std::vector<uint8_t>& image) {
  if (!isPlainImage32(image.data(), uint32_t(image.size()))) return 0;
  int64_t count = int64_t(int32_t(getU32(image.data()))) * int64_t(int32_t(getU32(image.data() + 4)));
  if (count <= 0) return 0;
  if (image.size() < kGrpHeaderSize) return -1;
  return count > int64_t(image.size() - kGrpHeaderSize) / 4 ? -1 : count;
}

// A delta kind reproduces an image exactly only when its pixels fit its data and their
// fourth bytes are 0 (the reader writes 0 there).
inline bool deltaKindFits(const std::vector<uint8_t>& image) {
  int64_t count = deltaPixelCount(image);
  if (count < 0) return false;
  for (int64_t k = 0; k < count; ++k)
    if (image[kGrpHeaderSize + size_t(k) * 4 + 3] != 0) return false;
  return true;
}

// Delta-encodes the pixels of a plain 32-bit image for kind 3, 5 or 128..137 (the inverse of
// the reader's filters). The shared byte carries the green step, so green stores 0 and blue
// and red store their difference from green.
inline void deltaEncode(std::vector<uint8_t>& image, int kind) {
  if (!isPlainImage32(image.data(), uint32_t(image.size()))) return;
  int64_t count = deltaPixelCount(image);
  uint8_t pb = 0, pg = 0, pr = 0;
  int bias = kind & 15;
  for (int64_t k = 0; k < count; ++k) {
    uint8_t* px = image.data() + kGrpHeaderSize + size_t(k) * 4;
    uint8_t db = uint8_t(px[0] - pb), dg = uint8_t(px[1] - pg), dr = uint8_t(px[2] - pr);
    pb = px[0];
    pg = px[1];
    pr = px[2];
    if (kind == kPackLzssRgb) {
      px[0] = db, px[1] = dg, px[2] = dr, px[3] = 0;
    } else {
      uint8_t shared = uint8_t(dg + (kind == kPackLzssShared ? 0 : bias));
      px[0] = uint8_t(db - dg), px[1] = 0, px[2] = uint8_t(dr - dg), px[3] = shared;
    }
  }
}

// The stored bytes of a member of the given kind. Compressed kinds: u32 unpacked size and the
// LZSS stream, after delta filtering for the delta kinds.
inline std::vector<uint8_t> packMemberData(const std::vector<uint8_t>& raw, int kind) {
  if (!isCompressedKind(kind)) return raw;
  std::vector<uint8_t> src = raw;
  if (kind != kPackLzss) deltaEncode(src, kind);
  std::vector<uint8_t> out;
  putU32(out, uint32_t(raw.size()));
  const std::vector<uint8_t> stream = encodeLzss(src.data(), src.size());
  out.reserve(out.size() + stream.size());
  for (uint8_t b : stream) out.push_back(b);
  return out;
}

// The smallest of stored, LZSS and (for images they reproduce exactly) the delta kinds.
inline int chooseKind(const std::vector<uint8_t>& raw) {
  std::vector<int> kinds = {kPackStored, kPackLzss};
  if (isPlainImage32(raw.data(), uint32_t(raw.size())) && deltaPixelCount(raw) > 0 && deltaKindFits(raw)) {
    kinds.push_back(kPackLzssRgb);
    kinds.push_back(kPackLzssShared);
  }
  int best = kPackStored;
  size_t bestSize = raw.size();
  for (int k : kinds) {
    size_t size = packMemberData(raw, k).size();
    if (size < bestSize) {
      best = k;
      bestSize = size;
    }
  }
  return best;
}

struct Member {
  std::string name;
  int kind;
  std::vector<uint8_t> stored;  // as packMemberData made it
};

inline bool byName(const Member& a, const Member& b) {
  return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                      [](char x, char y) { return uint8_t(x) < uint8_t(y); });
}

// Archive bytes with the entries sorted as the reader's binary search needs. Empty on a bad
// name (empty, or too long for the entry), a duplicate name, or no members.
inline std::vector<uint8_t> buildArchive(std::vector<Member> members, std::string* error = nullptr) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::vector<uint8_t>();
  };
  if (members.empty() || members.size() > 0xFFFF) return fail("an archive holds 1 to 65535 members");
  std::sort(members.begin(), members.end(), byName);
  for (size_t k = 0; k < members.size(); ++k) {
    const std::string& n = members[k].name;
    if (n.empty() || n.size() >= kPackNameSize || n.find('\0') != std::string::npos)
      return fail("bad member name: " + n);
    if (k > 0 && members[k - 1].name == n) return fail("duplicate member name: " + n);
  }
  std::vector<uint8_t> out;
  out.push_back(uint8_t(kPackMagic & 0xFF));
  out.push_back(uint8_t(kPackMagic >> 8));
  out.push_back(uint8_t(members.size() & 0xFF));
  out.push_back(uint8_t(members.size() >> 8));
  uint64_t offset = 0;
  for (const Member& m : members) {
    uint8_t entry[sizeof(PackEntry)] = {};
    std::memcpy(entry, m.name.data(), m.name.size());
    entry[23] = uint8_t(m.kind);
    for (int k = 0; k < 4; ++k) entry[24 + k] = uint8_t(m.stored.size() >> (8 * k));
    for (int k = 0; k < 4; ++k) entry[28 + k] = uint8_t(offset >> (8 * k));
    out.insert(out.end(), entry, entry + sizeof entry);
    offset += m.stored.size();
    if (offset > 0xFFFFFFFFu) return fail("archive too large");
  }
  for (const Member& m : members) out.insert(out.end(), m.stored.begin(), m.stored.end());
  return out;
}

}  // namespace packwriter
