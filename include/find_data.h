// The find-data block a directory search fills for scripts (sub-tag 0x4666): 318 bytes that
// scripts read with the memory-block commands, so every field sits at a fixed offset.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kFindDataSize = 318;

#pragma pack(push, 1)
struct FindData {
  uint32_t attributes;          // 0x01 read-only, 0x10 folder, 0x20 plain file
  uint32_t creationLow, creationHigh;  // times: 100 ns since 1601-01-01, local
  uint32_t accessLow, accessHigh;
  uint32_t writeLow, writeHigh;
  uint32_t sizeHigh, sizeLow;
  uint32_t reserved0, reserved1;
  char name[260];               // Shift-JIS, terminated
  char shortName[14];           // always empty
};
#pragma pack(pop)
static_assert(sizeof(FindData) == kFindDataSize);
static_assert(offsetof(FindData, creationLow) == 4);
static_assert(offsetof(FindData, accessLow) == 12);
static_assert(offsetof(FindData, writeLow) == 20);
static_assert(offsetof(FindData, sizeHigh) == 28);
static_assert(offsetof(FindData, sizeLow) == 32);
static_assert(offsetof(FindData, name) == 44);
static_assert(offsetof(FindData, shortName) == 304);
