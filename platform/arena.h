// The low arena: every byte a script can address lives below 4 GB, so that a 32-bit
// script value can hold its address. Blocks come from one region reserved at start;
// a registry of live blocks answers "is this a live block, how big, does this range
// lie inside one", which every script-supplied address is checked against.
#pragma once
#include <cstddef>
#include <cstdint>

// Reserves the region (once per process). Returns false when no low region could be had.
bool arenaInit();

// Allocates a block of size bytes (size 0 gives a valid block of size 0), zero-filled.
// Returns null when the arena is exhausted or size exceeds what it can hold.
void* arenaAlloc(size_t size);

// Frees a live block. A pointer that is not the start of a live block is refused (false).
bool arenaFree(void* block);

// Size a block was allocated with, or 0 when p is not the start of a live block
// (use arenaIsBlock to tell a live empty block from a foreign pointer).
uint32_t arenaBlockSize(const void* p);
bool arenaIsBlock(const void* p);

// True when [p, p + len) lies inside one live block (len 0: p inside or at the end of one).
bool arenaContains(const void* p, size_t len);

// Start of the live block containing p, or null.
void* arenaBlockOf(const void* p);

// Number of live blocks and their total size, for leak checks.
size_t arenaLiveBlocks();
size_t arenaLiveBytes();

// 32-bit arena addresses and back. Every arena pointer fits 32 bits.
inline uint32_t arenaAddr(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline void* arenaPtr(uint32_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }

// True in AddressSanitizer builds, where every arena byte outside a live block is poisoned
// (between blocks, past a block's size, freed blocks, which wait in a quarantine before reuse),
// so that the sanitizer reports reads and writes there.
bool arenaPoisoned();

// True when p lies inside the reserved region (live or not).
bool arenaInRegion(const void* p);
