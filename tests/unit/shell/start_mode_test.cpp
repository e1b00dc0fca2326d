#include <gtest/gtest.h>

#include <string>

#include "ground/process_state.h"
#include "shell/engine_state.h"

namespace {

struct StartCase {
  std::string commandLine;
  int32_t position;
  int32_t argument;
};

TEST(StartMode, FirstByteSelectsPositionOrArgument) {
  const StartCase cases[] = {
      {std::string("\x01") + "1A:more text", 0x1A, -1},
      {std::string("\x02") + "ff", 0, 255},
      {std::string("\x02") + "FF:1", 0, 255},
      {std::string("\x03") + "12", 0, 0x1EAF},
      {"*", 0, -1},
      {"12", 0, -1},
      {"", 0, -1},
      {std::string("\x01"), 0, -1},            // no digits: 0
      {std::string("\x01") + ":5", 0, -1},     // ends at once
      {std::string("\x04") + "1A", 0, -1},     // not a mode byte
  };
  for (const StartCase& c : cases) {
    int32_t position = 0, argument = -1;
    applyStartMode(c.commandLine.c_str(), &position, &argument);
    EXPECT_EQ(position, c.position) << c.commandLine;
    EXPECT_EQ(argument, c.argument) << c.commandLine;
  }
  int32_t position = 7, argument = 9;
  applyStartMode(nullptr, &position, &argument);
  EXPECT_EQ(position, 7);
  EXPECT_EQ(argument, 9);
}

TEST(StartMode, HexNumberCountsEveryCharacter) {
  struct HexCase {
    const char* text;
    uint32_t value;
  };
  const HexCase cases[] = {
      {"0", 0},           {"9", 9},          {"a", 10},         {"F", 15},
      {"G", 16},          {"Z", 11},         {"1G", 0x20},      {"ff:10", 0xFF},
      {"", 0},            {":12", 0},        {"DEADBEEF", 0xDEADBEEF},
      {"123456789", 0x23456789},  // the top digit is shifted out
      {"-", 14},          // '-' is 0x2D: (0x2D & 7) + 9
  };
  for (const HexCase& c : cases) EXPECT_EQ(parseHex(c.text), c.value) << c.text;
}

TEST(FinalBox, ResultTextShowsHexAndItsBytes) {
  char text[kEngineErrorTextSize];
  // "エラー:" in Shift-JIS, then the number, a slash and the four bytes up to the first zero.
  const std::string prefix = "\x83G\x83\x89\x81[:";
  formatResultText(0x696E6953, text);
  EXPECT_EQ(std::string(text), prefix + "696E6953/Sini");
  formatResultText(5, text);
  EXPECT_EQ(std::string(text), prefix + "5/\x05");
  formatResultText(0x4C444D44, text);
  EXPECT_EQ(std::string(text), prefix + "4C444D44/DMDL");
  formatResultText(0x00410000, text);  // a zero low byte ends the characters at once
  EXPECT_EQ(std::string(text), prefix + "410000/");
}

TEST(HostNames, FileNamePartWithNewExtension) {
  char out[kHostNameSize];
  hostFileNameWithExtension("/games/Demo/Demo", "app", out);
  EXPECT_STREQ(out, "Demo.app");
  hostFileNameWithExtension("/games/Demo/game.exe", "a", out);
  EXPECT_STREQ(out, "game.a");
  hostFileNameWithExtension("plain", "ini", out);
  EXPECT_STREQ(out, "plain.ini");
  // A long name is cut so that the extension still fits.
  std::string longName = "/x/" + std::string(100, 'n');
  hostFileNameWithExtension(longName.c_str(), "app", out);
  EXPECT_EQ(std::string(out), std::string(59, 'n') + ".app");
  // Japanese names become Shift-JIS and are cut at a whole character.
  std::string japanese = "/x/";
  for (int i = 0; i < 40; ++i) japanese += "\xE3\x81\x82";  // あ
  hostFileNameWithExtension(japanese.c_str(), "a", out);
  std::string sjis(out);
  EXPECT_EQ(sjis.size(), 60u + 2u);  // 30 characters of two bytes, ".a"
  EXPECT_EQ(sjis.substr(0, 2), "\x82\xA0");
  EXPECT_EQ(sjis.substr(60), ".a");
}

TEST(HostNames, GameNameKeepsTheHostBytes) {
  struct Case {
    const char* path;
    std::string name;
  };
  const Case cases[] = {
      {"/games/Demo/Demo", "Demo"},
      {"/games/caf\xC3\xA9/caf\xC3\xA9", "caf\xC3\xA9"},
      {"/games/x/caf\xE9", "caf\xE9"},
      {"/games/my.game/my.game", "my"},
      {"plain", "plain"},
      {nullptr, ""},
  };
  char out[kHostGameNameSize];
  for (const Case& c : cases) {
    hostGameNameOf(c.path, out);
    EXPECT_EQ(std::string(out), c.name) << (c.path ? c.path : "null");
  }
  // Longer than any file name: cut to the buffer.
  std::string longName = "/x/" + std::string(300, 'n');
  hostGameNameOf(longName.c_str(), out);
  EXPECT_EQ(std::string(out), std::string(kHostGameNameSize - 1, 'n'));
}

}  // namespace
