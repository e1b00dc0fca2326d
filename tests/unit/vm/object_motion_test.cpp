// Object motion, waits, animation keys and the scheduler's drawing hand-off, on an object
// table built in memory: the system machine in slot 0 and objects made with mkObj.
#include <cstring>

#include "render2d/cell_queue.h"
#include "render2d/cells.h"
#include "vm/motion.h"
#include "vm/object_table.h"
#include "vm/script_engine.h"
#include "support/vm_test.h"

namespace {

constexpr uint16_t kWaitFramesToken = 0x70FF;

class ObjectTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // The fixture's machine becomes the system machine; slots 1-767 get their own arrays.
    table->slots[0].locals = vm->locals;
    vm->locals = 0;
    vm->id = 0;
    vm = &table->slots[0];
    vm->module = -1;
    vm->id = kSystemMachineId;
    ASSERT_EQ(iniObj(kObjectSlots), 0);
    clearRecordedCells();
  }

  void TearDown() override {
    for (int i = 1; i < kObjectSlots; ++i) {
      clearValue(&table->slots[i]);
      freeLocals(&table->slots[i]);
    }
    std::memset(&cellTable, 0, sizeof cellTable);
    clearRecordedCells();
    VmTest::TearDown();
  }

  // A bare object (no script run) in a slot of its own, for the motion functions.
  ScriptObject* bareObject(int slot = 5) {
    ScriptObject* o = &table->slots[slot];
    std::memset(&o->id, 0, offsetof(ScriptObject, d3dWork) - offsetof(ScriptObject, id));
    o->id = 0x10000000 | slot;
    o->sprite.main.sx = o->sprite.main.sy = 1.0f;
    o->cacheCell = -1;
    o->cellNo = -1;
    o->imageNo = -2;
    return o;
  }

  ScriptObject* objectOf(int32_t id) { return findObjectById(id); }
};

// ---- Quarter turns ---------------------------------------------------------------------

TEST_F(ObjectTest, MoveByAngleTurnsByQuarters) {
  struct Case {
    int32_t attribute;
    int quarter;
    float x, y;  // after moving (dx, dy) = (3, 5) from the origin
  };
  const Case cases[] = {
      {0x0000, 0, 3, 5},  {0x3FF0, 1, -5, 3},  {0x4000, 1, -5, 3}, {0x3FDF, 0, 3, 5},
      {0x8000, 2, -3, -5}, {0xC000, 3, 5, -3}, {0xFFF0, 0, 3, 5},  {0x14000, 0, 3, 5},
      {0x24000, 1, -5, 3},
  };
  for (const Case& c : cases) {
    ScriptObject* o = bareObject();
    EXPECT_EQ(moveByAngle(o, c.attribute, 3, 5, 2), c.quarter) << std::hex << c.attribute;
    EXPECT_FLOAT_EQ(o->sprite.main.x, c.x) << std::hex << c.attribute;
    EXPECT_FLOAT_EQ(o->sprite.main.y, c.y) << std::hex << c.attribute;
    EXPECT_FLOAT_EQ(o->sprite.main.z, 2) << std::hex << c.attribute;
  }
}

// ---- Animation keys ----------------------------------------------------------------------

TEST_F(ObjectTest, KeysShowForTheirDurationsAndWrap) {
  ScriptObject* o = bareObject();
  SpriteParams p{};
  addAnimKey(o, 2, 10, kKeyOwnCell, p);
  addAnimKey(o, 0, 11, kKeyOwnCell, p);
  addAnimKey(o, 1, 12, kKeyOwnCell, p);
  waitFrames(o, 100);  // the wait's own step shows key 0
  std::vector<int32_t> shown{o->imageNo};
  for (int f = 0; f < 6; ++f) {
    stepMotion(o);
    shown.push_back(o->imageNo);
  }
  EXPECT_EQ(shown, (std::vector<int32_t>{10, 10, 11, 12, 10, 10, 11}));
}

TEST_F(ObjectTest, MaskedFieldsKeepTheObjectsValuesAndTheFlagBlockAlwaysComes) {
  ScriptObject* o = bareObject();
  o->imageNo = 7;
  o->sprite.main.sx = 3;
  o->sprite.main.lv = 4;
  o->keyFieldMask = KeyKeepImage | KeyKeepSx;
  SpriteParams p{};
  p.main.sx = 9;
  p.main.sy = 8;
  p.main.lv = 6;
  p.flags = 5;
  p.pX = 11;
  addAnimKey(o, 3, 20, kKeyOwnCell, p);
  waitFrames(o, 10);
  EXPECT_EQ(o->imageNo, 7);
  EXPECT_FLOAT_EQ(o->sprite.main.sx, 3);
  EXPECT_FLOAT_EQ(o->sprite.main.sy, 8);
  EXPECT_EQ(o->sprite.main.lv, 6);
  EXPECT_EQ(o->sprite.flags, 5);
  EXPECT_EQ(o->sprite.pX, 11);
}

TEST_F(ObjectTest, ChainedKeysAreDrawnWithTheirKeyAndSkippedAsTimedKeys) {
  ScriptObject* o = bareObject();
  o->cellNo = 4;
  o->sprite.main.x = 100;
  o->sprite.main.lv = 2;
  o->queuePage = 1;
  SpriteParams p{};
  p.main.lv = 2;  // key 0 gives the object its level
  addAnimKey(o, 2, 10, kKeyOwnCell, p);
  p.main.x = 1;
  p.main.lv = 3;
  addAnimKey(o, ChainKeySplit, 20, 6, p);
  addAnimKey(o, ChainKeyJoint, 21, 7, p);
  addAnimKey(o, 1, 30, kKeyOwnCell, p);
  waitFrames(o, 100);

  ASSERT_EQ(recordedCellCount(), 3u);
  const RecordedCell* r = recordedCells();
  EXPECT_EQ(r[0].source, 4);
  EXPECT_EQ(r[0].pNo, 10);
  EXPECT_EQ(r[0].page, 1);
  EXPECT_EQ(r[1].source, 6);
  EXPECT_EQ(r[1].pNo, 20);
  EXPECT_FLOAT_EQ(r[1].sprite.x, 1);   // as it is
  EXPECT_EQ(r[1].sprite.lv, 3);
  EXPECT_FALSE(r[1].hasExtra);
  EXPECT_EQ(r[2].source, 7);
  EXPECT_EQ(r[2].pNo, 21);
  EXPECT_FLOAT_EQ(r[2].sprite.x, 101);  // the object's x and lv added
  EXPECT_EQ(r[2].sprite.lv, 5);
  EXPECT_EQ(o->keyIndex, 3);

  clearRecordedCells();
  stepMotion(o);  // key 0's second frame: still drawn with its chain
  EXPECT_EQ(recordedCellCount(), 3u);
  clearRecordedCells();
  stepMotion(o);  // key 3 follows the chain; it has none
  ASSERT_EQ(recordedCellCount(), 1u);
  EXPECT_EQ(recordedCells()[0].pNo, 30);
  EXPECT_EQ(o->keyIndex, 0);
}

// ---- Drawing hand-off --------------------------------------------------------------------

TEST_F(ObjectTest, CacheCellMustHoldATextureRecord) {
  ScriptObject* o = bareObject();
  o->cellNo = 3;
  o->imageNo = 0;
  o->cacheCell = 5;
  o->cacheSubImage = 2;
  registQue(o);
  EXPECT_EQ(recordedCellCount(), 0u);
  EXPECT_TRUE(logged("err:registQue:cacheCell(5")) << allLog();

  cellTable.cell[5] = {cellTexture, 0x1234};
  registQue(o);
  ASSERT_EQ(recordedCellCount(), 1u);
  EXPECT_TRUE(recordedCells()[0].hasExtra);
  EXPECT_EQ(recordedCells()[0].extra[0], 2);
  EXPECT_EQ(recordedCells()[0].extra[1], 0x1234);

  o->cacheCell = 500;  // outside the table
  clearRecordedCells();
  registQue(o);
  EXPECT_EQ(recordedCellCount(), 0u);
}

TEST_F(ObjectTest, NothingIsQueuedWithoutACellAndNoOwnImageBelowZero) {
  ScriptObject* o = bareObject();
  o->cellNo = -1;
  o->imageNo = 0;
  registQue(o);
  EXPECT_EQ(recordedCellCount(), 0u);
  o->cellNo = 2;
  o->imageNo = -2;
  registQue(o);
  EXPECT_EQ(recordedCellCount(), 0u);
  o->imageNo = 1;
  EXPECT_EQ(registQueAll(), kObjectSlots);
  EXPECT_EQ(recordedCellCount(), 1u);
}

// ---- Scheduler with scripts --------------------------------------------------------------

// An object script: waitFrames(word), then global 0 = 1, then exit.
Code waitThenMark(int32_t word) {
  return Code{CodeFrame, 0} + Code{kWaitFramesToken} + Long(word) + End() + VarI(0) + Op(OpAssign) + Int(1) +
         End() + Code{CodeExit};
}

TEST_F(ObjectTest, ConditionalWaitEndsInTheFrameItsConditionHoldsAndRunsInTheNext) {
  setModule(1, waitThenMark((WaitUntilY << 16) | 100));
  ObjectSpec spec;
  spec.y = 40;
  int32_t id = mkObj(1, 0, spec, nullptr);
  ASSERT_GT(id, 0);
  ScriptObject* o = objectOf(id);
  o->velocity[MotionY] = 30;

  EXPECT_EQ(runObjects(0), 1);  // frame F: the wait's own step moves y to 70
  EXPECT_FLOAT_EQ(o->sprite.main.y, 70);
  EXPECT_EQ(int32_t(globals[0].payload), 0);
  runObjects(0);  // F+1: y reaches 100 and the wait ends
  EXPECT_FLOAT_EQ(o->sprite.main.y, 100);
  EXPECT_EQ(o->wait, 0);
  EXPECT_EQ(int32_t(globals[0].payload), 0);
  runObjects(0);  // F+2: runs again, marks and ends
  EXPECT_EQ(int32_t(globals[0].payload), 1);
  EXPECT_EQ(o->id, 0) << "ended objects are freed in the same call";
  EXPECT_EQ(table->liveCount, 1);
}

TEST_F(ObjectTest, MaskedObjectIsDrawnButNotRun) {
  setModule(1, waitThenMark(1));
  ObjectSpec spec;
  spec.cell = 3;
  spec.requestedId = 0x100;
  ASSERT_EQ(mkObj(1, 0, spec, nullptr), 0x100);
  objectOf(0x100)->imageNo = 4;
  EXPECT_EQ(runObjects(0x100), 0);
  EXPECT_EQ(int32_t(globals[0].payload), 0);
  ASSERT_EQ(recordedCellCount(), 1u);
  EXPECT_EQ(recordedCells()[0].source, 3);
  EXPECT_EQ(recordedCells()[0].pNo, 4);
}

TEST_F(ObjectTest, ChildTakesTheParentsDrawingStateTurnedToItsAngle) {
  setModule(1, waitThenMark(1));
  ScriptObject* parent = bareObject(9);
  parent->cellNo = 8;
  parent->attribute = 0x4000;
  parent->sprite.main.x = 10;
  parent->sprite.main.y = 20;
  parent->sprite.main.lv = 5;
  parent->sprite.main.col[0] = 77;
  parent->queuePage = 2;
  ObjectSpec spec;
  spec.x = 3;
  spec.y = 1;
  spec.level = 2;
  spec.attribute = -1;
  int32_t id = mkObj(1, 0, spec, parent);
  ASSERT_GT(id, 0);
  ScriptObject* o = objectOf(id);
  EXPECT_EQ(o->cellNo, 8);
  EXPECT_EQ(o->attribute, 0x4000);
  EXPECT_FLOAT_EQ(o->sprite.main.x, 10 - 1);
  EXPECT_FLOAT_EQ(o->sprite.main.y, 20 + 3);
  EXPECT_EQ(o->sprite.main.lv, 7);
  EXPECT_EQ(o->sprite.main.col[0], -1);
  EXPECT_EQ(o->queuePage, 2);
  EXPECT_EQ(o->parentSlot, 9);
  EXPECT_EQ(o->parentId, parent->id);
  EXPECT_EQ(o->imageNo, -2);
  EXPECT_EQ(o->currentObject, arenaAddr(o));
}

TEST_F(ObjectTest, CreationFailuresReturnMinusOne) {
  setModule(1, waitThenMark(1));
  ObjectSpec spec;
  EXPECT_EQ(mkObj(-1, 0, spec, nullptr), -1);
  EXPECT_TRUE(logged("mkObj/moduleNoｴﾗｰ(-1")) << allLog();
  EXPECT_EQ(mkObj(1, 5000, spec, nullptr), -1);
  EXPECT_TRUE(logged("mkObj/no-code(5000")) << allLog();
  table->objectLimit = 1;
  EXPECT_EQ(mkObj(1, 0, spec, nullptr), -1);
  EXPECT_TRUE(logged("mkObj/ov(1")) << allLog();
  EXPECT_EQ(table->pendingActivations, 0);
  EXPECT_EQ(iniObj(769), -2);
  EXPECT_TRUE(logged("iniObj/ov(769")) << allLog();
}

TEST_F(ObjectTest, ArgumentsReachTheObjectsLocalsAndTextsAreReleasedWhenItEnds) {
  // FN 3; global 0 = local -1 + local -2; then wait a frame holding a text in local -3.
  Code c = Code{CodeFrame, 3} + VarI(0) + Op(OpAssign) + VarI(-1) + Op(OpAdd) + VarI(-2) + End() +
           VarS(-3) + Op(OpAssign) + Msg(0) + End() + Code{kWaitFramesToken} + Int(1) + End() + Code{CodeExit};
  setModule(1, c, {"held text"});
  TaggedValue args[2] = {{TagConstInt, 0, 5}, {TagConstInt, 0, 7}};
  ObjectSpec spec;
  spec.argc = 2;
  spec.args = args;
  int32_t id = mkObj(1, 0, spec, nullptr);
  ASSERT_GT(id, 0);
  size_t before = arenaLiveBlocks();
  runObjects(0);
  EXPECT_EQ(int32_t(globals[0].payload), 12);
  EXPECT_EQ(arenaLiveBlocks(), before + 1) << "the object holds its text while it waits";
  EXPECT_EQ(killObjects(id), 1);
  EXPECT_EQ(arenaLiveBlocks(), before) << "ending the object releases its locals";
  runObjects(0);
  EXPECT_EQ(objectOf(id), nullptr);
}

TEST_F(ObjectTest, LoopBodyWithoutABlockEndsTheObjectWithAnError) {
  // FN 0; WH [body] #i 1 : body: EP #i 0 :  (a body that does not open with "{")
  Code c = Code{CodeFrame, 0} + Code{CodeWhile, 7} + Int(1) + End() + Code{CodeEndLoop} + Int(0) + End();
  setModule(1, c);
  ObjectSpec spec;
  int32_t id = mkObj(1, 0, spec, nullptr);
  ASSERT_GT(id, 0);
  EXPECT_EQ(runObjects(0), 1);
  EXPECT_TRUE(logged("ﾙｰﾌﾟ本体(7")) << allLog();
  EXPECT_EQ(objectOf(id), nullptr);
  EXPECT_EQ(table->liveCount, 1);
}

TEST_F(ObjectTest, RerunRestartsAtTheEntryWithItsParams) {
  // waitFrames(1); global 0 = 1; waitFrames(1000)
  setModule(1, Code{CodeFrame, 0} + Code{kWaitFramesToken} + Int(1) + End() + VarI(0) + Op(OpAssign) + Int(1) +
                   End() + Code{kWaitFramesToken} + Int(1000) + End() + Code{CodeExit});
  ObjectSpec spec;
  int32_t id = mkObj(1, 0, spec, nullptr);
  runObjects(0);
  runObjects(0);
  ScriptObject* o = objectOf(id);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(int32_t(globals[0].payload), 1);
  globals[0].payload = 0;
  int32_t values[2] = {4, 9};
  ASSERT_EQ(rerunObject(o, 2, values), 0);
  EXPECT_EQ(o->params[0], 4);
  EXPECT_EQ(o->params[1], 9);
  EXPECT_EQ(o->pc, 0);
  runObjects(0);
  runObjects(0);
  EXPECT_EQ(int32_t(globals[0].payload), 1);
}

}  // namespace

// The machine a current-object word names: any slot of the table, and whatever else lies
// inside a live arena block with room for a machine; nothing outside one.
TEST_F(ObjectTest, CurrentObjectWordsNameMachinesInsideTheArena) {
  for (int i : {0, 1, 5, kObjectSlots - 1}) {
    EXPECT_EQ(objectAt(arenaAddr(&table->slots[i])), &table->slots[i]) << i;
  }
  // Inside the table but not at a slot's start: still inside the block.
  const auto* inside = reinterpret_cast<const uint8_t*>(&table->slots[5]) + 4;
  EXPECT_EQ(objectAt(arenaAddr(inside)), reinterpret_cast<const ScriptObject*>(inside));
  // The table's last bytes leave no room for a machine; a small block neither.
  EXPECT_EQ(objectAt(arenaAddr(table) + uint32_t(sizeof(ObjectTable)) - 8), nullptr);
  EXPECT_EQ(objectAt(arenaAddr(globals)), nullptr);
  EXPECT_EQ(objectAt(0), nullptr);
  EXPECT_EQ(objectAt(0x10), nullptr);
}
