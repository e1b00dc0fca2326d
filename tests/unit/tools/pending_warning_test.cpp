// qmasm warns once per built-in whose body the engine has not built yet, at its first call,
// and still writes its output; calls of built bodies give no warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_table.h"
#include "tools/qmasm/assembler.h"
#include "vm/builtin_bodies.h"

namespace {

TEST(QmasmPendingWarning, OnePerPendingBuiltInAtItsFirstCall) {
  // The premises come first: if playWave or the word 0x4FF9 got a built body, or logPrint lost its
  // own, the test stops here rather than failing on the warning list.
  ASSERT_TRUE(builtinBodyPending(findBuiltinByName("playWave")->token));
  ASSERT_TRUE(builtinBodyPending(0x4FF9));
  ASSERT_FALSE(builtinBodyPending(findBuiltinByName("logPrint")->token));
  const std::string text =
      "initial game\n"
      "module game\n"
      "func main() {\n"
      "    logPrint(\"start\")\n"
      "    playWave(1)\n"
      "    playWave(2)\n"
      "    logPrint(\"v \" # setparam.read(1))\n"
      "}\n";
  QmasmOutput out;
  std::vector<std::string> errors;
  ASSERT_TRUE(qmasmAssemble({{"w.qm", text}}, out, errors)) << (errors.empty() ? "" : errors[0]);
  const std::vector<std::string> expected = {
      "w.qm:5: warning: playWave is not built yet: the engine reads its arguments and does nothing else",
      "w.qm:7: warning: setparam.read is not built yet: the engine reads its arguments and does nothing else",
  };
  // Comparing whole vectors checks count and order, so a second warning for playWave fails here.
  EXPECT_EQ(out.warnings, expected);
  EXPECT_FALSE(out.modules.empty());
  EXPECT_FALSE(out.projectInfo.empty());
}

TEST(QmasmPendingWarning, NoneForBuiltBodies) {
  const std::string text =
      "initial game\n"
      "module game\n"
      "func main() {\n"
      "    pacingModeCmd(1)\n"
      "    nextFrameCmd\n"
      "    logPrint(\"x\" # clamp(5, 0, 3))\n"
      "}\n";
  QmasmOutput out;
  std::vector<std::string> errors;
  ASSERT_TRUE(qmasmAssemble({{"b.qm", text}}, out, errors)) << (errors.empty() ? "" : errors[0]);
  // gtest evaluates the streamed message only on failure, so warnings[0] is read only when the
  // list is not empty.
  EXPECT_TRUE(out.warnings.empty()) << out.warnings[0];
}

}  // namespace
