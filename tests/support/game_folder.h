// Test fixture: a fresh, empty game folder that is the current directory for the test.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/arena.h"

class GameFolder : public ::testing::Test {
 protected:
  // The live block count is taken after the folder is set up, so TearDown checks only the blocks
  // the test itself leaves live.
  void SetUp() override {
    ASSERT_TRUE(arenaInit());
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created folder's path.
    char pattern[] = "/tmp/qm_game_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    blocksBefore_ = arenaLiveBlocks();
  }
  void TearDown() override {
    EXPECT_EQ(arenaLiveBlocks(), blocksBefore_) << "arena blocks leaked";
    // The old directory is restored before remove_all, so the process never stays in a deleted
    // folder.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }
  static void writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::filesystem::path p(path);
    // Missing parent folders are created first; a bare file name is written into the current game
    // folder.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    // The trunc flag replaces any earlier content of the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  }
  static void writeText(const std::string& path, const std::string& text) {
    writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  }
  static std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

  std::filesystem::path folder_;
  std::filesystem::path previous_;
  size_t blocksBefore_ = 0;
};
