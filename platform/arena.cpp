#include "platform/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

// AddressSanitizer builds show the sanitizer which arena bytes are outside live blocks: the
// space between blocks, the unused tail of a block's capacity and freed blocks are poisoned,
// and freed blocks wait in a quarantine before they are used again, so that reads past a block
// and writes into a freed one are reported like those of the C++ heap.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ARENA_POISON 1
#endif
#endif
#if !defined(QM_ARENA_POISON) && defined(__SANITIZE_ADDRESS__)
#define QM_ARENA_POISON 1
#endif
#ifndef QM_ARENA_POISON
#define QM_ARENA_POISON 0
#endif
#if QM_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uintptr_t kHintAddress = 0x10000000;  // below ASan's shadow, well under 4 GB
constexpr size_t kRegionSize = size_t(1) << 30;  // 1 GB
constexpr size_t kAlign = 16;
constexpr size_t kSmallLimit = 32 * 1024;        // larger blocks are page-granular
constexpr size_t kPage = 4096;
constexpr size_t kSmallChunk = 256 * 1024;
constexpr int kClasses = 12;                     // 16 .. 32768

std::mutex arenaLock;
uint8_t* regionBase = nullptr;
size_t regionSize = 0;
size_t bumpOffset = 0;

// Live blocks: start address -> requested size. The allocator's own rounding is kept apart.
std::map<uint32_t, uint32_t> liveBlocks;
std::map<uint32_t, uint32_t> liveCapacity;  // start -> capacity (class size or page-rounded)
size_t liveBytes = 0;

// Free small blocks per size class (intrusive singly-linked lists through the block itself).
void* freeLists[kClasses] = {};
uint8_t* smallCursor = nullptr;
size_t smallLeft = 0;

// Free page ranges: start -> length, address ordered, coalesced.
std::map<uint32_t, uint32_t> freeRanges;

#if QM_ARENA_POISON
constexpr size_t kPoisonGuard = size_t(1) << 20;         // poisoned space kept past the bump point
constexpr size_t kQuarantineBytes = size_t(32) << 20;    // freed blocks held back from reuse
constexpr size_t kQuarantineBlocks = size_t(1) << 18;
size_t poisonedUpTo = 0;                                 // region offset: all below it was poisoned once
std::deque<std::pair<uint8_t*, size_t>> quarantine;      // freed blocks (start, capacity), oldest first
size_t quarantineBytes = 0;
#endif

void poison(void* p, size_t bytes) {
#if QM_ARENA_POISON
  ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

void unpoison(void* p, size_t bytes) {
#if QM_ARENA_POISON
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p;
  (void)bytes;
#endif
}

// Poisons the region ahead of the bump point, so that the space after the last block is
// poisoned too.
void poisonAhead() {
#if QM_ARENA_POISON
  size_t want = std::min(regionSize, bumpOffset + kPoisonGuard);
  if (poisonedUpTo >= want) return;
  size_t to = std::min(regionSize, want + kPoisonGuard);
  poison(regionBase + poisonedUpTo, to - poisonedUpTo);
  poisonedUpTo = to;
#endif
}

int sizeClass(size_t size) {
  size_t cap = kAlign;
  int c = 0;
  while (cap < size) {
    cap <<= 1;
    ++c;
  }
  return c;
}

uint8_t* bump(size_t bytes) {
  if (bytes > regionSize - bumpOffset) return nullptr;
  uint8_t* p = regionBase + bumpOffset;
  bumpOffset += bytes;
  poisonAhead();
  return p;
}

uint8_t* takePages(size_t bytes) {
  for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
    if (it->second < bytes) continue;
    uint32_t start = it->first;
    uint32_t len = it->second;
    freeRanges.erase(it);
    if (len > bytes) freeRanges.emplace(uint32_t(start + bytes), uint32_t(len - bytes));
    return reinterpret_cast<uint8_t*>(uintptr_t(start));
  }
  return bump(bytes);
}

void givePages(uint8_t* p, size_t bytes) {
  uint32_t start = arenaAddr(p);
  uint32_t len = uint32_t(bytes);
  // Hand the pages back to the system; they read as zero when touched again.
  madvise(p, bytes, MADV_DONTNEED);
  auto next = freeRanges.lower_bound(start);
  if (next != freeRanges.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == start) {
      start = prev->first;
      len += prev->second;
      freeRanges.erase(prev);
    }
  }
  if (next != freeRanges.end() && start + len == next->first) {
    len += next->second;
    freeRanges.erase(next);
  }
  freeRanges.emplace(start, len);
}

bool reserveRegion() {
  if (regionBase) return true;
  void* p = mmap(reinterpret_cast<void*>(kHintAddress), kRegionSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED || reinterpret_cast<uintptr_t>(p) != kHintAddress) {
    if (p != MAP_FAILED) munmap(p, kRegionSize);
    // MAP_32BIT places the mapping in the low 2 GB, with less room.
    size_t size = kRegionSize / 2;
    p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT,
             -1, 0);
    if (p == MAP_FAILED) return false;
    regionSize = size;
  } else {
    regionSize = kRegionSize;
  }
  regionBase = static_cast<uint8_t*>(p);
  // Keep address 0..0xFFFF-style small values impossible: the region starts far above them.
  bumpOffset = 0;
  poisonAhead();
  return true;
}

// A freed block goes back to its size class's list (the link lives in the block) or, when
// page-granular, to the free page ranges.
void recycle(uint8_t* p, size_t cap) {
  if (cap <= kSmallLimit) {
    int c = sizeClass(cap);
    unpoison(p, sizeof(void*));
    std::memcpy(p, &freeLists[c], sizeof(void*));
    poison(p, cap);
    freeLists[c] = p;
  } else {
    givePages(p, cap);
  }
}

std::map<uint32_t, uint32_t>::const_iterator findContaining(uint32_t addr) {
  auto it = liveBlocks.upper_bound(addr);
  if (it == liveBlocks.begin()) return liveBlocks.end();
  --it;
  return it;
}

}  // namespace

bool arenaInit() {
  std::lock_guard<std::mutex> g(arenaLock);
  return reserveRegion();
}

bool arenaInRegion(const void* p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  auto base = reinterpret_cast<uintptr_t>(regionBase);
  return regionBase && a >= base && a < base + regionSize;
}

void* arenaAlloc(size_t size) {
  std::lock_guard<std::mutex> g(arenaLock);
  if (!reserveRegion()) return nullptr;
  if (size >= regionSize || size > 0xFFFFFFF0u) return nullptr;
  uint8_t* p = nullptr;
  size_t cap;
  if (size <= kSmallLimit) {
    int c = sizeClass(size == 0 ? 1 : size);
    cap = kAlign << c;
    if (freeLists[c]) {
      p = static_cast<uint8_t*>(freeLists[c]);
      unpoison(p, sizeof(void*));
      std::memcpy(&freeLists[c], p, sizeof(void*));
    } else {
      if (smallLeft < cap) {
        uint8_t* chunk = takePages(kSmallChunk);
        if (!chunk) return nullptr;
        // The rest of the previous chunk (smaller than this class) is left unused.
        smallCursor = chunk;
        smallLeft = kSmallChunk;
      }
      p = smallCursor;
      smallCursor += cap;
      smallLeft -= cap;
    }
    unpoison(p, cap);
    std::memset(p, 0, cap);
    poison(p + size, cap - size);
  } else {
    cap = (size + kPage - 1) & ~(kPage - 1);
    p = takePages(cap);
    if (!p) return nullptr;
    // Pages from the bump region or given back with MADV_DONTNEED are already zero.
    unpoison(p, size);
  }
  liveBlocks.emplace(arenaAddr(p), uint32_t(size));
  liveCapacity.emplace(arenaAddr(p), uint32_t(cap));
  liveBytes += size;
  return p;
}

bool arenaFree(void* block) {
  if (!block) return false;
  std::lock_guard<std::mutex> g(arenaLock);
  if (!arenaInRegion(block)) return false;
  auto it = liveBlocks.find(arenaAddr(block));
  if (it == liveBlocks.end()) return false;
  auto capIt = liveCapacity.find(it->first);
  size_t cap = capIt->second;
  liveBytes -= it->second;
  liveBlocks.erase(it);
  liveCapacity.erase(capIt);
  auto* p = static_cast<uint8_t*>(block);
#if QM_ARENA_POISON
  // The block stays poisoned in quarantine; the oldest ones go back to the allocator.
  poison(p, cap);
  quarantine.emplace_back(p, cap);
  quarantineBytes += cap;
  while (quarantineBytes > kQuarantineBytes || quarantine.size() > kQuarantineBlocks) {
    auto [q, qcap] = quarantine.front();
    quarantine.pop_front();
    quarantineBytes -= qcap;
    recycle(q, qcap);
  }
#else
  recycle(p, cap);
#endif
  return true;
}

bool arenaIsBlock(const void* p) {
  std::lock_guard<std::mutex> g(arenaLock);
  return arenaInRegion(p) && liveBlocks.count(arenaAddr(p)) != 0;
}

uint32_t arenaBlockSize(const void* p) {
  std::lock_guard<std::mutex> g(arenaLock);
  if (!arenaInRegion(p)) return 0;
  auto it = liveBlocks.find(arenaAddr(p));
  return it == liveBlocks.end() ? 0 : it->second;
}

bool arenaContains(const void* p, size_t len) {
  std::lock_guard<std::mutex> g(arenaLock);
  if (!arenaInRegion(p)) return false;
  uint32_t addr = arenaAddr(p);
  auto it = findContaining(addr);
  if (it == liveBlocks.end()) return false;
  uint64_t end = uint64_t(it->first) + it->second;
  return uint64_t(addr) + len <= end && (addr < end || (len == 0 && addr == end));
}

void* arenaBlockOf(const void* p) {
  std::lock_guard<std::mutex> g(arenaLock);
  if (!arenaInRegion(p)) return nullptr;
  uint32_t addr = arenaAddr(p);
  auto it = findContaining(addr);
  if (it == liveBlocks.end()) return nullptr;
  if (addr >= uint64_t(it->first) + it->second && !(it->second == 0 && addr == it->first)) return nullptr;
  return arenaPtr(it->first);
}

size_t arenaLiveBlocks() {
  std::lock_guard<std::mutex> g(arenaLock);
  return liveBlocks.size();
}

size_t arenaLiveBytes() {
  std::lock_guard<std::mutex> g(arenaLock);
  return liveBytes;
}

bool arenaPoisoned() { return QM_ARENA_POISON != 0; }
