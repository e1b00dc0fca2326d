#include <gtest/gtest.h>

#include "platform/text_codec.h"

TEST(TextCodec, RoundTripsJapaneseAndAscii) {
  struct Case {
    const char* utf8;
    const char* sjis;
  } cases[] = {
      {"abc", "abc"},
      {"スクリプト", "\x83\x58\x83\x4E\x83\x8A\x83\x76\x83\x67"},
      {"終了:0", "\x8F\x49\x97\xB9:0"},
      {"ｽﾀｯｸ", "\xBD\xC0\xAF\xB8"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToSjis(c.utf8), c.sjis) << c.utf8;
    EXPECT_EQ(sjisToUtf8(c.sjis), c.utf8) << c.utf8;
  }
}

TEST(TextCodec, BrokenInputBecomesQuestionMarks) {
  EXPECT_EQ(sjisToUtf8("a\x83"), "a?");             // lead byte with no trail
  EXPECT_EQ(utf8ToSjis("a\xE3\x82"), "a?");         // cut UTF-8 sequence
  EXPECT_EQ(utf8ToSjis("caf\xE9" "46"), "caf?46");  // a Latin-1 byte takes nothing after it
  EXPECT_EQ(utf8ToSjis("\xC3\xA9x"), "?x");         // a whole character CP932 lacks
  EXPECT_EQ(utf8ToSjis("\xF0\x9F\x98\x80!"), "?!");  // and a four-byte one
}
