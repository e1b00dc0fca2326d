// CRC-32 of memory and of files: MSB first, polynomial 0x04C11DB7, initial register and
// final complement 0xFFFFFFFF (the BZIP2 variant).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t crc32(const void* data, size_t length);

// The same loop started from register; returns the complemented register. A CRC over
// several pieces is crc32Continue on each piece with register = previous result ^ 0xFFFFFFFF
// (0xFFFFFFFF for the first).
uint32_t crc32Continue(const void* data, uint32_t reg, size_t length);

// Files are read in chunks of this size.
constexpr uint32_t kFileCrcChunk = 0x500000;

// Called before each chunk with the bytes still to read and the whole size.
using CrcProgress = void (*)(void* context, uint32_t remaining, uint32_t size);

// CRC of size bytes read from the open file in chunks of chunkSize through buffer.
// Each chunk continues from the previous chunk's result as it was returned, without
// undoing its complement. A file of one chunk therefore gets its plain CRC-32, and a
// larger file a value that also depends on the chunk boundaries; stored check values
// rely on exactly this, so it stays. Result: 0 and *crc set, or -1 on a read error or
// short read.
int crc32File(int file, uint32_t size, uint8_t* buffer, uint32_t chunkSize, uint32_t* crc,
              CrcProgress progress, void* context);
