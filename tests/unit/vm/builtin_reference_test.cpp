// docs/builtins.md lists every built-in of the table: one row per token with its name,
// argument counts, End kind and meaning, marked "not built yet" exactly when its body is the
// pending one.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "builtin_table.h"
#include "vm/builtin_bodies.h"

namespace {

// The cells of a table row "| a | b |", trimmed; "\\|" inside a cell is a '|' of its text.
std::vector<std::string> cells(const std::string& row) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
      cur += '|';
      ++i;
    } else if (row[i] == '|') {
      size_t a = cur.find_first_not_of(' '), b = cur.find_last_not_of(' ');
      out.push_back(a == std::string::npos ? "" : cur.substr(a, b - a + 1));
      cur.clear();
    } else {
      cur += row[i];
    }
  }
  return out;
}

TEST(BuiltinReference, ListsEveryTokenOfTheTable) {
  std::ifstream in(QM_BUILTIN_REFERENCE);
  ASSERT_TRUE(in.good()) << QM_BUILTIN_REFERENCE;
  std::map<std::string, std::vector<std::string>> rows;  // by token
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> c = cells(line);
    ASSERT_EQ(c.size(), 5u) << line;
    EXPECT_TRUE(rows.emplace(c[1], c).second) << "listed twice: " << line;
  }
  EXPECT_EQ(rows.size(), size_t(kBuiltinCount));
  for (const BuiltinInfo& b : builtinTable) {
    char token[8];
    std::snprintf(token, sizeof token, "0x%04X", b.token);
    auto it = rows.find(token);
    ASSERT_NE(it, rows.end()) << token << " " << b.name;
    const std::vector<std::string>& c = it->second;
    std::string name = b.token == 0x4FF9 ? "setparam.read" : b.name;
    EXPECT_EQ(c[0], "`" + name + "`") << token;
    std::string args = b.end == BuiltinEndN             ? "none"
                       : b.maxArgs == kBuiltinArgsOpen ? std::to_string(b.minArgs) + " or more"
                       : b.minArgs == b.maxArgs        ? std::to_string(b.minArgs)
                                                       : std::to_string(b.minArgs) + " to " + std::to_string(b.maxArgs);
    EXPECT_EQ(c[2], args) << token;
    EXPECT_EQ(c[3], std::string(1, char(b.end))) << token;
    ASSERT_NE(b.meaning, nullptr) << token;
    EXPECT_FALSE(std::string(b.meaning).empty()) << token;
    EXPECT_EQ(c[4].rfind(b.meaning, 0), 0u) << token;
    EXPECT_EQ(c[4].find("not built yet") != std::string::npos, builtinBodyPending(b.token)) << token;
  }
}

}  // namespace
