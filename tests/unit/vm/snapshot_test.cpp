// State snapshots: the file's layout and size, values with texts and blocks, a round trip that
// gives the same bytes again, and hostile files (fields out of range, truncation at every
// record boundary) refused with the running state unchanged.
#include <functional>
#include <map>

#include "support/vm_test.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "vm/snapshot.h"

namespace {

class SnapshotTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // A module of 40 words for the machines to stand in.
    Code c;
    for (int i = 0; i < 40; ++i) c += Code{CodeEnd};
    setModule(0, c);
    setModule(1, c);
  }
  void TearDown() override {
    for (int i = 0; i < kObjectSlots; ++i) {
      ScriptObject* o = &table->slots[i];
      clearValue(o);
      if (o != vm && o->locals) {
        if (o->locals == vm->locals) {
          o->locals = 0;
        } else {
          freeLocals(o);
        }
      }
    }
    freeUserMem();
    VmTest::TearDown();
  }

  // Objects with texts, blocks, animation keys, a frame stack, a dying slot and a
  // currentObject; globals of every kind; quick calls and the user memory area.
  void buildState() {
    table->objectLimit = 8;
    for (int i = 2; i <= 3; ++i) ASSERT_EQ(allocLocals(&table->slots[i]), 0);
    vm->id = 0x10000001;
    ASSERT_EQ(linkModule(vm, 0), 0);
    vm->module = 0;
    vm->pc = 7;
    vm->ipDepth = 1;
    vm->ipStack[0] = {1, 3, FrameCall, 1, 2};
    vm->kind = FrameWhile;
    vm->frameBase = 4;
    vm->frameDepth = 1;
    vm->frameSizes[0] = 4;
    vm->params[0] = key("SAVE");
    vm->sprite.main.x = 12.5f;
    vm->value = {TagConstInt, 0, 99};
    locals[0] = {TagLocalText, 0, newText("name!", 5)};
    locals[1] = {TagVarInt, 0, 5};
    locals[2] = {TagLocalBlock, 0, newBlock("\x01\x02\x03", 3)};

    ScriptObject* b = &table->slots[2];
    b->id = 0x10000002;
    b->module = 1;
    b->pc = 1;
    ASSERT_EQ(linkModule(b, 1), 0);
    b->keysActive = 2;
    b->keys[1].duration = 30;
    b->keys[1].sprite.main.ry = -1.25f;
    b->keys[1].sprite.uv[3] = 0xAB;
    b->currentObject = arenaAddr(&table->slots[1]);
    b->value = {TagTempText, 0, newText("reg", 3)};

    ScriptObject* d = &table->slots[3];
    d->id = kIdDying;
    d->module = -1;

    table->liveCount = 4;
    table->pendingKills = 1;
    table->focusSlot = 2;
    table->schedulerCalls = 321;

    globals[0] = {TagVarText, 0, newText("global text", 11)};
    globals[1] = {TagVarBlock, BlockButtonSet, newBlock("buttons", 7)};
    setGlobalReal(2, 3.5f);
    setGlobalInt(3, -8);
    globals[4] = {TagVarText, 0, 0};  // an empty text
    table->quickCalls[5] = {1, 12};
    table->spare = 0x5A5A;
    auto* mem = static_cast<uint8_t*>(arenaAlloc(6));
    std::memcpy(mem, "USERMM", 6);
    userMemory = arenaAddr(mem);
  }

  std::vector<uint8_t> encode(int32_t random = 1234) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(encodeSnapshot(&b, random));
    return b;
  }

  // Record boundaries of a snapshot file, found by walking its layout: name -> offset.
  static std::map<std::string, size_t> layout(const std::vector<uint8_t>& f, int32_t localCount, int32_t globals,
                                              std::vector<size_t>* boundaries) {
    std::map<std::string, size_t> at;
    size_t p = kSnapshotHeaderSize;
    auto u32 = [&](size_t o) { return uint32_t(f[o]) | uint32_t(f[o + 1]) << 8 | uint32_t(f[o + 2]) << 16 | uint32_t(f[o + 3]) << 24; };
    auto mark = [&](const std::string& name) {
      at[name] = p;
      boundaries->push_back(p);
    };
    auto values = [&](const std::string& name, int32_t count) {
      mark(name);
      if (u32(p) == 0) {
        p += 4;
        return;
      }
      p += 4;
      for (int32_t i = 0; i < count; ++i) {
        boundaries->push_back(p);
        uint16_t tag = uint16_t(f[p] | f[p + 1] << 8);
        uint32_t payload = u32(p + 4);
        if (i < 8) at[name + "[" + std::to_string(i) + "]"] = p;
        p += 8;
        if (isTextCellTag(tag) || isBlockCellTag(tag)) p += payload;
      }
    };
    boundaries->push_back(0);
    for (int s = 0; s < kObjectSlots; ++s) {
      std::string n = "slot" + std::to_string(s);
      mark(n + ".used");
      if (f[p++] == 0) continue;
      values(n + ".value", 1);
      mark(n + ".first");
      p += kSlotFirstRangeSize;
      values(n + ".locals", localCount);
      mark(n + ".second");
      p += kSlotSecondRangeSize;
      mark(n + ".current");
      p += 4;
    }
    values("globals", globals);
    mark("quick");
    p += kQuickCallBlockSize;
    mark("random");
    p += 4;
    mark("mem");
    p += 4 + u32(p);
    at["end"] = p;
    return at;
  }
};

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) f[at + size_t(k)] = uint8_t(v >> (8 * k));
}

TEST_F(SnapshotTest, OnlySlotZeroUsedGivesTheSizeOfTheFormula) {
  ScriptObject* s0 = &table->slots[0];
  s0->id = kSystemMachineId;
  s0->locals = vm->locals;
  vm->id = 0;
  std::vector<uint8_t> f = encode();
  const size_t slots = 56 + 1 + 12 + 3112 + 4 + 8 * size_t(kLocals) + 6540 + 4 + 767;
  EXPECT_EQ(f.size(), slots + 4 + 8 * size_t(kGlobals) + 1028 + 4 + 4);
  std::vector<size_t> b;
  auto at = layout(f, kLocals, kGlobals, &b);
  EXPECT_EQ(at["end"], f.size());
}

TEST_F(SnapshotTest, TextsAndBlocksAreWrittenWithTheirBytesAndComeBackOwned) {
  std::vector<uint8_t> out;
  SnapWriter w{&out};
  TaggedValue cells[3] = {{TagVarText, 0, newText("abcde", 5)}, {TagVarText, 0, 0}, {TagLocalBlock, 0, 0}};
  EXPECT_EQ(writeValues(cells, 3, &w), 3);
  ASSERT_EQ(out.size(), 4u + 8 + 5 + 8 + 8);
  EXPECT_EQ(out[8], 5);  // payload: the length without the NUL
  EXPECT_EQ(std::string(out.begin() + 12, out.begin() + 17), "abcde");

  TaggedValue back[3] = {};
  SnapReader r{out.data(), out.size()};
  bool present = false;
  ASSERT_EQ(readValues(3, &r, back, &present), 3);
  EXPECT_TRUE(present);
  EXPECT_EQ(arenaBlockSize(arenaPtr(back[0].payload)), 6u) << "a 6-byte block ending in NUL";
  EXPECT_STREQ(static_cast<const char*>(arenaPtr(back[0].payload)), "abcde");
  EXPECT_EQ(back[1].tag, TagVarText);
  EXPECT_EQ(back[1].payload, 0u);
  EXPECT_EQ(back[2].tag, TagLocalBlock);
  EXPECT_EQ(back[2].payload, 0u);
  freeReadValues(back, 3);
  releaseCell(&cells[0]);
}

TEST_F(SnapshotTest, SaveRunOnLoadSaveAgainGivesTheSameBytes) {
  buildState();
  const std::vector<uint8_t> first = encode(1234);

  // Running on: values, texts, objects and the table change.
  releaseCell(&globals[0]);
  globals[0] = {TagVarText, 0, newText("changed", 7)};
  setGlobalInt(3, 1000);
  releaseCell(&locals[0]);
  locals[0] = {TagVarInt, 0, 1};
  vm->pc = 30;
  vm->code = 0;
  table->slots[2].keys[1].duration = 1;
  table->slots[4].id = 0x10000004;  // a slot the file does not use
  table->slots[4].module = 0;
  table->schedulerCalls = 999;
  freeUserMem();

  int32_t random = 0;
  ASSERT_EQ(decodeSnapshot(first.data(), first.size(), &random), 0) << allLog();
  EXPECT_EQ(random, 1234);
  EXPECT_EQ(encode(1234), first);
  EXPECT_EQ(table->slots[4].id, 0) << "a slot unused in the file is free";
  EXPECT_EQ(table->slots[2].currentObject, arenaAddr(&table->slots[1]));
  // Code pointers are this process's, whatever the file held.
  EXPECT_EQ(vm->code, project->modules[0].code + 2);
  EXPECT_EQ(table->slots[2].code, project->modules[1].code + 2);
  EXPECT_EQ(table->pendingKills, 1);
  EXPECT_EQ(table->liveCount, 4);
  EXPECT_EQ(textOf(globals[0]), "global text");
}

TEST_F(SnapshotTest, CurrentObjectOutsideTheTableOrInSlotZeroIsSavedAsNone) {
  buildState();
  table->slots[2].currentObject = arenaAddr(&table->slots[0]);
  std::vector<uint8_t> f = encode();
  std::vector<size_t> b;
  auto at = layout(f, kLocals, kGlobals, &b);
  size_t c = at["slot2.current"];
  EXPECT_EQ(f[c] | f[c + 1] | f[c + 2] | f[c + 3], 0);
  void* block = arenaAlloc(kScriptThreadSize);
  table->slots[2].currentObject = arenaAddr(block);
  f = encode();
  EXPECT_EQ(f[c] | f[c + 1] | f[c + 2] | f[c + 3], 0);
  ASSERT_EQ(decodeSnapshot(f.data(), f.size(), nullptr), 0);
  EXPECT_EQ(table->slots[2].currentObject, 0u);
  arenaFree(block);
}

TEST_F(SnapshotTest, LocksAndFindDataAreWrittenEmpty) {
  buildState();
  auto* lockish = static_cast<uint8_t*>(arenaAlloc(24));
  globals[5] = {TagVarBlock, BlockScriptLock, arenaAddr(lockish)};
  std::vector<uint8_t> f = encode();
  std::vector<size_t> b;
  auto at = layout(f, kLocals, kGlobals, &b);
  size_t rec = at["globals[5]"];
  EXPECT_EQ(f[rec + 4] | f[rec + 5] | f[rec + 6] | f[rec + 7], 0);
  globals[5] = {};
  arenaFree(lockish);
}

TEST_F(SnapshotTest, AThreadBlockComesBackWithoutItsHandleOrAddresses) {
  buildState();
  auto* block = static_cast<uint8_t*>(arenaAlloc(kScriptThreadSize));
  auto* m = reinterpret_cast<ScriptObject*>(block);
  m->value = {TagTempText, 0, 0x12345678};
  m->locals = 0x23456789;
  m->code = 0x3456789A;
  m->sprite.main.x = 5.5f;
  std::memset(block + kScriptThreadHandleOffset, 0x77, 4);
  globals[6] = {TagVarBlock, BlockScriptThread, arenaAddr(block)};
  std::vector<uint8_t> f = encode();
  ASSERT_EQ(decodeSnapshot(f.data(), f.size(), nullptr), 0) << allLog();
  ASSERT_EQ(globals[6].aux, BlockScriptThread);
  const auto* back = static_cast<const ScriptObject*>(arenaPtr(globals[6].payload));
  EXPECT_EQ(back->value.tag, TagNone);
  EXPECT_EQ(back->locals, 0u);
  EXPECT_EQ(back->code, 0u);
  EXPECT_EQ(back->sprite.main.x, 5.5f) << "the object's own fields stay";
  uint32_t handle;
  std::memcpy(&handle, reinterpret_cast<const uint8_t*>(back) + kScriptThreadHandleOffset, 4);
  EXPECT_EQ(handle, 0u);
}

TEST_F(SnapshotTest, HostileFilesAreRefusedWithTheStateUnchanged) {
  buildState();
  const std::vector<uint8_t> good = encode();
  std::vector<size_t> boundaries;
  auto at = layout(good, kLocals, kGlobals, &boundaries);
  const size_t first = at["slot1.first"], second = at["slot1.second"];

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
  };
  const std::vector<Case> cases = {
      {"object limit above 768", [](auto& f) { put32(f, 16, 769); }},
      {"object limit 0", [](auto& f) { put32(f, 16, 0); }},
      {"focus slot outside the table", [](auto& f) { put32(f, 4, 768); }},
      {"live count above 768", [](auto& f) { put32(f, 12, 769); }},
      {"used byte 2", [&](auto& f) { f[at["slot5.used"]] = 2; }},
      {"IP depth 128", [&](auto& f) { put32(f, first + 0, 128); }},
      {"IP depth negative", [&](auto& f) { put32(f, first + 0, uint32_t(-1)); }},
      {"module out of range", [&](auto& f) { put32(f, first + 4, 99); }},
      {"module that cannot be loaded", [&](auto& f) { put32(f, first + 4, 3); }},
      {"position past the module", [&](auto& f) { put32(f, first + 8, 41); }},
      {"unknown frame kind", [&](auto& f) { put32(f, first + 12, 0x1234); }},
      {"block flag 2", [&](auto& f) { put32(f, first + 16, 2); }},
      {"argument count 65", [&](auto& f) { put32(f, first + 20, 65); }},
      {"IP frame module", [&](auto& f) { put32(f, first + 24, 77); }},
      {"IP frame position", [&](auto& f) { put32(f, first + 28, 5000); }},
      {"IP frame kind", [&](auto& f) { put32(f, first + 32, 0x7777); }},
      {"IP frame argument count", [&](auto& f) { put32(f, first + 40, uint32_t(-3)); }},
      {"frame base below 0", [&](auto& f) { put32(f, first + 2592, uint32_t(-1)); }},
      {"frame base beyond the locals", [&](auto& f) { put32(f, first + 2592, kLocals + 1); }},
      {"frame depth 128", [&](auto& f) { put32(f, first + 2596, 128); }},
      {"frame size negative", [&](auto& f) { put32(f, first + 2600, uint32_t(-4)); }},
      {"id 0 in a used slot", [&](auto& f) { put32(f, second + 8, 0); }},
      {"key index 32", [&](auto& f) { put32(f, second + 6436, 32); }},
      {"keys added 33", [&](auto& f) { put32(f, second + 6440, 33); }},
      {"active keys negative", [&](auto& f) { put32(f, second + 6444, uint32_t(-1)); }},
      {"current object 768", [&](auto& f) { put32(f, at["slot1.current"], 768); }},
      {"unknown tag", [&](auto& f) { f[at["slot1.locals[1]"]] = 'Q'; }},
      {"text longer than the file", [&](auto& f) { put32(f, at["globals[0]"] + 4, 0x7FFFFFF0); }},
      {"block of an unknown kind", [&](auto& f) { f[at["globals[1]"] + 2] = 0x99; }},
      {"lock block with bytes", [&](auto& f) {
         f[at["globals[1]"] + 2] = uint8_t(BlockScriptLock);
         f[at["globals[1]"] + 3] = uint8_t(BlockScriptLock >> 8);
       }},
      {"thread block of the wrong size", [&](auto& f) {
         f[at["globals[1]"] + 2] = uint8_t(BlockScriptThread);
         f[at["globals[1]"] + 3] = uint8_t(BlockScriptThread >> 8);
       }},
      {"quick call into a missing module", [&](auto& f) { f[at["quick"] + 4 * 5] = 50; }},
      {"user memory beyond the file", [&](auto& f) { put32(f, at["mem"], 1000); }},
      {"trailing bytes", [](auto& f) { f.push_back(0); }},
      {"locals for a slot that has no local array", [&](auto& f) {
         // slot 5 used: it has no local array in memory.
         std::vector<uint8_t> slot(good.begin() + long(at["slot1.used"]), good.begin() + long(at["slot2.used"]));
         size_t u = at["slot5.used"];
         f.erase(f.begin() + long(u));
         f.insert(f.begin() + long(u), slot.begin(), slot.end());
       }},
      {"slot beyond the object limit", [&](auto& f) { put32(f, 16, 2); }},
  };
  const size_t blocks = arenaLiveBlocks();
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    c.edit(f);
    logLines.clear();
    EXPECT_EQ(decodeSnapshot(f.data(), f.size(), nullptr), -1) << c.what;
    EXPECT_TRUE(logged("err:snapshot:field(")) << c.what;
    EXPECT_EQ(encode(), good) << c.what << ": the running state changed";
    EXPECT_EQ(arenaLiveBlocks(), blocks) << c.what;
  }
  for (size_t cut : boundaries) {
    if (cut >= good.size()) continue;
    EXPECT_EQ(decodeSnapshot(good.data(), cut, nullptr), -1) << "cut at " << cut;
    EXPECT_EQ(arenaLiveBlocks(), blocks) << "cut at " << cut;
  }
  EXPECT_EQ(encode(), good);
  EXPECT_EQ(decodeSnapshot(good.data(), good.size(), nullptr), 0) << allLog();
}

}  // namespace
