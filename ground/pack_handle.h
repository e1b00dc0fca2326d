// Pack-aware file handle: reads a loose file or one archive member with the same seek and
// read operations, for resources that are streamed rather than loaded whole.
#pragma once
#include <cstdint>

#include "ground/archive.h"

struct PackHandle {
  PackArchive archive;   // file, directory (null for a loose file), data base
  int32_t size;          // -1 loose file, stored size of a member, 0 nothing open
  uint32_t memberStart;  // absolute file position of the member's data
  int32_t position;      // read position within the member
};

// Opens name: a leading '+' (removed) or a non-zero field selects the archive route, where
// "folder/member" names a member of folder.a; a name starting with '-' on that route, or any
// name otherwise, is a loose file named with its '-'. Result: 0, -1 open failed (file,
// archive or directory; also a name that names no archive), -2 member not found, -3 the member
// does not lie inside the archive file or the seek failed. Nothing stays open on failure.
int packOpen(const char* name, PackHandle* handle, int field);
int packClose(PackHandle* handle);
// Loose file: seek from the start; member: the position within the member, which may lie past
// its end (reads there give 0). The new position, or -1 (the position is then unchanged; a
// negative position is refused). A handle with nothing open or on an empty member gives 0.
int32_t packSeek(PackHandle* handle, int32_t position);
// Reads count items of itemSize bytes; a member read is clipped at the member's end. Whole
// items read, 0 at the end, -1 on a read error.
int32_t packRead(PackHandle* handle, uint32_t itemSize, uint32_t count, void* buffer);
