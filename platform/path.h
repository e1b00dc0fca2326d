// Script paths and the files of the game folder.
//
// Scripts name files the way the games were written: Shift-JIS text with '\' (or '/')
// between folders, in any letter case. translatePath turns such a path into a host path
// inside the game folder, which is the current directory while a game runs:
// - a '\' that is the trail byte of a two-byte character is part of the name, not a separator;
// - each component is looked up case-insensitively (ASCII letters) in the folder before it;
//   a component that does not exist keeps its own spelling, so new files can be created;
// - names are converted from Shift-JIS to UTF-8;
// - "." components are dropped and ".." steps back one folder.
// A path that would leave the game folder (an absolute path, a drive letter, or ".." above
// the game folder) is refused: translatePath fails and every open by that path fails as if
// the file did not exist.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

bool translatePath(const char* scriptPath, std::string* hostPath);

// The main archive is named after the host program, whose name Shift-JIS may not hold and the
// engine's name buffer may cut. After this call a script path that is exactly engineName
// (the name scripts and the log see; letters compared without case) stands for hostName, the
// archive's real name in the game folder, in every file service below. Empty texts end it.
void pathSetMainArchive(const char* engineName, const char* hostName);

// How fileOpen opens a file.
enum class FileOpenMode {
  ReadExisting,      // read; the file must exist (folders are refused)
  WriteTruncate,     // write; created when missing, emptied when present
  WriteCreate,       // write; created when missing, kept as it is when present
  QueryExisting,     // no access, for metadata only; files and folders
};

// Opens a file by script path. Result: a file handle (>= 0) or -1.
int fileOpen(const char* scriptPath, FileOpenMode mode);
void fileClose(int file);
// Bytes transferred, or -1 on an error.
int64_t fileRead(int file, void* buffer, uint32_t size);
int64_t fileWrite(int file, const void* buffer, uint32_t size);

enum class FileSeekFrom { Start = 0, Current = 1, End = 2 };
// New position, or -1 (also for a position before the start).
int64_t fileSeek(int file, int64_t distance, FileSeekFrom from);
// Size of an open file, or -1.
int64_t fileSize(int file);

// True when the script path names an existing file or folder; the last component may hold
// the wildcards '*' and '?' (matched case-insensitively).
bool filePathExists(const char* scriptPath);

// Creation, last-access and last-write times of a file or folder as 100-nanosecond
// intervals since 1601-01-01, shifted to local time. False when it cannot be queried.
bool fileTimes(const char* scriptPath, uint64_t* creation, uint64_t* access, uint64_t* write);

// Free space of the file system that holds the game folder; false when it cannot be asked.
bool fileSystemReady();

// Folder and file changes by script path; every path stays inside the game folder.
// Each is true when done.
bool fileMakeFolder(const char* scriptPath);               // the parent must exist
bool fileRemoveFolder(const char* scriptPath);             // an empty folder only
bool fileDelete(const char* scriptPath);                   // a file (never a folder)
bool fileCopy(const char* fromPath, const char* toPath);   // a file; replaces an existing target file
bool fileMove(const char* fromPath, const char* toPath);   // a file or folder; never replaces a target

// One entry a search found.
constexpr size_t kFindNameSize = 260;  // a found name's buffer, terminator included
enum FileAttribute : uint32_t {
  FileAttrReadOnly = 0x01,
  FileAttrFolder = 0x10,
  FileAttrArchive = 0x20,  // what every plain file carries
};
struct FileFindEntry {
  std::string name;  // Shift-JIS; entries whose name Shift-JIS cannot hold are left out
  uint32_t attributes;
  uint64_t creation, access, write;  // as fileTimes gives them
  uint64_t size;
};
// The entries of a folder whose names match the last component of scriptPattern ('*' and '?',
// letters without case, and a pattern ending in ".*" also matches names without a dot, so
// "*.*" finds everything; without wildcards the one entry of that name), sorted by name, "."
// and ".." left out. False when the folder cannot be read or the path is refused.
bool fileFind(const char* scriptPattern, std::vector<FileFindEntry>* out);
