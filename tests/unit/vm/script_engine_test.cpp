// The script engine's life: project and module files (loose or in the main archive) and their
// checks, the start failures, module table edits and commands, runScript's argument forms,
// script threads against the end of the run, and the arena after a run.
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "include/key.h"
#include "vm/args.h"
#include "grp.h"
#include "ground/process_state.h"
#include "ground/file_util.h"
#include "tools/qmpack/pack_writer.h"
#include "support/game_folder.h"
#include "support/vm_test.h"
#include "vm/script_engine.h"
#include "vm/builtin_bodies.h"
#include "vm/sys_command.h"

namespace {

Code assign(int16_t g, const Code& rhs) { return VarI(g) + Op(OpAssign) + rhs + End(); }


class ScriptEngineTest : public GameFolder {
 protected:
  void SetUp() override {
    GameFolder::SetUp();
    hostLog.install();
    std::strcpy(savedArchive, mainArchiveName);
    std::strcpy(mainArchiveName, "game.a");
    packModeFlags.store(0);
    engineErrorText[0] = 0;
  }

  void TearDown() override {
    freeScriptEngine();
    EXPECT_EQ(objectTable, nullptr);
    hostLog.remove();
    std::strcpy(mainArchiveName, savedArchive);
    packModeFlags.store(0);
    engineErrorText[0] = 0;
    GameFolder::TearDown();
  }

  // A loose game: projectInfo and one file per module.
  void writeGame(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& modules, int32_t globals = 32,
                 int32_t locals = 64) {
    std::vector<std::string> names;
    for (const auto& m : modules) names.push_back(m.first);
    writeFile("projectInfo", projectFile(globals, locals, names.empty() ? "main" : names[0], names));
    for (const auto& m : modules) writeFile(m.first + ".p", m.second);
  }

  // The same files as members of the main archive.
  void writeArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    std::vector<packwriter::Member> members;
    for (const auto& f : files) members.push_back({f.first, 0, packwriter::packMemberData(f.second, 0)});
    std::vector<uint8_t> bytes = packwriter::buildArchive(members);
    ASSERT_FALSE(bytes.empty());
    writeFile("game.a", bytes);
  }

  bool logged(const std::string& text) const { return hostLog.has(text); }
  std::string allLog() const { return hostLog.text(); }

  static TaggedValue* globals() { return static_cast<TaggedValue*>(arenaPtr(objectTable->globalTable)); }
  static int32_t g(int i) { return int32_t(std::atomic_ref<uint32_t>(globals()[i].payload).load()); }

  HostLog hostLog;
  char savedArchive[kMainArchiveNameSize] = {};
};

// "スクリプトエンジンの初期化に失敗しました", "初期スクリプトの読み込みに失敗しました" (Shift-JIS).
const std::string kStartFailed =
    "\x83X\x83N\x83\x8A\x83v\x83g\x83G\x83\x93\x83W\x83\x93\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
const std::string kInitialFailed =
    "\x8F\x89\x8A\xFA\x83X\x83N\x83\x8A\x83v\x83g\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94s"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
constexpr int kSini = chars("Sini");
constexpr int kDmdl = chars("DMDL");

// ---- Start failures ----------------------------------------------------------------------

TEST_F(ScriptEngineTest, BrokenProjectAndModuleFilesFailTheStart) {
  const std::vector<uint8_t> good = moduleFile(Code{CodeExit}, {"a", "bc"});
  auto withInt = [](std::vector<uint8_t> p, size_t at, int32_t v) {
    for (int k = 0; k < 4; ++k) p[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
    return p;
  };
  const std::vector<uint8_t> project = projectFile(4, 4, "main", {"main"});
  std::vector<uint8_t> unterminatedInitial = project;
  std::fill(unterminatedInitial.begin() + 16, unterminatedInitial.begin() + 40, 'x');
  std::vector<uint8_t> unterminatedEntry = project;
  std::fill(unterminatedEntry.begin() + 40, unterminatedEntry.begin() + 64, 'y');
  std::vector<uint8_t> longCode = good;
  longCode[0] = 200;  // 200 code words in a file that holds 1
  std::vector<uint8_t> noTable(good.begin(), good.begin() + 4);
  std::vector<uint8_t> farOffset = good;
  farOffset[6] = 0x40;  // offset of text 1: far past the end
  std::vector<uint8_t> unterminatedText = good;
  unterminatedText.resize(unterminatedText.size() - 2);  // "bc" loses its NUL
  std::vector<uint8_t> bigCount = good;
  bigCount[4] = 0xFF;  // a message count whose table runs past the end

  struct Case {
    const char* name;
    bool writeProject;
    std::vector<uint8_t> project;
    bool writeModule;
    std::vector<uint8_t> module;
    int code;
    std::string text;
    std::string log;
  };
  const Case cases[] = {
      {"no project file", false, {}, true, good, kSini, kStartFailed, "[./projectInfo]"},
      {"project shorter than its header", true, std::vector<uint8_t>(project.begin(), project.begin() + 30), true,
       good, kSini, kStartFailed, "[./projectInfo]"},
      {"module count beyond the file", true, withInt(project, 12, 2), true, good, kSini, kStartFailed,
       "[./projectInfo]"},
      {"negative module count", true, withInt(project, 12, -1), true, good, kSini, kStartFailed, "[./projectInfo]"},
      {"negative global count", true, withInt(project, 4, -5), true, good, kSini, kStartFailed, "[./projectInfo]"},
      {"initial name without its NUL", true, unterminatedInitial, true, good, kSini, kStartFailed,
       "[./projectInfo]"},
      {"module name without its NUL", true, unterminatedEntry, true, good, kSini, kStartFailed, "[./projectInfo]"},
      {"empty project", true, projectFile(4, 4, "main", {}), true, good, kDmdl, kInitialFailed, "ﾓｼﾞｭｰﾙ無[main]"},
      {"initial module file missing", true, project, false, {}, kDmdl, kInitialFailed, "err:load[./main.p]"},
      {"empty module file", true, project, true, {}, kDmdl, kInitialFailed, "re:-13"},
      {"code longer than the file", true, project, true, longCode, kDmdl, kInitialFailed, "err:load[./main.p]"},
      {"module without a message table", true, project, true, noTable, kDmdl, kInitialFailed, "err:load"},
      {"message offset past the end", true, project, true, farOffset, kDmdl, kInitialFailed, "err:load"},
      {"message text without its NUL", true, project, true, unterminatedText, kDmdl, kInitialFailed, "err:load"},
      {"message table past the end", true, project, true, bigCount, kDmdl, kInitialFailed, "err:load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("projectInfo");
    std::filesystem::remove("main.p");
    if (c.writeProject) writeFile("projectInfo", c.project);
    if (c.writeModule) writeFile("main.p", c.module);
    hostLog.clear();
    engineErrorText[0] = 0;
    EXPECT_EQ(startupScriptEngine(0, -1), c.code);
    EXPECT_EQ(std::string(engineErrorText), c.text);
    EXPECT_TRUE(logged(c.log)) << allLog();
    EXPECT_EQ(freeScriptEngine(), 0);
    EXPECT_EQ(objectTable, nullptr);
  }
  // The good files start and end the game.
  writeFile("projectInfo", project);
  writeFile("main.p", good);
  engineErrorText[0] = 0;
  EXPECT_EQ(startupScriptEngine(0, -1), 0) << allLog();
  EXPECT_EQ(engineErrorText[0], 0);
  EXPECT_TRUE(logged("終了$5845"));
}

TEST_F(ScriptEngineTest, InitialScriptGetsStartPositionAndArgument) {
  // Position 0 stores 1, position 4 stores the argument (params word 0) in global 0.
  Asm a;
  a << assign(0, Int(1)) << Code{CodeExit};
  int32_t second = a.pos();
  a << assign(0, Int(2)) << Code{CodeReturn};
  writeGame({{"main", moduleFile(a.code())}});
  ASSERT_EQ(initScriptEngine(), 0);
  ASSERT_EQ(findModule("main"), 0);
  ScriptObject* vm = &objectTable->slots[0];
  vm->module = -1;
  vm->id = kSystemMachineId;
  int32_t arg = 77;
  // Returning through the bottom frame ends the run with 'EX'.
  EXPECT_EQ(runScript(nullptr, vm, 0, second, 1, &arg), ResultExit);
  EXPECT_EQ(g(0), 2);
  EXPECT_EQ(vm->params[0], 77);
  EXPECT_EQ(vm->locals, 0u) << "the run's locals are released at its end";
  EXPECT_EQ(objectTable->liveCount, 1) << "the system machine counts as live";
}

// ---- Packed mode -------------------------------------------------------------------------

TEST_F(ScriptEngineTest, FileTimesChooseLooseOrPackedScripts) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool loose;
    bool archive;
    int archiveNewer;  // +1 newer, 0 same time, -1 older
    uint32_t field;
  };
  const Case cases[] = {
      {"no loose project", false, true, 0, 1},
      {"archive newer by a second", true, true, 1, 1},
      {"archive older", true, true, -1, 0},
      {"same time", true, true, 0, 0},
      {"no archive", true, false, 0, 0},
  };
  // Loose: global 0 = 1; packed: global 0 = 2, so the run shows which files it read.
  const auto looseModule = moduleFile(assign(0, Int(1)) + Code{CodeExit});
  const auto packedModule = moduleFile(assign(0, Int(2)) + Code{CodeExit});
  const auto project = projectFile(4, 4, "main", {"main"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("projectInfo");
    std::filesystem::remove("main.p");
    std::filesystem::remove("game.a");
    if (c.loose) {
      writeFile("projectInfo", project);
      writeFile("main.p", looseModule);
    }
    if (c.archive) writeArchive({{"projectInfo", project}, {"main.p", packedModule}});
    if (c.loose && c.archive) {
      auto t = std::filesystem::last_write_time("projectInfo");
      std::filesystem::last_write_time("game.a", t + c.archiveNewer * 1s);
    }
    hostLog.clear();
    ASSERT_EQ(initScriptEngine(), 0) << allLog();
    EXPECT_EQ(uint32_t(packModeField(kPackModeScripts)), c.field);
    EXPECT_TRUE(logged(c.field ? "+++ packed mode [game.a] +++" : "--- unpacked mode [game.a]---")) << allLog();
    ScriptObject* vm = &objectTable->slots[0];
    vm->module = -1;
    vm->id = kSystemMachineId;
    int32_t arg = 0;
    EXPECT_EQ(runScript(nullptr, vm, findModule("main"), 0, 1, &arg), ResultExit) << allLog();
    EXPECT_EQ(g(0), c.field ? 2 : 1);
    EXPECT_EQ(freeScriptEngine(), 0);
  }
}

TEST_F(ScriptEngineTest, PackedGameRunsLikeTheLooseOne) {
  // main calls sub with two arguments; sub stores their sum and a message text's length.
  Asm sub;
  sub << Code{CodeFrame, 2} << assign(1, VarI(-1) + Op(OpAdd) + VarI(-2)) << Code{CodeReturn};
  Asm main;
  main << Code{CodeCall, 1, 0} + Int(30) + Comma() + Int(12) + End() << assign(2, Int(5)) << Code{CodeExit};
  const auto project = projectFile(8, 16, "main", {"main", "sub"});
  const auto mainFile = moduleFile(main.code(), {"hello"});
  const auto subFile = moduleFile(sub.code());
  std::vector<int32_t> results[2];
  for (int packed = 0; packed < 2; ++packed) {
    std::filesystem::remove("projectInfo");
    std::filesystem::remove("game.a");
    if (packed) {
      writeArchive({{"projectInfo", project}, {"main.p", mainFile}, {"sub.p", subFile}});
    } else {
      writeFile("projectInfo", project);
      writeFile("main.p", mainFile);
      writeFile("sub.p", subFile);
    }
    ASSERT_EQ(initScriptEngine(), 0);
    EXPECT_EQ(packModeField(kPackModeScripts), packed);
    int32_t m = findModule("main");
    ASSERT_EQ(m, 0);
    ScriptObject* vm = &objectTable->slots[0];
    vm->module = -1;
    vm->id = kSystemMachineId;
    int32_t arg = -1;
    EXPECT_EQ(runScript(nullptr, vm, m, 0, 1, &arg), ResultExit) << allLog();
    results[packed] = {g(1), g(2), int32_t(currentProject()->modules[1].code != 0)};
    freeScriptEngine();
    if (!packed) {
      std::filesystem::remove("main.p");
      std::filesystem::remove("sub.p");
    }
  }
  EXPECT_EQ(results[0], (std::vector<int32_t>{42, 5, 1}));
  EXPECT_EQ(results[1], results[0]);
}

// ---- Module table ------------------------------------------------------------------------

TEST_F(ScriptEngineTest, ModuleTableEdits) {
  writeGame({{"a", moduleFile(Code{CodeExit})}, {"b", moduleFile(Code{CodeExit})}, {"c", moduleFile(Code{CodeExit})}});
  ASSERT_EQ(initScriptEngine(), 0);
  EXPECT_EQ(currentProject()->modules[0].code, 0u) << "codes from the file are cleared";
  EXPECT_EQ(moduleNo("b"), 1);
  EXPECT_EQ(currentProject()->modules[1].code, 0u) << "moduleNo does not load";
  EXPECT_EQ(moduleNo("zz"), -1);
  EXPECT_EQ(moduleNo(nullptr), -1);

  int r = loadModuleFile(1);
  EXPECT_GT(r, 0) << "first load answers the size";
  uint32_t code = currentProject()->modules[1].code;
  EXPECT_NE(code, 0u);
  std::filesystem::remove("b.p");
  EXPECT_EQ(loadModuleFile(1), 1) << "a loaded module is not read again";
  EXPECT_EQ(currentProject()->modules[1].code, code);
  EXPECT_EQ(loadModuleFile(-3), 0);
  EXPECT_EQ(loadModuleFile(3), -1);
  EXPECT_TRUE(logged("loadMF/scriptﾃｰﾌﾞﾙ範囲外(3"));

  // Unloading keeps the name; the next use reads the file again (now missing).
  EXPECT_EQ(unloadModule(1), 0);
  EXPECT_EQ(currentProject()->modules[1].code, 0u);
  EXPECT_EQ(findModule("b"), -1);
  EXPECT_TRUE(logged("err:load[./b.p]"));
  EXPECT_EQ(unloadModule(3), -1);

  // A full table of three grows by one entry; a freed entry is reused first.
  EXPECT_EQ(addModule("d"), 3);
  EXPECT_EQ(currentProject()->moduleCount, 4);
  EXPECT_EQ(arenaBlockSize(currentProject()), 40u + 28u * 4u);
  EXPECT_EQ(moduleNo("d"), 3);
  EXPECT_EQ(deleteModule(0), 0);
  EXPECT_EQ(deleteModule(2), 0);
  EXPECT_EQ(moduleNo("a"), -1);
  EXPECT_EQ(addModule("e"), 0);
  EXPECT_EQ(addModule("f"), 2);
  EXPECT_EQ(addModule(""), -1);
  EXPECT_EQ(addModule("a_name_that_does_not_fit_24"), -1);
  EXPECT_EQ(deleteModule(4), -1);
  EXPECT_EQ(deleteModule(-1), -1);

  // findModule is silent while a restart is pending.
  hostLog.clear();
  objectTable->flags |= kRestartRequest;
  EXPECT_EQ(findModule("zz"), -1);
  EXPECT_FALSE(logged("ﾓｼﾞｭｰﾙ無"));
}

TEST_F(ScriptEngineTest, EntriesWithoutANameNeverMatch) {
  // A project may list entries with empty names; a file "./.p" beside it is never taken for them.
  writeFile(".p", moduleFile(assign(0, Int(9)) + Code{CodeExit}));
  writeFile("main.p", moduleFile(Code{CodeExit}));
  writeFile("projectInfo", projectFile(4, 4, "", {"", "main"}));
  EXPECT_EQ(startupScriptEngine(0, -1), kDmdl) << "an empty initial name names no module";
  EXPECT_EQ(std::string(engineErrorText), kInitialFailed);
  EXPECT_EQ(currentProject()->modules[0].code, 0u) << "nothing was loaded into the unnamed entry";
  EXPECT_EQ(moduleNo(""), -1);
  EXPECT_EQ(findModule(""), -1);
  EXPECT_EQ(moduleNo("main"), 1);
  ASSERT_EQ(freeScriptEngine(), 0);

  // Loading the unnamed entry by its index reads "./.p"; reusing the entry for a new name
  // retires that code (freed with the run, which TearDown's arena count checks).
  writeFile("projectInfo", projectFile(4, 4, "main", {"main", ""}));
  ASSERT_EQ(initScriptEngine(), 0);
  ASSERT_GT(loadModuleFile(1), 0);
  ASSERT_NE(currentProject()->modules[1].code, 0u);
  EXPECT_EQ(addModule("fresh"), 1);
  EXPECT_EQ(currentProject()->modules[1].code, 0u);
  EXPECT_EQ(moduleNo("fresh"), 1);
}

TEST_F(ScriptEngineTest, BlocksScriptsAllocateEndWithTheirRun) {
  // g0 = strCtrl('MALLOC, 16): a block the script never frees.
  constexpr uint16_t kStrCtrl = 0x24FD;
  constexpr int32_t kKeyMalloc = 0x6606C88A;
  Asm a;
  a << assign(0, Code{kStrCtrl} + Long(kKeyMalloc) + Comma() + Int(16)) + End() << Code{CodeExit};
  writeGame({{"main", moduleFile(a.code())}});
  ASSERT_EQ(scriptBlockCount(), 0u);
  for (int restart = 0; restart < 2; ++restart) {
    SCOPED_TRACE(restart ? "ended by a restart" : "ended by freeScriptEngine");
    ASSERT_EQ(startupScriptEngine(0, -1), 0) << allLog();
    uint32_t block = uint32_t(g(0));
    EXPECT_EQ(arenaBlockSize(arenaPtr(block)), 16u);
    EXPECT_EQ(scriptBlockCount(), 1u);
    if (restart) {
      // The next run's start ends this one.
      ASSERT_EQ(initScriptEngine(), 0);
    } else {
      ASSERT_EQ(freeScriptEngine(), 0);
    }
    EXPECT_EQ(scriptBlockCount(), 0u);
    EXPECT_FALSE(arenaIsBlock(arenaPtr(block)));
  }
}

TEST_F(ScriptEngineTest, ModuleCommandsOfObjCtrl) {
  writeGame({{"main", moduleFile(Code{CodeExit})}, {"other", moduleFile(Code{CodeExit})}});
  ASSERT_EQ(initScriptEngine(), 0);
  ScriptObject* vm = &objectTable->slots[0];
  struct Case {
    const char* name;
    uint32_t key;
    Code argument;
    int32_t result;
  };
  const Case cases[] = {
      {"moduleNo", key("SCH/MD"), Msg(1), 1},
      {"moduleNo of an unknown name", key("SCH/MD"), Msg(2), -1},
      {"load", key("LOD/MD"), Int(1), -2},  // the loaded size: checked below
      {"load again", key("LOD/MD"), Int(1), 1},
      {"unload", key("REL/MD"), Int(1), 0},
      {"unload out of range", key("REL/MD"), Int(9), -1},
      {"add", key("ADD/MD"), Msg(2), 2},
      {"delete", key("ERA/MD"), Int(2), 0},
      {"delete out of range", key("ERA/MD"), Int(5), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Code stream = Long(int32_t(c.key)) + Comma() + c.argument + End() + End();
    // The statement lives in a module of its own, linked in place of main's code.
    std::vector<uint8_t> file = moduleFile(stream, {"x", "other", "newmod"});
    auto* block = static_cast<uint8_t*>(arenaAlloc(file.size()));
    std::memcpy(block, file.data(), file.size());
    vm->code = arenaAddr(block) + 2;
    vm->messages = arenaAddr(block) + 2 + 2 * uint32_t(stream.size());
    vm->module = 0;
    vm->pc = 0;
    ASSERT_EQ(objCtrl(vm), 0) << allLog();
    EXPECT_EQ(vm->value.tag, TagConstInt);
    if (c.result == -2) {
      EXPECT_GT(int32_t(vm->value.payload), 1);
    } else {
      EXPECT_EQ(int32_t(vm->value.payload), c.result);
    }
    EXPECT_EQ(vm->pc, int32_t(stream.size()) - 2) << "the statement end is handed back";
    clearValue(vm);
    arenaFree(block);
    vm->code = 0;
  }
  EXPECT_EQ(moduleNo("newmod"), -1) << "added, then deleted";

  // A key outside the family fails with the family's message.
  Code bad = Long(0x12345678) + End() + End();
  std::vector<uint8_t> file = moduleFile(bad);
  auto* block = static_cast<uint8_t*>(arenaAlloc(file.size()));
  std::memcpy(block, file.data(), file.size());
  vm->code = arenaAddr(block) + 2;
  vm->messages = arenaAddr(block) + 2 + 2 * uint32_t(bad.size());
  vm->pc = 0;
  EXPECT_EQ(objCtrl(vm), -1);
  EXPECT_TRUE(logged("err:objCtrl:[")) << allLog();
  arenaFree(block);
  vm->code = 0;
}

// ---- runScript ---------------------------------------------------------------------------

TEST_F(ScriptEngineTest, RunScriptArgumentForms) {
  // Entry 0 takes no arguments: global 6 = 8.
  Asm ints;
  ints << assign(6, Int(8)) << Code{CodeReturn};
  // Entry at `taker`: "FN" 3; locals -1, -2, -3 into globals 3, 4, 5.
  int32_t taker = ints.pos();
  ints << Code{CodeFrame, 3} << assign(3, VarI(-1)) << assign(4, VarI(-2))
       << VarS(5) + Op(OpAssign) + VarS(-3) + End() << Code{CodeReturn};
  // Entry at `failing`: "FN" 1; local -1 into global 7, then a "BK" outside any loop.
  int32_t failing = ints.pos();
  ints << Code{CodeFrame, 1} << VarS(7) + Op(OpAssign) + VarS(-1) + End() << Code{CodeBreak, 0};
  writeGame({{"main", moduleFile(ints.code())}, {"empty", moduleFile(Code{})}});
  ASSERT_EQ(initScriptEngine(), 0);

  auto* vm = static_cast<ScriptObject*>(arenaAlloc(kScriptThreadSize));
  vm->id = kThreadMachineId;
  vm->module = -1;
  objectTable->liveCount = 5;

  // Integers go into the params words; the locals stay zeroed.
  int32_t two[2] = {11, -22};
  EXPECT_EQ(runScript(nullptr, vm, 0, 0, 2, two), ResultExit) << allLog();
  EXPECT_EQ(vm->params[0], 11);
  EXPECT_EQ(vm->params[1], -22);
  EXPECT_EQ(vm->params[2], 0);
  EXPECT_EQ(g(6), 8);
  EXPECT_EQ(objectTable->liveCount, 5) << "a machine outside the slots leaves the count";

  // Tagged values are passed into the callee's locals: argument j into local -(j + 1).
  char textBuf[] = "thread text";
  TaggedValue args[3] = {{TagConstInt, 0, 5}, {TagConstInt, 0, uint32_t(-6)},
                         {TagTempText, 0, newText(textBuf, uint32_t(std::strlen(textBuf)))}};
  std::atomic<int32_t> handshake{0};
  EXPECT_EQ(runScript(&handshake, vm, 0, taker, -3, args), ResultExit) << allLog();
  EXPECT_EQ(handshake.load(), -1);
  EXPECT_EQ(g(3), 5);
  EXPECT_EQ(g(4), -6);
  uint32_t len = 0;
  const char* t = blockText(globals()[5].payload, &len);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(t, len), "thread text");
  EXPECT_EQ(args[2].payload, 0u) << "the text was taken over and released";
  EXPECT_EQ(objectTable->liveCount, 5);

  // More arguments than the callee's frame: refused, every argument released.
  TaggedValue many[4] = {{TagConstInt, 0, 1}, {TagConstInt, 0, 2}, {TagConstInt, 0, 3},
                         {TagTempText, 0, newText("x", 1)}};
  handshake = 0;
  EXPECT_EQ(runScript(&handshake, vm, 0, taker, -4, many), -6);
  EXPECT_EQ(handshake.load(), -1);
  EXPECT_TRUE(logged("引数ｵｰﾊﾞｰ(4"));

  // Failures before anything runs tell the handshake that the arguments were not taken.
  EXPECT_EQ(addModule("ghost"), 2);
  struct Early {
    int32_t module, pc, result;
  };
  for (const Early& e : {Early{7, 0, -1}, Early{-1, 0, -1}, Early{1, 3, -3}, Early{2, 0, -2}}) {
    SCOPED_TRACE(e.module);
    handshake = 0;
    EXPECT_EQ(runScript(&handshake, vm, e.module, e.pc, 0, nullptr), e.result);
    EXPECT_EQ(handshake.load(), kHandshakeNotTaken);
  }
  EXPECT_TRUE(logged("内部ｴﾗｰ/no-code(3"));

  // A run that fails after taking its arguments also ends with a negative result: the
  // handshake says taken, and that store was the run's last access to it.
  TaggedValue one[1] = {{TagTempText, 0, newText("late", 4)}};
  handshake = 0;
  EXPECT_EQ(runScript(&handshake, vm, 0, failing, -1, one), -1);
  EXPECT_EQ(handshake.load(), -1);
  EXPECT_EQ(one[0].payload, 0u) << "taken over and released";
  const char* late = blockText(globals()[7].payload, &len);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(std::string(late, len), "late");

  // A slot machine counts as live while it runs and after.
  ScriptObject* slot = &objectTable->slots[3];
  slot->module = -1;
  slot->id = 0x10000003;
  EXPECT_EQ(runScript(nullptr, slot, 0, 0, 0, nullptr), ResultExit);
  EXPECT_EQ(objectTable->liveCount, 6);
  EXPECT_EQ(vm->locals, 0u);
  clearValue(vm);
  arenaFree(vm);
}

TEST_F(ScriptEngineTest, FailedRunIsReportedToTheHostTwice) {
  static std::vector<intptr_t> firsts;
  firsts.clear();
  funcDebugger.store(reinterpret_cast<intptr_t>(+[](intptr_t a, intptr_t, intptr_t) -> intptr_t {
    if (a != 1) firsts.push_back(a);
    return 0;
  }));
  writeGame({{"main", moduleFile(Code{CodeBreak, 0})}});
  ASSERT_EQ(initScriptEngine(), 0);
  ScriptObject* vm = &objectTable->slots[0];
  vm->module = -1;
  vm->id = kSystemMachineId;
  firsts.clear();
  EXPECT_EQ(runScript(nullptr, vm, 0, 0, 0, nullptr), -1);
  // The step hook before the statement, then 3 and the machine after the failed run.
  ASSERT_EQ(firsts.size(), 3u);
  EXPECT_EQ(firsts[1], 3);
  EXPECT_EQ(firsts[2], reinterpret_cast<intptr_t>(vm));
  hostLog.install();
}

// ---- Script threads ----------------------------------------------------------------------

Code threadStart(int16_t var, int32_t workerPc, const Code& priority, const Code& extra) {
  return Code{CodeSys} + Long(key("THREAD")) + Comma() + Int(var) + Comma() +
         Code{CodeCallExpr, 0, uint16_t(workerPc), CodeComma} + priority + extra + End() + End();
}

// main: globals 3 and 4 = 0; SY sysStartThread, global 7, CF [0] [worker], priority, 21 : then
// global 1 = 1 and the end. worker: FN 1; global 2 = argument; while (global 3 == 0) { global 4 += 1 }.
class ScriptThreadTest : public ScriptEngineTest {
 protected:
  // Module 0 holds main at 0 and the worker after it.
  void writeThreadGame(const Code& priority, bool loopForever, bool failAtEnd = false) {
    // main's length does not depend on the worker's position: measure it first.
    Code init = assign(3, Int(0)) + assign(4, Int(0));
    Code tail = assign(1, Int(1)) + Code{CodeExit};
    int32_t workerPc = int32_t((init + threadStart(7, 0, priority, Comma() + Int(21)) + tail).size());
    Asm all;
    all << init + threadStart(7, workerPc, priority, Comma() + Int(21)) + tail;
    all << Code{CodeFrame, 1} << assign(2, VarI(-1));
    // The looping worker logs "tick" and sleeps a millisecond, until the engine stops it: the
    // test watches it through the log (which the host receives under its lock), not through
    // variables the worker writes.
    if (loopForever) all.loop(Int(1), Code{kLogPrint} + Msg(0) + End() + Code{kSleepCmd} + Int(1) + End());
    all << (failAtEnd ? Code{CodeBreak, 0} : Code{CodeReturn});
    writeGame({{"main", moduleFile(all.code(), {"tick"})}});
  }

  static constexpr uint16_t kLogPrint = 0x2EFD;
  static constexpr uint16_t kSleepCmd = 0x59FF;

  size_t ticks() const {
    // The log's text is taken under the capture's lock.
    const std::string all = allLog();
    size_t n = 0;
    for (size_t at = all.find("tick"); at != std::string::npos; at = all.find("tick", at + 4)) ++n;
    return n;
  }
  // Waits (at most two seconds) until the worker has logged more than n ticks.
  size_t waitForTicks(size_t n) const {
    for (int i = 0; i < 2000 && ticks() <= n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ticks();
  }

  int runMain() {
    ScriptObject* vm = &objectTable->slots[0];
    vm->module = -1;
    vm->id = kSystemMachineId;
    int32_t arg = 0;
    return runScript(nullptr, vm, 0, 0, 1, &arg);
  }

  uint8_t* threadBlock() { return static_cast<uint8_t*>(arenaPtr(globals()[7].payload)); }
  uint32_t handleWord() {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(threadBlock() + kScriptThreadHandleOffset)).load();
  }
  static int32_t runningThreads() { return std::atomic_ref<int32_t>(objectTable->runningThreads).load(); }
};

TEST_F(ScriptThreadTest, ThreadRunsItsFunctionWithTheArgumentAndEnds) {
  writeThreadGame(Int(0), false);
  ASSERT_EQ(initScriptEngine(), 0);
  ASSERT_EQ(runMain(), ResultExit) << allLog();
  EXPECT_EQ(g(1), 1);
  EXPECT_EQ(globals()[7].tag, TagVarBlock);
  EXPECT_EQ(globals()[7].aux, BlockScriptThread);
  EXPECT_EQ(arenaBlockSize(threadBlock()), kScriptThreadSize);
  for (int i = 0; i < 2000 && (runningThreads() > 0 || handleWord() != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(runningThreads(), 0);
  EXPECT_EQ(handleWord(), 0u) << "the handle is cleared when the thread ends";
  EXPECT_EQ(g(2), 21);
  EXPECT_EQ(reinterpret_cast<ScriptObject*>(threadBlock())->id, kThreadMachineId);
  EXPECT_EQ(stopScriptThreads(), 0);
}

TEST_F(ScriptThreadTest, ThreadWhoseRunFailsAfterTakingItsArgumentEndsCleanly) {
  // The run's failure comes after the starter has gone on (its start record with it).
  writeThreadGame(Int(0), false, true);
  ASSERT_EQ(initScriptEngine(), 0);
  ASSERT_EQ(runMain(), ResultExit) << allLog();
  EXPECT_EQ(g(1), 1);
  for (int i = 0; i < 2000 && (runningThreads() > 0 || handleWord() != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(runningThreads(), 0);
  EXPECT_EQ(handleWord(), 0u);
  EXPECT_EQ(g(2), 21);
  EXPECT_EQ(stopScriptThreads(), 0);
}

TEST_F(ScriptThreadTest, TeardownStopsAndJoinsARunningThreadBeforeFreeing) {
  writeThreadGame(Long(int32_t(key("BELOW"))), true);  // below normal, by key
  ASSERT_EQ(initScriptEngine(), 0);
  ASSERT_EQ(runMain(), ResultExit) << allLog();
  // The worker loops until the engine stops it; it is still running when the initial script
  // has ended.
  EXPECT_GT(waitForTicks(0), 0u) << allLog();
  EXPECT_NE(handleWord(), 0u);
  EXPECT_EQ(runningThreads(), 1);
  // freeScriptEngine stops and joins it before the tables go (ASan watches the rest).
  EXPECT_EQ(freeScriptEngine(), 0);
  EXPECT_EQ(objectTable, nullptr);
  EXPECT_EQ(stopScriptThreads(), 0);
}

TEST_F(ScriptThreadTest, VariableReleasedWhileItsThreadRunsLeavesTheBlockToTheThread) {
  writeThreadGame(Int(0), true);
  ASSERT_EQ(initScriptEngine(), 0);
  ASSERT_EQ(runMain(), ResultExit);
  ASSERT_GT(waitForTicks(0), 0u) << allLog();
  // The script clears its variable: the block stays alive for the thread.
  releaseCell(&globals()[7]);
  globals()[7] = {TagNone, 0, 0};
  size_t before = ticks();
  EXPECT_GT(waitForTicks(before), before) << "the thread still runs on its block";
  // Ending it lets it free its block itself (TearDown's arena count sees neither a leak nor a
  // second free).
  EXPECT_EQ(stopScriptThreads(), 1);
  EXPECT_EQ(runningThreads(), 0);
}

TEST_F(ScriptThreadTest, BadPriorityAndBadFunctionFailTheStatement) {
  struct Case {
    const char* name;
    Code statement;
    const char* log;
  };
  const Case cases[] = {
      {"priority outside the table", threadStart(7, 0, Int(9), Code{}), "err:pri["},
      {"literal not followed by a comma",
       Code{CodeSys} + Long(key("THREAD")) + Comma() + Int(7) + Comma() + Code{CodeCallExpr, 0, 0} + End() + End(),
       "err:関数指定誤り"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeGame({{"main", moduleFile(c.statement + Code{CodeExit})}});
    ASSERT_EQ(initScriptEngine(), 0);
    hostLog.clear();
    EXPECT_EQ(runMain(), -1);
    EXPECT_TRUE(logged(c.log)) << allLog();
    EXPECT_EQ(runningThreads(), 0);
    freeScriptEngine();
  }
}

TEST_F(ScriptThreadTest, ThreadOnAMissingModuleFailsAndTheStarterGoesOn) {
  // The label names module 5, which the table does not hold.
  Code main = Code{CodeSys} + Long(key("THREAD")) + Comma() + Int(7) + Comma() + Long(5) + Comma() + Int(0) +
              Comma() + Code{CodeMsg, 0} + End() + End() + assign(1, Int(1)) + Code{CodeExit};
  writeGame({{"main", moduleFile(main, {"an argument text"})}});
  ASSERT_EQ(initScriptEngine(), 0);
  EXPECT_EQ(runMain(), ResultExit) << allLog();
  EXPECT_EQ(g(1), 1);
  for (int i = 0; i < 2000 && runningThreads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(handleWord(), 0u);
}

// ---- A restart leaks nothing -------------------------------------------------------------

TEST_F(ScriptEngineTest, RunsOneAfterAnotherLeaveTheArenaAsTheyFoundIt) {
  // The initial script keeps texts in a global, a local and its value register.
  Code main = Code{CodeFrame, 2} + VarS(0) + Op(OpAssign) + Msg(0) + End() + VarS(-1) + Op(OpAssign) + Msg(0) +
              End() + Code{CodeReturnValue} + Msg(0) + End();
  writeGame({{"main", moduleFile(main, {"kept text"})}, {"spare", moduleFile(Code{CodeExit})}});
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    size_t before = arenaLiveBlocks();
    EXPECT_EQ(startupScriptEngine(0, -1), 0) << allLog();
    // Slots the scheduler would give locals to, and a module loaded and then unloaded.
    EXPECT_EQ(allocLocals(&objectTable->slots[5]), 0);
    EXPECT_GT(loadModuleFile(1), 0);
    EXPECT_EQ(unloadModule(1), 0);
    EXPECT_GT(loadModuleFile(1), 0);
    EXPECT_EQ(freeScriptEngine(), 0);
    EXPECT_EQ(arenaLiveBlocks(), before);
  }
}

}  // namespace
