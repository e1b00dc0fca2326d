// The sys statement: saving and loading the whole state, item files of variables and cells,
// set-up requests to the window thread, window queries, time and date, the command line, the
// status exchange area, pack-mode switches, script threads and computed labels.
#include "vm/sys_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/data_commands.h"
#include "ground/file_util.h"
#include "include/key.h"
#include "ground/log.h"
#include "ground/process_state.h"
#include "ground/requests.h"
#include "pcode.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/cycle_counter.h"
#include "platform/path.h"
#include "platform/window.h"
#include "render2d/cells.h"
#include "render2d/frame_meter.h"
#include "render2d/grp_validate.h"
#include "render2d/work_area.h"
#include "shell_exports.h"
#include "text/text_renderer.h"
#include "vm/args.h"
#include "vm/code.h"
#include "vm/evaluator.h"
#include "vm/interpreter.h"
#include "vm/script_engine.h"
#include "vm/snapshot.h"
#include "vm/values.h"

// Sixteen words shared by every machine: STOR/P copies a machine's first 16 params words in and
// LOAD/P copies them back out, so one machine can hand values to another through it.
int32_t statusExchange[16] = {};

namespace {

constexpr const char* kErrPriority = "err:pri[%s]";
constexpr const char* kErrArgument = "err:\x88\xF8\x90\x94(%d"; // "err:引数(%d"
constexpr const char* kErrUnknown = "err:system@[%s]";
constexpr const char* kErrRead = "err:sys'read'";
constexpr const char* kErrWrite = "err:sys'write'";
constexpr const char* kErrWriteCreate = "err:sys'write'[%s]";
constexpr const char* kErrWriteTexture = "err:sys'write'texture(%d";
constexpr const char* kErrLoad = "err:sys'load'";
constexpr const char* kErrLoadModule = "\x93\xE0\x95\x94\xB4\xD7\xB0:sys:LOAD(%d"; // "内部ｴﾗｰ:sys:LOAD(%d"
constexpr const char* kErrSave = "err:sys'save'";
constexpr const char* kErrLdex = "err:sys'ldex'";
constexpr const char* kErrSvex = "err:sys'svex'";
constexpr const char* kErrSvexCreate = "err:sys'svex'[%s]";
constexpr const char* kErrGftm = "err:sys'gftm'";
constexpr const char* kErrGtdate = "err:sys'gtdate'";
constexpr const char* kErrGetTime = "err:sys'GETTIM'";
constexpr const char* kErrCommandLine = "err:sysCMDLIN";
constexpr const char* kErrIniDB = "err:ini/db";
constexpr const char* kErrIniCD = "err:ini/cd";
constexpr const char* kErrIniDS = "err:ini/ds";
constexpr const char* kLogIniDS = "iniDS(%08X";
constexpr const char* kLogIniDSAnswer = "INIDS:RE:%X";
constexpr const char* kErrUserFontSize = "err:usrfnt/s";
constexpr const char* kErrUserFontName = "err:usrfnt/fn";
constexpr const char* kLogInitDx9 = "initDx9 screen:%d";
constexpr const char* kLogInitDx9Opt = "ini/x9:%X";

// Upper bound on the extra arguments sysStartThread collects; any arguments past this count are
// left unread by its loop.
constexpr int kMaxThreadArgs = 64;
constexpr uint32_t kCdClose = 0x10000000;
constexpr uint32_t kMixerOpen = 0;
constexpr uint32_t kMixerClose = 0x10000000;
constexpr int32_t kUserFontRelease = -1;
constexpr size_t kFontFaceSize = 64;
// Texts of the text item are read up to this length; longer lengths are refused.
constexpr uint32_t kItemTextMax = 0x7FFF;

// Priority keys and the levels they stand for.
struct PriorityKey {
  uint32_t key;
  int32_t level;
};
// Levels run from -3 to 3. sysStartThread takes a number in that range as the level itself and
// looks only other numbers up here by key.
constexpr PriorityKey kPriorityKeys[] = {
    {key("NORMAL"), 0}, {key("ABOVE"), 1}, {key("HIGHES"), 2}, {key("CRITIC"), 3},
    {key("BELOW"), -1}, {key("LOWEST"), -2}, {key("IDLE"), -3},
};

// setOptionBits: field keys and the shift of their two bits in the pack-mode word.
struct OptionField {
  uint32_t key;
  int shift;
};
// Each field owns two bits of the pack-mode word. For example, "WAVE" with value 6 stores 6 & 3 =
// 2 in bits 4 and 5.
constexpr OptionField kOptionFields[] = {
    {key("SYSTEM"), 0}, {key("CELL"), 2}, {key("WAVE"), 4},  {key("CODE"), 6},  {key("VOICE"), 8},
    {key("BGM"), 10}, {key("EXT1"), 12}, {key("EXT2"), 14}, {key("EXT3"), 16},
};

// The statement's outcome through the caller's status word.
int status(ScriptObject* vm, int32_t value) {
  // Every sub-command reports its outcome through params[0]. The function's own 0 only says the
  // statement ran, so callers return status(...) directly.
  vm->params[0] = value;
  return 0;
}

// Sends a command to the main window and hands back its answer. Device, CD, sound, font and mixer
// requests all go through here.
intptr_t request(uint32_t id, intptr_t argument) { return msgSend(hWndMain, MsgCommand, id, argument); }

// Passes over the rest of the statement's expressions unevaluated.
int skipArguments(ScriptObject* vm) {
  for (;;) {
    uint16_t prev;
    // A comma code word just before pc means the last expression ended with "," and another one
    // follows. Any other word, or none readable, ends the statement.
    if (!codeAt(vm, vm->pc - 1, &prev) || prev != CodeComma) return 0;
    if (skipExpression(vm) != 0) return -1;
  }
}

// Ends the statement after a failure reported through the status word.
int statusAfterSkip(ScriptObject* vm, int32_t value) {
  // The remaining expressions must be passed over before endR, so the machine resumes after the
  // whole statement even when an item failed partway through.
  if (skipArguments(vm) != 0) return -1;
  endR(vm);
  return status(vm, value);
}

// Releases the thread arguments already evaluated, so an argument that fails in sysStartThread
// does not leave the earlier ones held.
void releaseValues(TaggedValue* values, int count) {
  for (int i = 0; i < count; ++i) releaseOperand(&values[i]);
}

// A variable reference argument: the variable's index and frame base.
struct VarRef {
  int32_t index;
  int32_t frameBase;
};
// The argument is one int that packs a variable reference; refIndex and refFrameBase split it into
// the index and frame base that varCellAt and setVarIntAt take.
int argRef(ScriptObject* vm, VarRef* out) {
  int32_t ref;
  if (argInt(vm, &ref) != 0) return -1;
  out->index = refIndex(ref);
  out->frameBase = refFrameBase(ref);
  return 0;
}
// Null once element is past the variable's cells. The item loops use that to stop early, whatever
// count the script gave.
TaggedValue* refCell(ScriptObject* vm, const VarRef& r, int32_t element) {
  return varCellAt(vm, r.index, element, r.frameBase);
}

// ---- Item files ------------------------------------------------------------------------------

bool writeAll(int file, const void* data, uint32_t size) { return size == 0 || fileWrite(file, data, size) == size; }
// Both helpers treat a zero size as success without touching the file. Any short transfer counts
// as failure.
bool readAll(int file, void* data, uint32_t size) { return size == 0 || fileRead(file, data, size) == size; }

// Item files store words little-endian no matter what the host uses, so a file reads back the same
// on any host.
void putU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Bytes left between the file's position and its end.
int64_t bytesLeft(int file) {
  // Gives 0 when either query fails, so each length check against it (length > bytesLeft) refuses
  // any positive length on a file whose size or position is unknown.
  int64_t pos = fileSeek(file, 0, FileSeekFrom::Current);
  int64_t size = fileSize(file);
  return pos < 0 || size < 0 ? 0 : size - pos;
}

// One item of write: 0, or -1 when an argument failed or the item was refused.
int writeItem(ScriptObject* vm, int file, uint32_t key) {
  // Each case reads its own arguments, so the key decides how many of the statement's expressions
  // this item uses.
  switch (key) {
    case ItemKeySeek: {
      int32_t pos;
      if (argInt(vm, &pos) != 0) return -1;
      seekFile(0, pos, file);
      return 0;
    }
    case ItemKeyNumber: {
      VarRef r;
      int32_t count;
      if (argRef(vm, &r) != 0 || argInt(vm, &count) != 0) return -1;
      for (int32_t i = 0; i < count; ++i) {
        TaggedValue* cell = refCell(vm, r, i);
        if (!cell) break;
        uint8_t b[4];
        // Only the raw 32-bit payload of each cell is written; the tag is dropped, so NUMBER items
        // read back as ints.
        putU32(b, cell->payload);
        writeAll(file, b, 4);
      }
      return 0;
    }
    case ItemKeyString: {
      VarRef r;
      int32_t count;
      if (argRef(vm, &r) != 0 || argInt(vm, &count) != 0) return -1;
      for (int32_t i = 0; i < count; ++i) {
        TaggedValue* cell = refCell(vm, r, i);
        if (!cell) break;
        // Cells that are not text write a length of 0 and no bytes. Texts are cut at kItemTextMax,
        // so every length written passes the reader's limit check.
        uint32_t length = 0;
        const char* text = isTextCellTag(cell->tag) ? blockText(cell->payload, &length) : nullptr;
        if (!text) length = 0;
        if (length > kItemTextMax) length = kItemTextMax;
        // Each text record is a 2-byte little-endian length followed by that many bytes, with no
        // terminator.
        uint8_t b[2] = {uint8_t(length), uint8_t(length >> 8)};
        writeAll(file, b, 2);
        writeAll(file, text, length);
      }
      return 0;
    }
    case ItemKeyCell: {
      int32_t first, count;
      if (argInt(vm, &first) != 0 || argInt(vm, &count) != 0) return -1;
      // Cells are written from first onward until count is reached or a number is no longer a
      // valid cell.
      for (int32_t i = 0; i < count; ++i) {
        int32_t n = first + i;
        if (!validCell(n)) break;
        const Cell& c = cellTable.cell[n];
        // A texture record belongs to the 3D device of this process.
        if (c.slotType == cellTexture) {
          logOut(kErrWriteTexture, vm, n);
          return -1;
        }
        const uint8_t* data = cellBlock(n);
        uint32_t size = data ? cellBlockSize(n) : 0;
        // A 12-byte head: the slot type twice, then the block size. The reader uses the second
        // word as the type and the third as the size.
        uint8_t head[12];
        putU32(head, uint32_t(c.slotType));
        putU32(head + 4, uint32_t(c.slotType));
        putU32(head + 8, size);
        writeAll(file, head, 12);
        // A cell with no block ends the run after its head is written. Later cells in the range
        // are not written at all.
        if (size == 0) break;
        writeAll(file, data, size);
      }
      return 0;
    }
    default:
      return 0;  // any other key is passed over
  }
}

// A cell block read from an item file: only slot types that hold plain data, each checked.
bool plainCellData(int32_t type, const uint8_t* data, uint32_t size) {
  // Only these four slot types are accepted back. Any other type, including textures and anything
  // unknown, is refused whatever its bytes hold.
  switch (type) {
    case cellImage:
      return validateGrp(data, size) == grpValid;
    case cellEffectRecord:
      return size == sizeof(EffectRecord);
    case cellNumberRef: {
      if (size != sizeof(CellRef)) return false;
      CellRef ref;
      std::memcpy(&ref, data, sizeof ref);
      return validCell(ref.cell);
    }
    case cellData: {
      // A data cell is a header, h.size bytes and one more byte. For example, h.size 10 needs a
      // block exactly sizeof(DataCellHeader) + 11 long; the 64-bit sum keeps a huge h.size from
      // wrapping.
      if (size < sizeof(DataCellHeader) + 1) return false;
      DataCellHeader h;
      std::memcpy(&h, data, sizeof h);
      return h.size >= 0 && uint64_t(h.size) + sizeof(DataCellHeader) + 1 == size;
    }
    default:
      return false;
  }
}

// One item of read: 0, or -1 when an argument failed, the file was short or the item was refused.
int readItem(ScriptObject* vm, int file, uint32_t key) {
  switch (key) {
    case ItemKeySeek: {
      int32_t pos;
      if (argInt(vm, &pos) != 0) return -1;
      seekFile(0, pos, file);
      return 0;
    }
    case ItemKeyNumber: {
      VarRef r;
      int32_t count;
      if (argRef(vm, &r) != 0 || argInt(vm, &count) != 0) return -1;
      // A short file fails the item. A variable that runs out of elements only ends the loop,
      // leaving the rest of the file's words unread.
      for (int32_t i = 0; i < count; ++i) {
        uint8_t b[4];
        if (!readAll(file, b, 4)) return -1;
        if (setVarIntAt(vm, r.index, i, r.frameBase, int32_t(getU32(b))) != 0) break;
      }
      return 0;
    }
    case ItemKeyString: {
      VarRef r;
      int32_t count;
      if (argRef(vm, &r) != 0 || argInt(vm, &count) != 0) return -1;
      std::string text;
      for (int32_t i = 0; i < count; ++i) {
        uint8_t b[2];
        if (!readAll(file, b, 2)) return -1;
        // The length is checked before any text is allocated, so a corrupt length cannot ask for
        // more than kItemTextMax bytes or more than the file holds.
        uint32_t length = uint32_t(b[0] | (b[1] << 8));
        if (length > kItemTextMax || int64_t(length) > bytesLeft(file)) return -1;
        text.assign(length, '\0');
        if (!readAll(file, text.data(), length)) return -1;
        if (setVarStrAt(vm, r.index, i, r.frameBase, text.c_str()) != 0) break;
      }
      return 0;
    }
    case ItemKeyCell: {
      int32_t first, count;
      if (argInt(vm, &first) != 0 || argInt(vm, &count) != 0) return -1;
      for (int32_t i = 0; i < count; ++i) {
        uint8_t head[12];
        if (!readAll(file, head, 12)) return -1;
        int32_t size = int32_t(getU32(head + 8));
        // A record with size 0 or less has no bytes after its head, so the cell number is skipped
        // and the next head follows at once.
        if (size <= 0) continue;  // the cell stays as it is
        int32_t n = first + i;
        int32_t type = int32_t(getU32(head + 4));
        if (!validCell(n) || int64_t(size) > bytesLeft(file)) return -1;
        // The block is read and checked in its own allocation first, so a short read or a refused
        // block frees only this block and leaves the old cell intact.
        auto* block = static_cast<uint8_t*>(arenaAlloc(uint32_t(size)));
        if (!block) return -1;
        if (!readAll(file, block, uint32_t(size)) || !plainCellData(type, block, uint32_t(size))) {
          arenaFree(block);
          return -1;
        }
        // The old block is freed only after the new one has passed. Cells already replaced earlier
        // in the same item stay replaced if a later record fails.
        Cell& c = cellTable.cell[n];
        freeCell(&c);
        c.slotType = type;
        c.data = arenaAddr(block);
      }
      return 0;
    }
    default:
      return 0;
  }
}

// write / read: file name, then items while the last argument ended with ",".
int itemFile(ScriptObject* vm, bool writing) {
  // A name that does not evaluate ends the statement with -1 rather than a status, since the
  // remaining arguments cannot be located reliably.
  char name[kArgTextSize];
  if (argText(vm, name) != 0) {
    logOut(writing ? kErrWrite : kErrRead, vm, 0);
    return -1;
  }
  // A missing file for read gives status -1 quietly; only a file that cannot be created for write
  // is logged.
  int file = openFileByMode(name, writing ? 'w' : 'r');
  if (file < 0) {
    if (writing) logOut(kErrWriteCreate, vm, reinterpret_cast<intptr_t>(name));
    return statusAfterSkip(vm, -1);
  }
  // Items follow as key, arguments, key, arguments and so on. Each key is a number matched against
  // the ItemKey values.
  while (argFollows(vm)) {
    int32_t key;
    int r = argInt(vm, &key);
    if (r == 0) r = writing ? writeItem(vm, file, uint32_t(key)) : readItem(vm, file, uint32_t(key));
    // The file is closed before the remaining expressions are skipped, so a failed item never
    // leaves it open.
    if (r != 0) {
      fileClose(file);
      return statusAfterSkip(vm, -1);
    }
  }
  fileClose(file);
  endR(vm);
  return status(vm, 0);
}

// ---- Snapshots -------------------------------------------------------------------------------

int sysSave(ScriptObject* vm) {
  char name[kArgTextSize];
  if (argText(vm, name) != 0) {
    logOut(kErrSave, vm, 0);
    return -1;
  }
  // The machine is saved where the statement ends, with the status a load finds there, so a
  // load continues after this statement; the status stays only when the file was written.
  endR(vm);
  // params[0] is set to the SAVE key before encoding, so the snapshot holds that status. A script
  // resumed from the file then sees LOAD, written by sysLoad, while the saving run sees SAVE.
  const int32_t before = vm->params[0];
  vm->params[0] = int32_t(SysKeySave);
  if (saveObjects(name, lastRandom) != 0) vm->params[0] = before;
  return 0;
}

int sysLoad(ScriptObject* vm) {
  char name[kArgTextSize];
  if (argText(vm, name) != 0) {
    logOut(kErrLoad, vm, 0);
    return -1;
  }
  endR(vm);
  // A refused or unreadable snapshot returns 0 with params[0] untouched, so the script sees
  // whatever status it had before the statement.
  if (loadObjects(name, &lastRandom) != 0) return 0;  // nothing changed
  // The caller (restored when it is one of the table's machines) runs on in its own module.
  if (vm->module >= 0 && (loadModuleFile(vm->module) < 0 || unlock(vm->module, vm) != 0)) {
    logOut(kErrLoadModule, vm, vm->module);
    return -1;
  }
  // Written after the state has been replaced, so the LOAD status lands in the restored params.
  return status(vm, int32_t(SysKeyLoad));
}

int sysSaveUserMem(ScriptObject* vm) {
  char name[kArgTextSize];
  if (argText(vm, name) != 0) {
    logOut(kErrSvex, vm, 0);
    return -1;
  }
  endR(vm);
  int file = openFileByMode(name, 'w');
  if (file < 0) {
    logOut(kErrSvexCreate, vm, reinterpret_cast<intptr_t>(name));
    return -1;
  }
  // saveUserMem's result (1, 0 for an empty area, -1 on a write error) becomes the status as it
  // is.
  int r = saveUserMem(file);
  fileClose(file);
  return status(vm, r);
}

int sysLoadUserMem(ScriptObject* vm) {
  char name[kArgTextSize];
  if (argText(vm, name) != 0) {
    logOut(kErrLdex, vm, 0);
    return -1;
  }
  endR(vm);
  int file = openFileByMode(name, 'r');
  // An unopenable file is not logged here, unlike SAVEEX; only the status shows the failure.
  if (file < 0) return status(vm, -1);
  int r = loadUserMem(file);
  fileClose(file);
  return status(vm, r);
}

// ---- Device and subsystem requests ---------------------------------------------------------

int sysInitDx9(ScriptObject* vm) {
  // Mode and option are required. x, y, w and h default to 0, 0, 800 and 600 when the statement
  // stops early.
  int32_t a[6] = {0, 0, 0, 0, 800, 600};
  for (int i = 0; i < 6; ++i) {
    if (i >= 2 && !argFollows(vm)) break;
    // Distinct returns of -1 through -6 name the failing argument; -7 is the optional window
    // argument.
    if (argInt(vm, &a[i]) != 0) return -1 - i;
  }
  int32_t window = int32_t(hWndMain);
  if (argFollows(vm) && argInt(vm, &window) != 0) return -7;
  endR(vm);
  const int32_t mode = a[0], option = a[1], x = a[2], y = a[3], w = a[4], h = a[5];
  // Modes 0 and 1 scale the full 100×100 area and ignore x, y, w and h. Only mode & 0xF reaches
  // setScreenScale.
  if (mode < 2) {
    logOut(kLogInitDx9, vm, mode);
    setScreenScale(mode & 0xF, 0, 0, 100, 100);
  } else {
    char line[128];
    std::snprintf(line, sizeof line, "initDx9 screen:%d opt:%X xywh:%d, %d %d, %d", mode, unsigned(option), x, y, w,
                  h);
    logText(line, vm);
    setScreenScale(mode & 0xF, x, y, w, h);
  }
  // A negative option is not logged.
  if (option >= 0) logOut(kLogInitDx9Opt, vm, option);
  // The device request answers as the window thread's 3D service does today.
  return status(vm, int32_t(request(CmdDeviceCreate, 0)));
}

int sysReleaseDefaultTextures(ScriptObject* vm) {
  endR(vm);
  request(CmdDeviceFree, 0);
  return 0;
}

// A request whose argument is a small record of words in the arena.
intptr_t recordRequest(uint32_t id, const int32_t* words, size_t count) {
  // The words are copied into the arena because the request carries only an arena address; the
  // record is freed once the request has returned its answer.
  auto* rec = static_cast<int32_t*>(arenaAlloc(count * 4));
  if (!rec) return -1;
  std::memcpy(rec, words, count * 4);
  intptr_t answer = request(id, intptr_t(arenaAddr(rec)));
  arenaFree(rec);
  return answer;
}

int sysChooseFont(ScriptObject* vm) {
  int32_t x, y;
  VarRef r;
  if (argInt(vm, &x) != 0 || argInt(vm, &y) != 0 || argRef(vm, &r) != 0) return -1;
  endR(vm);
  // Record layout: x at byte 0, y at byte 4, and a 64-byte face name at byte 8 for the window
  // thread to fill. An allocation failure ends the statement with no status change.
  auto* rec = static_cast<uint8_t*>(arenaAlloc(8 + kFontFaceSize));
  if (!rec) return 0;
  std::memcpy(rec, &x, 4);
  std::memcpy(rec + 4, &y, 4);
  if (request(CmdFontMenu, intptr_t(arenaAddr(rec))) == 0) {
    // One byte longer than the field and zeroed, so a face name filling all 64 bytes still ends in
    // a terminator.
    char face[kFontFaceSize + 1] = {};
    std::memcpy(face, rec + 8, kFontFaceSize);
    setVarStrAt(vm, r.index, 0, r.frameBase, face);
  }
  arenaFree(rec);
  return 0;
}

// ---- Time and date -------------------------------------------------------------------------

// Stores values into the variables the next arguments name; fails when one does not evaluate.
int storeVars(ScriptObject* vm, const int32_t* values, int count) {
  // Each value goes into element 0 of the next argument's variable. Only an argument that fails to
  // evaluate stops the run; setVarIntAt's result is not checked.
  for (int i = 0; i < count; ++i) {
    VarRef r;
    if (argRef(vm, &r) != 0) return -1;
    setVarIntAt(vm, r.index, 0, r.frameBase, values[i]);
  }
  return 0;
}

int sysGtdate(ScriptObject* vm) {
  LocalTime t = clockLocalTime();
  const int32_t clock[3] = {t.hour, t.minute, t.second};
  const int32_t date[3] = {t.year, t.month, t.day};
  // The clock triple is required. The date triple and then the weekday are stored only while more
  // arguments follow.
  int r = storeVars(vm, clock, 3);
  if (r == 0 && argFollows(vm)) r = storeVars(vm, date, 3);
  if (r == 0 && argFollows(vm)) r = storeVars(vm, &t.weekday, 1);
  if (r != 0) {
    logOut(kErrGtdate, vm, 0);
    return -1;
  }
  endR(vm);
  return status(vm, 0);
}

int sysGetTime(ScriptObject* vm) {
  // The tick count is taken before the argument is evaluated, so the time stored is the one at the
  // start of the statement.
  uint32_t now = clockTicks();
  VarRef r;
  if (argRef(vm, &r) != 0) {
    logOut(kErrGetTime, vm, 0);
    return -1;
  }
  endR(vm);
  setVarIntAt(vm, r.index, 0, r.frameBase, int32_t(now));
  return 0;
}

int sysFileTime(ScriptObject* vm, uint32_t key) {
  char name[kArgTextSize];
  if (argText(vm, name) != 0) {
    logOut(kErrGftm, vm, 0);
    return -1;
  }
  uint64_t creation = 0, access = 0, write = 0;
  getFileTimes(name, &creation, &access, &write);
  // GETATM picks the access time and GETCTM the creation time; GETUTM and any other key fall to
  // the write time.
  const uint64_t chosen = key == SysKeyGetatm ? access : key == SysKeyGetctm ? creation : write;
  const CalendarTime c = calendarOf(chosen);
  if (argFollows(vm)) {
    const int32_t clock[3] = {c.hour, c.minute, c.second};
    if (storeVars(vm, clock, 3) != 0) return -1;
    if (argFollows(vm)) {
      const int32_t date[3] = {c.year, c.month, c.day};
      if (storeVars(vm, date, 3) != 0) return -1;
    }
  }
  endR(vm);
  return status(vm, fileTimeSeconds(calendarOf(write)));
}

int sysCpuClock(ScriptObject* vm) {
  VarRef r;
  if (argRef(vm, &r) != 0) return -1;
  endR(vm);
  // Counts cycles across a 100 ms sleep and divides by 10000. For example, 300,000,000 cycles
  // stores 30000.
  uint64_t before = cycleCount();
  clockSleep(100);
  uint64_t after = cycleCount();
  // The cycle difference is unsigned, so it is never negative before the division.
  setVarIntAt(vm, r.index, 0, r.frameBase, int32_t((after - before) / 10000));
  return 0;
}

// ---- Labels, options, threads ----------------------------------------------------------------

int sysLabelAddress(ScriptObject* vm) {
  VarRef r;
  if (argRef(vm, &r) != 0) return -1;
  // The label is the expression after the variable: a later "GM" on the value continues there.
  int32_t label = int32_t((uint32_t(vm->pc) << 16) | (uint32_t(vm->module) & 0xFFFF));
  if (skipExpression(vm) != 0) return -1;
  endR(vm);
  setVarIntAt(vm, r.index, 0, r.frameBase, label);
  return 0;
}

int sysSetOptionBits(ScriptObject* vm) {
  int32_t field, value;
  if (argInt(vm, &field) != 0 || argInt(vm, &value) != 0) return -1;
  endR(vm);
  for (const OptionField& f : kOptionFields) {
    if (f.key == uint32_t(field)) {
      setPackModeField(PackModeShift(f.shift), uint32_t(value) & 3);
      return 0;
    }
  }
  packModeFlags.store(uint32_t(value));
  return 0;
}

// block variable, function, priority [, arguments]: a script thread on a new block in the
// variable runs the function with the arguments.
int sysStartThread(ScriptObject* vm) {
  int32_t ref;
  if (argInt(vm, &ref) != 0) return -1;
  // The block is made the variable's script-thread block before the target is parsed. Failures
  // after this point return -1 with the variable already holding it.
  void* block = arenaAlloc(kScriptThreadSize);
  if (!block) {
    setIntResult(vm, -1);
    return -1;
  }
  if (setMemVar(vm, refIndex(ref), block, BlockScriptThread) != 0) {
    arenaFree(block);
    return -1;
  }

  int32_t module, pc;
  // Two target forms: a function literal, which must be followed by a comma that is stepped over
  // here, or a label int made by PCDIDX.
  if (atFuncLiteral(vm)) {
    FuncLiteral f;
    if (argFuncLiteral(vm, &f, FuncLiteralBare) != 0) return -1;
    uint16_t w;
    if (!codeAt(vm, vm->pc, &w) || w != CodeComma) {
      logOut(kErrBadFuncLiteral, vm, 0);
      return -1;
    }
    vm->pc += 1;
    module = f.module;
    pc = f.entry;
  } else {
    int32_t label;
    if (argInt(vm, &label) != 0) return -1;
    // Reverses sysLabelAddress's packing. For example, 0x00120003 gives module 3 and pc 0x12.
    module = int32_t(uint32_t(label) & 0xFFFF);
    pc = int32_t(uint32_t(label) >> 16);
  }

  int32_t priority;
  if (argInt(vm, &priority) != 0) return -1;
  // A value outside -3..3 is taken as a priority key. An unknown key is reported through
  // unknownKey.
  if (priority < -3 || priority > 3) {
    const PriorityKey* found = nullptr;
    for (const PriorityKey& k : kPriorityKeys) {
      if (k.key == uint32_t(priority)) found = &k;
    }
    if (!found) return unknownKey(vm, kErrPriority, uint32_t(priority));
    priority = found->level;
  }

  // The values are evaluated here and passed by array. startScriptThread's result decides success;
  // -1 also follows when it declines them.
  TaggedValue args[kMaxThreadArgs];
  int count = 0;
  while (count < kMaxThreadArgs && argFollows(vm)) {
    if (argValue(vm, &args[count]) != 0) {
      logOut(kErrArgument, vm, count);
      releaseValues(args, count);
      return -1;
    }
    ++count;
  }
  endR(vm);
  // The thread takes the arguments over (or they are released when it could not take them).
  return startScriptThread(module, pc, count, block, priority, args) != 0 ? 0 : -1;
}

int sysUserFont(ScriptObject* vm) {
  int32_t key;
  if (argInt(vm, &key) != 0) {
    logOut(kErrUserFontSize, vm, 0);
    return -1;
  }
  if (key == kUserFontRelease) {
    if (skipArguments(vm) != 0) return -1;
    endR(vm);
    freeUserFonts();
    return 0;
  }
  char name[kArgTextSize] = {};
  if (argFollows(vm) && argText(vm, name) != 0) {
    logOut(kErrUserFontName, vm, 0);
    return -1;
  }
  endR(vm);
  return -1;  // no user glyph font can be loaded by this build's text renderer
}

// 1 when the main window's show state matches wanted, otherwise 0. SCRMOD inverts the maximized
// answer, so it reports 0 when maximized.
int windowState(uint32_t wanted) { return windowShowState(WindowId(hWndMain)) == wanted ? 1 : 0; }

}  // namespace

// ---- Calendar -------------------------------------------------------------------------------

CalendarTime calendarOf(uint64_t fileTime) {
  // Whole seconds only; fractions of a second are dropped by the division.
  constexpr uint64_t kTicksPerSecond = 10000000;
  constexpr int64_t kDaysFrom1601To1970 = 134774;
  uint64_t seconds = fileTime / kTicksPerSecond;
  // Rebases the day count from 1601 to 1970. For example, 134774 whole days of seconds give days
  // 0, which the steps below turn into year 1970, month 1, day 1.
  int64_t days = int64_t(seconds / 86400) - kDaysFrom1601To1970;
  uint32_t inDay = uint32_t(seconds % 86400);
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  int64_t z = days + 719468;
  // Eras are 400-year cycles of 146097 days; the adjustment makes the division round down for
  // negative z.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Year of era from 0 to 399. With days 0: doe 135080 gives yoe 369 and doy 306.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March. mp 10 and 11 map to January and February, which is why y gains
  // one for m ≤ 2. With doy 306: mp 10, so m is 1 and d is 1.
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {int32_t(y), int32_t(m), int32_t(d), int32_t(inDay / 3600), int32_t(inDay / 60 % 60), int32_t(inDay % 60)};
}

int32_t fileTimeSeconds(const CalendarTime& t) {
  // Only the last two digits of the year count, and every month is taken as 31 days, so the result
  // is a 32-bit count that orders times but is not elapsed seconds. For example, month 1 day 1 at
  // 00:00:00 gives 0, and month 2 day 1 gives 2678400.
  uint32_t yy = uint32_t(t.year % 100);
  uint32_t s = ((((yy * 12 + uint32_t(t.month) - 1) * 31 + uint32_t(t.day) - 1) * 24 + uint32_t(t.hour)) * 60 +
                uint32_t(t.minute)) * 60 + uint32_t(t.second);
  return int32_t(s);
}

// ---- The statement ----------------------------------------------------------------------------

int sysCommand(ScriptObject* vm) {
  TaggedValue v;
  // The selector is a full expression; its result is turned into an int and matched against the
  // SysKey values.
  int r = evalExpression(vm, &v);
  // ResultExit passes through unchanged, so an exit raised while evaluating the selector still
  // ends the run.
  if (r != 0) return r == ResultExit ? r : -1;
  int32_t key = 0;
  int c = valueToInt(vm, &v, &key);
  releaseOperand(&v);
  if (c != 0) return -1;
  switch (uint32_t(key)) {
    case SysKeyRead:
      return itemFile(vm, false);
    case SysKeyWrite:
      return itemFile(vm, true);
    case SysKeyLoad:
      return sysLoad(vm);
    case SysKeySave:
      return sysSave(vm);
    case SysKeyLoadex:
      return sysLoadUserMem(vm);
    case SysKeySaveex:
      return sysSaveUserMem(vm);
    case SysKeyEndtp:
    case SysKeySettp:
      // The host's timers already run at their finest period.
      endR(vm);
      return status(vm, 0);
    case SysKeyReset:
      endR(vm);
      return sysRequestRestart(vm);
    case SysKeyIniX9:
      return sysInitDx9(vm);
    case SysKeyRelX9:
      return sysReleaseDefaultTextures(vm);
    case SysKeyIniDb: {
      // The INI/DB argument is optional and only passed over. The status is initWorkArea's result.
      if (argFollows(vm) && argSkip(vm) != 0) {
        logOut(kErrIniDB, vm, 0);
        return -1;
      }
      endR(vm);
      return status(vm, initWorkArea());
    }
    case SysKeyRelDb:
      endR(vm);
      freeWorkArea();
      return 0;
    case SysKeySetarc:
      return sysSetOptionBits(vm);
    case SysKeyThread:
      return sysStartThread(vm);
    case SysKeyIniCd: {
      char label[kArgTextSize];
      if (argText(vm, label) != 0) {
        logOut(kErrIniCD, vm, 0);
        return -1;
      }
      endR(vm);
      // The label goes to the window thread as an arena text address and is freed after the
      // request answers. A failed copy sends 0.
      uint32_t text = newText(label, uint32_t(std::strlen(label)));
      request(CmdCdOpenByLabel, intptr_t(text));
      if (text) arenaFree(arenaPtr(text));
      return 0;
    }
    case SysKeyRelCd:
      endR(vm);
      request(CmdCdControl, kCdClose);
      return 0;
    case SysKeyIniDd: {
      endR(vm);
      // The four-word record's first word selects the action: 0 for INI/DD, 2 for REL/DD. Only
      // INI/DD reports the answer as its status.
      const int32_t words[4] = {0, 0, 0, 0};
      return status(vm, int32_t(recordRequest(CmdDirectDraw, words, 4)));
    }
    case SysKeyRelDd: {
      endR(vm);
      const int32_t words[4] = {2, 0, 0, 0};
      recordRequest(CmdDirectDraw, words, 4);
      return 0;
    }
    case SysKeyScrmod:
      endR(vm);
      // Reports 0 when the main window is maximized and 1 otherwise.
      return status(vm, windowState(StateMaximized) ? 0 : 1);
    case SysKeyIsicon:
      endR(vm);
      return status(vm, windowState(StateMinimized));
    case SysKeyActive:
      endR(vm);
      return status(vm, sysWindowActive());
    case SysKeyGtdate:
      return sysGtdate(vm);
    case SysKeyCpuclk:
      return sysCpuClock(vm);
    case SysKeyGettim:
      return sysGetTime(vm);
    case SysKeyGetatm:
    case SysKeyGetctm:
    case SysKeyGetutm:
      return sysFileTime(vm, uint32_t(key));
    case SysKeyCmdlin: {
      VarRef ref;
      if (argRef(vm, &ref) != 0) {
        logOut(kErrCommandLine, vm, 0);
        return -1;
      }
      endR(vm);
      setVarStrAt(vm, ref.index, 0, ref.frameBase, commandLine ? commandLine : "");
      return 0;
    }
    case SysKeyLoadP:
      endR(vm);
      // Copies all 16 words, the size of statusExchange, so params must hold at least 16 words.
      std::memcpy(vm->params, statusExchange, sizeof statusExchange);
      return 0;
    case SysKeyStorP:
      endR(vm);
      std::memcpy(statusExchange, vm->params, sizeof statusExchange);
      return 0;
    case SysKeyFullS:
      endR(vm);
      sysSetFullScreen();
      return status(vm, 0);
    case SysKeyWindow:
      endR(vm);
      sysSetWindowed();
      return status(vm, 0);
    case SysKeyIniDs: {
      int32_t flags;
      if (argInt(vm, &flags) != 0) {
        logOut(kErrIniDS, vm, 0);
        return -1;
      }
      endR(vm);
      logOut(kLogIniDS, vm, flags);
      // The flags go to the window thread as they are; a nonzero answer is logged and also becomes
      // the status.
      int32_t answer = int32_t(request(CmdSoundInit, flags));
      if (answer != 0) logOut(kLogIniDSAnswer, vm, answer);
      return status(vm, answer);
    }
    case SysKeyRelDs:
      endR(vm);
      // REL/DS reuses the sound set-up command with -1 as its flags.
      request(CmdSoundInit, -1);
      return 0;
    case SysKeyGetfps: {
      VarRef ref;
      if (argRef(vm, &ref) != 0) return -1;
      endR(vm);
      setVarIntAt(vm, ref.index, 0, ref.frameBase, int32_t(frameMeter.rate));
      return 0;
    }
    case SysKeySelfnt:
      return sysChooseFont(vm);
    case SysKeyUsrfnt:
      return sysUserFont(vm);
    case SysKeyPcdidx:
      return sysLabelAddress(vm);
    case SysKeyIniMx:
      endR(vm);
      request(CmdMixerOpenClose, kMixerOpen);
      return 0;
    case SysKeyRelMx:
      endR(vm);
      request(CmdMixerOpenClose, kMixerClose);
      return 0;
    default:
      // An unknown selector is logged by name, its arguments are passed over, and it ends with
      // status 0 rather than failing the run.
      logOut(kErrUnknown, vm, reinterpret_cast<intptr_t>(codeToName(uint32_t(key))));
      return statusAfterSkip(vm, 0);
  }
}
