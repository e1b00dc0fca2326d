// File helpers used across the engine: opening by mode letter, seeking, writing texts, file
// name and extension handling, growing memory blocks, path, disk and file-time queries,
// the main archive's name and the pack-mode switch of each resource class.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// The main archive: the host program's file name with the extension "a". Filled at start-up.
constexpr size_t kMainArchiveNameSize = 64;
extern char mainArchiveName[kMainArchiveNameSize];  // filled by start-up (ground/process_state.cpp)

// Pack-mode word: one 2-bit field per resource class. A field that is not 0 makes its class
// read "folder/member" names from the archive folder.a; 0 means loose files unless a name
// starts with '+'. Zero when the engine thread starts.
extern std::atomic<uint32_t> packModeFlags;

enum PackModeShift : int {
  kPackModeCells = 2,    // cell image files and texture packs
  kPackModeWaves = 4,    // engine wave files
  kPackModeScripts = 6,  // the project file and the script modules
  kPackModeOgg = 8,      // Ogg Vorbis files
  kPackModeStreams = 10, // streamed sounds
};

inline int packModeField(PackModeShift shift) { return int((packModeFlags.load() >> shift) & 3); }
void setPackModeField(PackModeShift shift, uint32_t value);
// Zeroes the pack-mode word, once when the engine thread starts.
void clearPackModes();

// Opens a file by script path: 'r' read an existing file; 'w' write, created or emptied;
// 'a' write, created when missing, positioned at the end; 'd' no access, existing files and
// folders (for metadata). Result: a file handle, or -1 (also for any other letter).
int openFileByMode(const char* name, char mode);

// method 0 from the start, 1 from the current position, 2 from the end. The new position
// (low 32 bits), or -1.
int32_t seekFile(int method, int32_t distance, int file);

// 1 when the whole text was written, 0 for an empty text or a short write, -1 on an error.
int writeString(const char* text, int file);

// Replaces the text after the last '.' of path (folders included) with extension, or cuts
// the path at that '.' when extension is null; without a '.', appends '.' and the extension.
// capacity is the size of path's buffer. 0, or -1 when the result would not fit (path
// unchanged).
int setExtension(char* path, size_t capacity, const char* extension);

// The file-name part of a Shift-JIS path: just after its last '\' that is not the trail byte
// of a two-byte character ('/' is not a separator here).
char* getFileName(char* path);
const char* getFileName(const char* path);

// Grows the arena block *block of oldSize bytes to oldSize + addSize and copies addSize bytes
// of source to its end. The new size, or -1 (block unchanged) when *block is not a live block
// of at least oldSize bytes or no memory is left.
int appendMem(uint32_t oldSize, uint32_t addSize, uint8_t** block, const void* source);

// 1 when the path names an existing file or folder (or its last part, with '*' and '?', matches one).
int pathExists(const char* path);

// Drive query. The game folder's file system is drive C: it answers with an empty label;
// other letters are not ready. 0, -1 not ready, -2 no volume information. label: 128 bytes.
int getDiskInfo(char letter, char* label);

// Creation, last-access and last-write times as local file times; zero when the path cannot
// be opened. Any output may be null. Always 0.
int getFileTimes(const char* path, uint64_t* creation, uint64_t* access, uint64_t* write);
