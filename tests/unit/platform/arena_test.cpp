/*
 * Checks the arena allocator: each block ends below 2^32, is 16-byte aligned, starts zeroed and is
 * registered with its exact size until freed. Every test calls arenaInit first, so repeated calls
 * must succeed. Later tests cover refused pointers, range checks, concurrent use and, in
 * AddressSanitizer builds, poisoning outside live blocks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/arena.h"

TEST(Arena, BlocksLieBelowFourGigabytesAndAreZeroed) {
  ASSERT_TRUE(arenaInit());
  // Size 0 must still return a non-null registered block whose recorded size is 0.
  for (size_t size : {size_t(0), size_t(1), size_t(17), size_t(4096), size_t(40000), size_t(3 << 20)}) {
    auto* p = static_cast<uint8_t*>(arenaAlloc(size));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_LT(reinterpret_cast<uintptr_t>(p) + size, uintptr_t(1) << 32) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_TRUE(arenaIsBlock(p));
    EXPECT_EQ(arenaBlockSize(p), size);
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(p[i], 0) << size << " at " << i;
    std::memset(p, 0xAB, size);
    EXPECT_EQ(arenaPtr(arenaAddr(p)), p);
    EXPECT_TRUE(arenaFree(p));
  }
}

TEST(Arena, FreedAndForeignAddressesAreRefused) {
  ASSERT_TRUE(arenaInit());
  size_t before = arenaLiveBlocks();
  auto* p = static_cast<uint8_t*>(arenaAlloc(100));
  ASSERT_NE(p, nullptr);
  // Only a block's exact start is accepted, so the block stays live after this refusal.
  EXPECT_FALSE(arenaFree(p + 16)) << "interior pointer";
  int local = 0;
  EXPECT_FALSE(arenaFree(&local)) << "stack address";
  EXPECT_FALSE(arenaIsBlock(&local));
  EXPECT_FALSE(arenaContains(&local, 1));
  EXPECT_TRUE(arenaFree(p));
  EXPECT_FALSE(arenaFree(p)) << "double free";
  EXPECT_FALSE(arenaIsBlock(p));
  EXPECT_EQ(arenaBlockSize(p), 0u);
  // None of the refusals above touched the registry, so the live count is back to its value before
  // the allocation.
  EXPECT_EQ(arenaLiveBlocks(), before);
}

TEST(Arena, RangeChecksStayInsideOneBlock) {
  ASSERT_TRUE(arenaInit());
  auto* a = static_cast<uint8_t*>(arenaAlloc(64));
  auto* b = static_cast<uint8_t*>(arenaAlloc(64));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(arenaContains(a, 64));
  EXPECT_TRUE(arenaContains(a + 10, 54));
  // a + 10 with 54 bytes ends exactly at the block's end, and one more byte is refused.
  EXPECT_FALSE(arenaContains(a + 10, 55));
  EXPECT_FALSE(arenaContains(a, 65));
  EXPECT_EQ(arenaBlockOf(a + 63), a);
  EXPECT_EQ(arenaBlockOf(b + 5), b);
  arenaFree(a);
  EXPECT_FALSE(arenaContains(a, 1));
  EXPECT_EQ(arenaBlockOf(a + 3), nullptr);
  arenaFree(b);
}

TEST(Arena, ReusedMemoryIsZeroedAgain) {
  ASSERT_TRUE(arenaInit());
  // 48 bytes take a small size class and 100000 take page-granular memory, so both paths must
  // clear reused bytes.
  for (size_t size : {size_t(48), size_t(100000)}) {
    auto* p = static_cast<uint8_t*>(arenaAlloc(size));
    std::memset(p, 0xFF, size);
    arenaFree(p);
    auto* q = static_cast<uint8_t*>(arenaAlloc(size));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(q[i], 0);
    arenaFree(q);
  }
}

TEST(Arena, ConcurrentAllocationKeepsTheRegistryConsistent) {
  ASSERT_TRUE(arenaInit());
  size_t before = arenaLiveBlocks();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      // Sizes run from 16 to 9015 bytes. An ASSERT inside the lambda ends only that lambda, so the
      // live count after joining catches any lost free.
      for (int i = 0; i < 2000; ++i) blocks.push_back(arenaAlloc(size_t(16 + (i * 37 + t) % 9000)));
      for (void* p : blocks) ASSERT_TRUE(arenaFree(p));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(arenaLiveBlocks(), before);
}

// In AddressSanitizer builds the sanitizer sees into the arena: a read past a block's size or
// a write into a freed block (still in quarantine) is reported and ends the process.
TEST(ArenaPoisonDeathTest, AccessesOutsideLiveBlocksAreReported) {
  if (!arenaPoisoned()) GTEST_SKIP() << "only AddressSanitizer builds poison the arena";
  // The threadsafe style re-runs the test binary for each death check instead of forking a
  // possibly threaded process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(arenaInit());
  // The children report without symbols: the kind of fault is all the test reads.
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string saved = options ? options : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? "symbolize=0" : saved + ":symbolize=0").c_str(), 1);
  struct Case {
    const char* what;
    size_t size;
    size_t at;   // offset touched
    bool freed;  // the block is freed first
  };
  const Case cases[] = {
      {"one byte past a small block", 10, 10, false},
      {"past a block of a whole size class", 64, 64, false},
      {"past a page-granular block", 40000, 40000, false},
      {"a freed small block", 48, 0, true},
      {"a freed page-granular block", 100000, 5000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // volatile keeps the compiler from dropping the faulting access, so it really happens in the
    // child.
    auto* p = static_cast<volatile uint8_t*>(arenaAlloc(c.size));
    ASSERT_NE(p, nullptr);
    // The block's own bytes are there to use, up to its last one.
    p[0] = 1;
    EXPECT_EQ(p[c.size - 1], 0);
    if (c.freed) {
      ASSERT_TRUE(arenaFree(const_cast<uint8_t*>(p)));
    }
    auto touch = [&] {
      if (c.freed) {
        p[c.at] = 7;
      } else {
        (void)p[c.at];
      }
    };
    EXPECT_DEATH(touch(), "AddressSanitizer: use-after-poison");
    // Only the child died, so the parent still owns the live block and frees it here.
    if (!c.freed) arenaFree(const_cast<uint8_t*>(p));
  }
  if (options) {
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}
