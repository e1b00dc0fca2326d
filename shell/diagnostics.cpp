#include "shell/diagnostics.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "platform/text_codec.h"
#include "platform/window.h"
#include "project.h"
#include "render2d/work_area.h"
#include "script_object.h"
#include "shell/engine_state.h"
#include "shell/log.h"
#include "shell_exports.h"

DebugSettings debugSettings{};

namespace {

// True when the machine is linked to the loaded block of its own module, whose code words were
// checked to lie inside the block when it was loaded.
bool linkedToItsModule(const ScriptObject* vm) {
  if (!objectTable || !objectTable->moduleTable) return false;
  const auto* p = static_cast<const ProjectInfo*>(arenaPtr(objectTable->moduleTable));
  if (vm->module < 0 || vm->module >= p->moduleCount) return false;
  uint32_t block = p->modules[vm->module].code;
  return block && uint64_t(block) + 2 == vm->code;
}

// The code word at distance d from the machine's position, when it lies inside the module's
// code block.
bool codeWordAt(const ScriptObject* vm, int64_t d, uint16_t* out) {
  if (!vm || vm->code == 0) return false;
  int64_t index = int64_t(vm->pc) + d;
  if (index < 0) return false;
  if (linkedToItsModule(vm)) {
    const auto* code = static_cast<const uint16_t*>(arenaPtr(vm->code));
    if (index < code[-1]) {
      *out = code[index];
      return true;
    }
  }
  uint64_t addr = uint64_t(vm->code) + uint64_t(index) * 2;
  if (addr + 2 > 0x100000000ull) return false;
  const void* p = arenaPtr(uint32_t(addr));
  if (!arenaContains(p, 2)) return false;
  std::memcpy(out, p, 2);
  return true;
}

void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void putU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

int dumpPcodeAround(ScriptObject* vm) {
  uint16_t word = 0;
  if (codeWordAt(vm, -1, &word) && word == kStatementEnd) {
    vm->pc -= 1;
    return 0;
  }
  if (codeWordAt(vm, 0, &word) && word == kStatementEnd) return 0;
  dumpCodeAround(vm);
  return 0;
}

void dumpCodeAround(const ScriptObject* vm) {
  static const char* const kLines[9] = {"-4[%4X]", "-3[%4X]", "-2[%4X]", "-1[%4X]", " 0[%4X]",
                                        " 1[%4X]", " 2[%4X]", " 3[%4X]", " 4[%4X]"};
  uint16_t word = 0;
  for (int d = -4; d <= 4; ++d)
    if (codeWordAt(vm, d, &word)) logOut(kLines[d + 4], vm, word);
}

void dumpPcode(const ScriptObject* vm) {
  if (!vm) return;
  char line[64];
  std::snprintf(line, sizeof line, "%4d:%04X", vm->module, unsigned(vm->pc));
  logText(line, vm);
  for (int i = -10; i <= 9; ++i) {
    uint16_t word = 0;
    if (!codeWordAt(vm, i, &word)) continue;
    // The two bytes are shown as characters (a zero byte ends the line there).
    std::snprintf(line, sizeof line, "%d+%3d[%4X] %c%c", vm->pc, i, word, word & 0xFF, word >> 8);
    logText(line, vm);
  }
}

const char* codeToName(uint32_t code) {
  static char name[7];
  int n = 0;
  while (code != 0 && n < 6) {
    uint32_t digit = code % 40;
    name[n++] = char(digit <= 11 ? digit + 46 : digit + 51);
    code /= 40;
  }
  name[n] = 0;
  return name;
}

int32_t leadingDecimal(const char* text) {
  uint32_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) value = value * 10 + uint32_t(*p - '0');
  return int32_t(value);
}

void loadDebugIni() {
  // "./" + the main archive's name with its extension replaced by "ini", as a host path.
  std::string name = sjisToUtf8(mainArchiveName);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string path = "./" + name + ".ini";
  struct Key {
    const char* name;
    int32_t* field;
  };
  const Key keys[4] = {{"fps", &debugSettings.fps},
                       {"page", &debugSettings.page},
                       {"pause", &debugSettings.pause},
                       {"snap", &debugSettings.snap}};
  for (const Key& k : keys) {
    char value[32];
    settingsReadString(path.c_str(), "debug", k.name, "", value, sizeof value);
    *k.field = leadingDecimal(value);
  }
}

void saveSnapshot(const char* fileName, int32_t mode) {
  if (mode < 0) mode = SnapshotShown;
  if (mode > SnapshotWorkArea || !workBits || !fileName) return;
  if (mode != SnapshotWorkArea && (shownPage < 0 || shownPage > 2)) return;
  const int width = mode == SnapshotWorkArea ? kWorkWidth : kPageWidth;
  const int height = mode == SnapshotWorkArea ? kWorkHeight : kPageHeight;
  const uint32_t imageSize = uint32_t(width) * uint32_t(height) * 3;
  std::vector<uint8_t> bmp(54 + size_t(imageSize));
  bmp[0] = 'B';
  bmp[1] = 'M';
  putU32(bmp, 2, 54 + imageSize);
  putU32(bmp, 10, 54);
  putU32(bmp, 14, 40);
  putU32(bmp, 18, uint32_t(width));
  putU32(bmp, 22, uint32_t(height));
  putU16(bmp, 26, 1);
  putU16(bmp, 28, 24);
  putU32(bmp, 34, imageSize);
  const uint32_t* origin = mode == SnapshotWorkArea ? workBits : workPageWindow(shownPage);
  uint8_t* out = bmp.data() + 54;
  for (int row = height - 1; row >= 0; --row) {
    const uint8_t* px = reinterpret_cast<const uint8_t*>(origin + size_t(row) * kWorkWidth);
    for (int x = 0; x < width; ++x, px += 4) {
      if (mode == SnapshotAlpha) {
        *out++ = px[1];
        *out++ = px[3];
        *out++ = 0;
      } else {
        *out++ = px[0];
        *out++ = px[1];
        *out++ = px[2];
      }
    }
  }
  std::FILE* f = std::fopen(sjisToUtf8(fileName).c_str(), "wb");
  if (!f) return;
  bool written = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
  std::fclose(f);
  if (written && mode != SnapshotWorkArea && hWndMain) {
    windowFlash(hWndMain, true);
    clockSleep(100);
    windowFlash(hWndMain, true);
  }
  if (hWndMain) windowFlash(hWndMain, false);
}
