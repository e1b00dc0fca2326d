// fileCtrl: files and folders for scripts. Scripts hold small handle numbers into the
// engine's own tables of open files and searches, never host descriptors; every name goes
// through the game-folder path rules, so nothing outside the game folder is read, written,
// searched or removed; reads and writes stay inside the script's memory block.
#include "commands/file_commands.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "find_data.h"
#include "ground/archive.h"
#include "ground/crc32.h"
#include "ground/file_util.h"
#include "ground/log.h"
#include "include/key.h"
#include "platform/arena.h"
#include "platform/path.h"
#include "shell_exports.h"
#include "vm/args.h"
#include "vm/builtin_bodies.h"
#include "vm/values.h"

namespace {

// fileCtrl's first argument is one of these keys and picks the sub-command; each sub-command then
// reads the rest of the argument list itself.
enum FileKey : uint32_t {
  FileKeyFopen = key("FOPEN"),
  FileKeyFclose = key("FCLOSE"),
  FileKeyFgets = key("FGETS"),
  FileKeyFputs = key("FPUTS"),
  FileKeyFread = key("FREAD"),
  FileKeyFwrite = key("FWRITE"),
  FileKeyFseek = key("FSEEK"),
  FileKeyFsize = key("FSIZE"),
  FileKeyFexist = key("FEXIST"),
  FileKeyPfload = key("PFLOAD"),
  FileKeyFindF = key("FIND/F"),
  FileKeyFindN = key("FIND/N"),
  FileKeyGetDt = key("GET/DT"),
  FileKeyGetVl = key("GET/VL"),
  FileKeyMkdir = key("MKDIR"),
  FileKeyRmdir = key("RMDIR"),
  FileKeyDelete = key("DELETE"),
  FileKeyCopy = key("COPY"),
  FileKeyMove = key("MOVE"),
  FileKeyFcrc32 = key("FCRC32"),
};
static_assert(FileKeyFopen == 0x430FDB3 && FileKeyFindF == 0x742FD643 && FileKeyFcrc32 == 0x193DB453);

// fileSeek origins and the move's "at the next system start" word.
enum FileSeekKey : uint32_t {
  FileSeekKeyBegin = key("BEGIN"),
  FileSeekKeyCur = key("CUR"),
  FileSeekKeyEnd = key("END"),
};
constexpr uint32_t FileMoveKeyReboot = key("REBOOT");
static_assert(FileSeekKeyBegin == 0x434ABDF && FileSeekKeyCur == 0xC720 && FileSeekKeyEnd == 0x6E8A);
static_assert(FileMoveKeyReboot == 0xCDCBF8AF);

// logOut fills each format with its one integer argument; the %s formats get the name's address
// passed as that integer.
constexpr char kErrFileCtrl[] = "err:fileCtrl[%s]";
constexpr char kErrFopenMode[] = "err:<fopen>[%c]";
constexpr char kErrFopenFull[] = "err:fopen:full:%d";
constexpr char kErrBuffer[] = "err:fileCtrl:buf:%X";
constexpr char kErrFindAlloc[] = "err:ff:%d";
constexpr char kErrFindRef[] = "err:pFd";
constexpr char kErrFindBlock[] = "err:pFd*";
constexpr char kErrMoveReboot[] = "err:move:reboot:%X";
constexpr char kErrCrcMem[] = "err:fcrc32:mem:%d";
constexpr char kErrCrcFile[] = "err:fcrc32:f:%s";
constexpr char kErrCrcOpen[] = "err:fcrc32:o:%s";
constexpr char kErrCrcRead[] = "err:fcrc32:r:%s";
// Logged on each progress call, with the remaining byte count right-aligned in nine columns.
constexpr char kCrcRemaining[] = ":%9d";
constexpr char kCrcDone[] = "fcrc32:%X";
// "ファイル検査:%s: %09d/%09d", "ファイル検査:%s: CRC32:%08X"
constexpr char kCrcTitleProgress[] = "\x83t\x83@\x83""C\x83\x8B\x8C\x9F\x8D\xB8:%s: %09d/%09d";
constexpr char kCrcTitleDone[] = "\x83t\x83@\x83""C\x83\x8B\x8C\x9F\x8D\xB8:%s: CRC32:%08X";

// Names of the folder and copy commands fit this buffer; a longer name is refused (never cut,
// which could name another file).
constexpr size_t kShortNameSize = 256;

// The platform's drive types for driveType: the game folder is the fixed drive C.
constexpr int32_t kDriveNoRoot = 1;
constexpr int32_t kDriveFixed = 3;

// Results of the commands that report platform failures as -1 / 0 / 1.
constexpr int32_t kFail = -1;

// ---- Handle tables -------------------------------------------------------------------------

constexpr int kMaxFiles = 64;
constexpr int kMaxSearches = 32;
// File handles run from 0x1000 to 0x103F and search handles from 0x2000 to 0x201F. Because the two
// ranges never overlap, closeHandle can tell which table a number belongs to. For example, 0x1005
// is file slot 5 and 0x2003 is search slot 3.
constexpr int32_t kFileHandleBase = 0x1000;
constexpr int32_t kSearchHandleBase = 0x2000;

// A search gathers all its entries when it starts. next starts at 1 because entry 0 was already
// written by find-first; an unused slot is all zero.
struct SearchSlot {
  bool used;
  uint32_t age;  // when it was made: a full table reuses the oldest search
  size_t next;
  std::vector<FileFindEntry> entries;
};

// One table set serves the whole process.
struct FileTables {
  std::mutex lock;        // script threads share the tables with the engine thread
  int files[kMaxFiles];   // host file, -1 free
  SearchSlot searches[kMaxSearches];
  uint32_t searchAge;
};

FileTables& tables() {
  // Built on first use. Initialising a function-local static runs once even when threads race, and
  // every file slot starts at -1, meaning free.
  static FileTables* t = [] {
    auto* made = new FileTables();
    for (int& f : made->files) f = -1;
    return made;
  }();
  return *t;
}

// The host file of a script handle, or -1.
int hostFile(int32_t handle) {
  int slot = handle - kFileHandleBase;
  if (slot < 0 || slot >= kMaxFiles) return -1;
  std::lock_guard<std::mutex> guard(tables().lock);
  return tables().files[slot];
}

// Takes the lowest free slot. Returns -1 when all 64 slots hold files; the caller then closes the
// host file itself.
int32_t addFile(int file) {
  FileTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  for (int i = 0; i < kMaxFiles; ++i) {
    if (t.files[i] < 0) {
      t.files[i] = file;
      return kFileHandleBase + i;
    }
  }
  return -1;
}

// Closes a file or ends a search. False for a handle that is neither.
bool closeHandle(int32_t handle) {
  FileTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = handle - kFileHandleBase;
  if (slot >= 0 && slot < kMaxFiles && t.files[slot] >= 0) {
    fileClose(t.files[slot]);
    t.files[slot] = -1;
    return true;
  }
  slot = handle - kSearchHandleBase;
  if (slot >= 0 && slot < kMaxSearches && t.searches[slot].used) {
    // Resetting the slot also drops its entry list.
    t.searches[slot] = SearchSlot{};
    return true;
  }
  return false;
}

int32_t addSearch(std::vector<FileFindEntry>&& entries) {
  FileTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  // Takes the first unused slot. If none is free, the loop has kept the slot with the smallest
  // age, so the oldest search is overwritten and its old handle now names the new search.
  int slot = 0;
  for (int i = 0; i < kMaxSearches; ++i) {
    if (!t.searches[i].used) {
      slot = i;
      break;
    }
    if (t.searches[i].age < t.searches[slot].age) slot = i;
  }
  // next is 1: the caller has already written entries[0] into the script's block.
  t.searches[slot] = SearchSlot{true, t.searchAge++, 1, std::move(entries)};
  return kSearchHandleBase + slot;
}

// Each 64-bit time and the size are split into low and high 32-bit halves; a size of 0x100000010
// gives high 1 and low 0x10. d is zeroed first, so a name that is too long is cut one byte short
// and still ends in NUL.
void fillFindData(const FileFindEntry& e, uint8_t* block) {
  FindData d{};
  d.attributes = e.attributes;
  d.creationLow = uint32_t(e.creation);
  d.creationHigh = uint32_t(e.creation >> 32);
  d.accessLow = uint32_t(e.access);
  d.accessHigh = uint32_t(e.access >> 32);
  d.writeLow = uint32_t(e.write);
  d.writeHigh = uint32_t(e.write >> 32);
  d.sizeHigh = uint32_t(e.size >> 32);
  d.sizeLow = uint32_t(e.size);
  std::memcpy(d.name, e.name.data(), e.name.size() < sizeof d.name ? e.name.size() : sizeof d.name - 1);
  std::memcpy(block, &d, sizeof d);
}

// The next entry of a search into block. False when the search is unknown or has no more
// entries; an ended search is released.
bool nextEntry(int32_t handle, uint8_t* block) {
  FileTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  int slot = handle - kSearchHandleBase;
  if (slot < 0 || slot >= kMaxSearches || !t.searches[slot].used) return false;
  SearchSlot& s = t.searches[slot];
  // An exhausted search frees its slot, so after this call the handle is no longer valid and
  // closeHandle on it returns false.
  if (s.next >= s.entries.size()) {
    s = SearchSlot{};
    return false;
  }
  fillFindData(s.entries[s.next++], block);
  return true;
}

// ---- Argument helpers ----------------------------------------------------------------------

// A name argument of the short-name commands into buf (kShortNameSize); false when it is too
// long to be one.
int argShortName(ScriptObject* vm, char* buf, bool* fits) {
  char text[kArgTextSize];
  if (argText(vm, text, sizeof text) != 0) return -1;
  *fits = std::strlen(text) < kShortNameSize;
  // The copy is always limited to 255 characters plus NUL; callers must check fits before they use
  // buf.
  std::memcpy(buf, text, kShortNameSize - 1);
  buf[kShortNameSize - 1] = 0;
  return 0;
}

// Closes the argument list before setting the result. It is used by commands that have read all
// their arguments by the time they call it.
int intResult(ScriptObject* vm, int32_t n) {
  endR(vm);
  setIntResult(vm, n);
  return 0;
}

// The block of size bytes at a script address, or null (logged) when it is not inside one
// live memory block.
uint8_t* scriptBuffer(ScriptObject* vm, int32_t address, int32_t size) {
  // The address is a script address inside the arena. Address 0 and negative sizes fail before the
  // range check; the result is null unless all size bytes lie within one live block.
  void* p = arenaPtr(uint32_t(address));
  if (address == 0 || size < 0 || !arenaContains(p, size_t(size))) {
    logOut(kErrBuffer, vm, address);
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

// ---- Sub-commands ----------------------------------------------------------------------------

int cmdOpen(ScriptObject* vm) {
  char name[kArgTextSize];
  int32_t mode = 0;
  if (argText(vm, name, sizeof name) != 0 || argInt(vm, &mode) != 0) return -1;
  endR(vm);
  // mode is a character code, so a script passes 'r', 'w' or 'a'. Any other value is logged by its
  // low byte and fails the command.
  if (mode != 'r' && mode != 'w' && mode != 'a') {
    logOut(kErrFopenMode, vm, mode & 0xFF);
    return -1;
  }
  int file = openFileByMode(name, char(mode));
  int32_t handle = -1;
  if (file >= 0) {
    handle = addFile(file);
    // With the table full, the file just opened is closed again and the script gets -1, the same
    // as a failed open.
    if (handle < 0) {
      fileClose(file);
      logOut(kErrFopenFull, vm, kMaxFiles);
    }
  }
  setIntResult(vm, handle);
  return 0;
}

int cmdClose(ScriptObject* vm) {
  int32_t handle;
  if (argInt(vm, &handle) != 0) return -1;
  return intResult(vm, closeHandle(handle) ? 1 : 0);
}

int cmdReadLine(ScriptObject* vm) {
  int32_t handle, ref;
  if (argInt(vm, &handle) != 0 || argInt(vm, &ref) != 0) return -1;
  endR(vm);
  char line[kLineMax + 1];
  int file = hostFile(handle);
  int32_t length = -1;
  // Clearing the line first means a bad handle stores an empty text in ref, with length -1.
  line[0] = 0;
  if (file >= 0) length = readLine(file, line);
  setRefStr(vm, ref, line);
  setIntResult(vm, length);
  return 0;
}

int cmdWriteText(ScriptObject* vm) {
  int32_t handle;
  char text[kArgTextSize];
  if (argInt(vm, &handle) != 0 || argText(vm, text, sizeof text) != 0) return -1;
  int file = hostFile(handle);
  return intResult(vm, file < 0 ? kFail : writeString(text, file));
}

int cmdReadWrite(ScriptObject* vm, bool write) {
  // The order is buffer address, size, handle. The result is the byte count from the host call, or
  // -1 for a bad handle or buffer; no transfer starts unless the whole range lies inside the
  // script's block.
  int32_t args[3];  // buffer address, size, handle
  if (readInts(vm, args, 3) != 0) return -1;
  endR(vm);
  int file = hostFile(args[2]);
  uint8_t* buffer = file < 0 ? nullptr : scriptBuffer(vm, args[0], args[1]);
  int64_t done = -1;
  if (buffer) done = write ? fileWrite(file, buffer, uint32_t(args[1])) : fileRead(file, buffer, uint32_t(args[1]));
  setIntResult(vm, int32_t(done));
  return 0;
}

int cmdSeek(ScriptObject* vm) {
  int32_t args[3];  // handle, distance, origin
  if (readInts(vm, args, 3) != 0) return -1;
  int method = args[2];
  // The BEGIN, CUR and END keys become origins 0, 1 and 2; any other number is passed to seekFile
  // as it stands, so a script may also give 0 to 2 directly.
  switch (uint32_t(args[2])) {
    case FileSeekKeyBegin: method = 0; break;
    case FileSeekKeyCur: method = 1; break;
    case FileSeekKeyEnd: method = 2; break;
    default: break;
  }
  int file = hostFile(args[0]);
  // The distance is signed, so a script can step back from the current position or the end.
  return intResult(vm, file < 0 ? kFail : seekFile(method, args[1], file));
}

int cmdSize(ScriptObject* vm) {
  char name[kArgTextSize];
  if (argText(vm, name, sizeof name) != 0) return -1;
  return intResult(vm, getFileSize(name));
}

int cmdExists(ScriptObject* vm) {
  char name[kArgTextSize];
  if (argText(vm, name, sizeof name) != 0) return -1;
  return intResult(vm, pathExists(name));
}

int cmdLoadWhole(ScriptObject* vm) {
  char name[kShortNameSize];
  bool fits;
  int32_t ref;
  if (argShortName(vm, name, &fits) != 0 || argInt(vm, &ref) != 0) return -1;
  endR(vm);
  uint8_t* block = nullptr;
  // A name too long to fit gives -13 without loading anything. On success the loaded block passes
  // to the variable; if it cannot be stored there, it is freed. On failure the variable's cell is
  // released, so the variable no longer holds an old block.
  int size = fits ? loadFile(0, name, &block) : -13;
  if (size >= 0 && block) {
    if (setVarMemAt(vm, refIndex(ref), 0, refFrameBase(ref), block) != 0) arenaFree(block);
  } else {
    if (block) arenaFree(block);
    if (TaggedValue* cell = varCellAt(vm, refIndex(ref), 0, refFrameBase(ref))) releaseCell(cell);
  }
  setIntResult(vm, size);
  return 0;
}

// Stores block as the find-data block of the variable ref names. False when ref is bad (the
// block is freed).
bool storeFindBlock(ScriptObject* vm, int32_t ref, uint8_t* block) {
  if (setVarMemAt(vm, refIndex(ref), 0, refFrameBase(ref), block) != 0) {
    arenaFree(block);
    return false;
  }
  // setVarMemAt has just succeeded, so the cell is there. aux marks it as find data.
  varCellAt(vm, refIndex(ref), 0, refFrameBase(ref))->aux = BlockFindData;
  return true;
}

int cmdFindFirst(ScriptObject* vm) {
  char pattern[kShortNameSize];
  bool fits;
  int32_t ref;
  if (argShortName(vm, pattern, &fits) != 0 || argInt(vm, &ref) != 0) return -1;
  endR(vm);
  // The block is allocated before the search, so ref receives a block whether or not anything
  // matched. Results: -2 when the allocation fails, -1 when the name is too long or nothing
  // matches, otherwise the search handle.
  auto* block = static_cast<uint8_t*>(arenaAlloc(kFindDataSize));
  if (!block) {
    logOut(kErrFindAlloc, vm, kFindDataSize);
    setIntResult(vm, -2);
    return 0;
  }
  std::vector<FileFindEntry> entries;
  int32_t handle = -1;
  if (fits && fileFind(pattern, &entries) && !entries.empty()) {
    fillFindData(entries[0], block);
    handle = addSearch(std::move(entries));
  }
  storeFindBlock(vm, ref, block);
  setIntResult(vm, handle);
  return 0;
}

int cmdFindNext(ScriptObject* vm) {
  int32_t handle, ref;
  // A missing handle argument gives -5 and a missing ref gives -10. In both cases the command
  // still fails.
  if (argInt(vm, &handle) != 0) {
    setIntResult(vm, -5);
    return -1;
  }
  if (argInt(vm, &ref) != 0) {
    logOut(kErrFindRef, vm, 0);
    setIntResult(vm, -10);
    return -1;
  }
  endR(vm);
  TaggedValue* cell = varCellAt(vm, refIndex(ref), 0, refFrameBase(ref));
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // The entry is written into the variable's own block, so that block must be a global or local
  // memory block holding at least kFindDataSize bytes; anything else fails the command.
  bool isBlock = cell && (cell->tag == TagVarBlock || cell->tag == TagLocalBlock) &&
                 arenaSpan(cell->payload, &data, &size) && size >= kFindDataSize;
  if (!isBlock) {
    logOut(kErrFindBlock, vm, 0);
    return -1;
  }
  setIntResult(vm, nextEntry(handle, const_cast<uint8_t*>(data)) ? 0 : -1);
  return 0;
}

int cmdDriveType(ScriptObject* vm) {
  int32_t letter;
  if (argInt(vm, &letter) != 0) return -1;
  // Only C and c are reported as the fixed drive; every other letter is reported as having no
  // root.
  return intResult(vm, letter == 'C' || letter == 'c' ? kDriveFixed : kDriveNoRoot);
}

int cmdVolumeLabel(ScriptObject* vm) {
  int32_t letter, ref;
  if (argInt(vm, &letter) != 0 || argInt(vm, &ref) != 0) return -1;
  endR(vm);
  char label[128];
  int32_t r = getDiskInfo(char(letter), label);
  setRefStr(vm, ref, label);
  setIntResult(vm, r);
  return 0;
}

// mkdir, rmdir, delete: one name; ok and failed are the command's two results.
int cmdOneName(ScriptObject* vm, bool (*op)(const char*), int32_t ok, int32_t failed) {
  char name[kShortNameSize];
  bool fits;
  if (argShortName(vm, name, &fits) != 0) return -1;
  // && skips op when the name does not fit, so the command returns failed without touching the
  // disk. mkdir reports 1 or 0, while rmdir and delete report 0 or -1.
  return intResult(vm, fits && op(name) ? ok : failed);
}

int cmdCopyMove(ScriptObject* vm, bool move) {
  char from[kShortNameSize], to[kShortNameSize];
  bool fromFits, toFits;
  if (argShortName(vm, from, &fromFits) != 0 || argShortName(vm, to, &toFits) != 0) return -1;
  int32_t when = 0;
  // Only move takes an optional third argument, the "when" word. All arguments are read before any
  // check returns, so the code position ends past the whole list.
  if (move && argFollows(vm) && argInt(vm, &when) != 0) return -1;
  if (!fromFits || !toFits) return intResult(vm, kFail);
  if (move && uint32_t(when) == FileMoveKeyReboot) {
    // Nothing here runs at the next system start: the move is refused.
    logOut(kErrMoveReboot, vm, when);
    return intResult(vm, kFail);
  }
  return intResult(vm, (move ? fileMove(from, to) : fileCopy(from, to)) ? 0 : kFail);
}

struct CrcTitle {
  ScriptObject* vm;
  const char* name;
};

// crc32File calls this with the remaining and total byte counts. Each call rewrites the main
// window's title and logs the remaining count.
void crcProgress(void* context, uint32_t remaining, uint32_t size) {
  const auto* c = static_cast<const CrcTitle*>(context);
  char title[kShortNameSize + 64];
  std::snprintf(title, sizeof title, kCrcTitleProgress, c->name, int(remaining), int(size));
  windowSetText(hWndMain, title);
  logOut(kCrcRemaining, c->vm, int32_t(remaining));
}

int32_t fileCrc(ScriptObject* vm, const char* name) {
  // Results: 2 when the chunk buffer cannot be allocated, 1 when the file is missing, empty,
  // larger than UINT32_MAX bytes or cannot be reopened, -1 on a read error, and otherwise the CRC
  // itself.
  auto* buffer = new (std::nothrow) uint8_t[kFileCrcChunk];
  if (!buffer) {
    logOut(kErrCrcMem, vm, kFileCrcChunk);
    return 2;
  }
  int32_t result = 1;
  // A first open is made only to learn the size; the file is then opened again to read. The size
  // has to fit the uint32_t that crc32File takes.
  int probe = openFileByMode(name, 'r');
  int64_t size = probe >= 0 ? fileSize(probe) : -1;
  if (probe >= 0) fileClose(probe);
  if (size <= 0 || size > int64_t(UINT32_MAX)) {
    logOut(kErrCrcFile, vm, reinterpret_cast<intptr_t>(name));
  } else if (int file = openFileByMode(name, 'r'); file < 0) {
    logOut(kErrCrcOpen, vm, reinterpret_cast<intptr_t>(name));
  } else {
    CrcTitle title{vm, name};
    uint32_t crc = 0;
    if (crc32File(file, uint32_t(size), buffer, kFileCrcChunk, &crc, crcProgress, &title) != 0) {
      logOut(kErrCrcRead, vm, reinterpret_cast<intptr_t>(name));
      result = -1;
    } else {
      // On success the window title shows the final CRC in place of the progress text.
      char text[kShortNameSize + 64];
      std::snprintf(text, sizeof text, kCrcTitleDone, name, crc);
      windowSetText(hWndMain, text);
      logOut(kCrcDone, vm, int32_t(crc));
      result = int32_t(crc);
    }
    fileClose(file);
  }
  delete[] buffer;
  return result;
}

int cmdCrc(ScriptObject* vm) {
  char name[kShortNameSize];
  bool fits;
  if (argShortName(vm, name, &fits) != 0) return -1;
  endR(vm);
  int32_t r = 1;
  if (fits) {
    r = fileCrc(vm, name);
  } else {
    logOut(kErrCrcFile, vm, reinterpret_cast<intptr_t>(name));
  }
  setIntResult(vm, r);
  return 0;
}

}  // namespace

// At the end of a run every open file is closed and every search is dropped, so no handle outlives
// the run.
void freeFileRun(WindowId) {
  FileTables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  for (int& f : t.files) {
    fileClose(f);
    f = -1;
  }
  for (SearchSlot& s : t.searches) s = SearchSlot{};
}

// The key is read here; each sub-command reads the rest of the list and sets the result. An
// unknown key is passed to unknownKey with its number.
int fileCtrl(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) return -1;
  switch (uint32_t(key)) {
    case FileKeyFopen: return cmdOpen(vm);
    case FileKeyFclose: return cmdClose(vm);
    case FileKeyFgets: return cmdReadLine(vm);
    case FileKeyFputs: return cmdWriteText(vm);
    case FileKeyFread: return cmdReadWrite(vm, false);
    case FileKeyFwrite: return cmdReadWrite(vm, true);
    case FileKeyFseek: return cmdSeek(vm);
    case FileKeyFsize: return cmdSize(vm);
    case FileKeyFexist: return cmdExists(vm);
    case FileKeyPfload: return cmdLoadWhole(vm);
    case FileKeyFindF: return cmdFindFirst(vm);
    case FileKeyFindN: return cmdFindNext(vm);
    case FileKeyGetDt: return cmdDriveType(vm);
    case FileKeyGetVl: return cmdVolumeLabel(vm);
    case FileKeyMkdir: return cmdOneName(vm, fileMakeFolder, 1, 0);
    case FileKeyRmdir: return cmdOneName(vm, fileRemoveFolder, 0, kFail);
    case FileKeyDelete: return cmdOneName(vm, fileDelete, 0, kFail);
    case FileKeyCopy: return cmdCopyMove(vm, false);
    case FileKeyMove: return cmdCopyMove(vm, true);
    case FileKeyFcrc32: return cmdCrc(vm);
    default: return unknownKey(vm, kErrFileCtrl, uint32_t(key));
  }
}
