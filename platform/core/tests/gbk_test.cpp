/*
 * Checks conversion between UTF-8 and GBK and the string helpers that work on GBK bytes. A trail
 * byte can equal an ASCII character, and the trail of one character with the lead of the next can
 * look like a third, so the samples are picked to mislead a plain byte search.
 */
#include "arv/platform/core/gbk.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(GbkCodec, RoundTripsChineseAndTerminators) {
  std::string error;
  auto gbk = Utf8ToGbk("┆▓癌狜皑園 KelvaroOA 提示", &error);
  ASSERT_TRUE(gbk) << error;
  // Six characters of two bytes each. The pair A9 AA that opens the text as ┆ comes again across
  // the border of 癌 and 狜.
  EXPECT_EQ(gbk->substr(0, 12), "\xA9\xAA\xA8\x88\xB0\xA9\xAA\x40\xB0\xA8\x88\x40");
  auto back = GbkToUtf8(*gbk, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, "┆▓癌狜皑園 KelvaroOA 提示");
}

TEST(GbkCodec, RefusesWhatGbkCannotHold) {
  std::string error;
  EXPECT_FALSE(Utf8ToGbk("ok \xF0\x9F\x98\x80", &error)) << "emoji has no GBK form";
  EXPECT_FALSE(error.empty());
  error.clear();
  // C3 announces a second byte of the range 80 to BF, and 28 is outside it.
  EXPECT_FALSE(Utf8ToGbk("\xC3\x28", &error)) << "invalid UTF-8";
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(GbkToUtf8("\xB0", &error)) << "a lead byte alone";
  EXPECT_TRUE(Utf8ToGbk(""));
}

TEST(GbkCodec, OneCharacterAtATime) {
  EXPECT_EQ(CodePointToGbk(U'A'), "A");
  EXPECT_EQ(CodePointToGbk(U'\u5F20'), "\xD5\xC5");     // 张
  EXPECT_EQ(CodePointToGbk(U'\u00E9'), "\xA8\xA6");     // é, a pinyin letter
  EXPECT_EQ(CodePointToGbk(U'\u2506'), "\xA9\xAA");     // ┆, the field end
  EXPECT_FALSE(CodePointToGbk(U'\U0001F600')) << "emoji";
  EXPECT_FALSE(CodePointToGbk(0xD800)) << "a lone surrogate";
  EXPECT_FALSE(CodePointToGbk(0x110000)) << "beyond Unicode";
  EXPECT_FALSE(CodePointToGbk(0)) << "no character";
}

TEST(GbkFind, MatchesOnlyAtCharacterBoundaries) {
  const std::string field = "\xA9\xAA";
  const std::string row = "\xA8\x88";
  const std::string cancer = "\xB0\xA9\xAA\x40";   // 癌狜
  const std::string dust = "\xB0\xA8\x88\x40";     // 皑園
  // The bytes A9 AA do stand at offset 1, but as the trail of one character and the lead of the
  // next. Appended as a real character, they are found at 4.
  EXPECT_EQ(GbkFind(cancer, field), std::string::npos);
  EXPECT_EQ(GbkFind(dust, row), std::string::npos);
  EXPECT_EQ(GbkFind(cancer + field, field), 4u);
  EXPECT_EQ(GbkFind("a\xD5\x5C\\", "\\"), 3u) << "0x5C as trail byte skipped";
  // The 5C at offset 2 belongs to the character begun by D5, so the last real backslash is the
  // first byte.
  EXPECT_EQ(GbkFindLast("\\a\xD5\x5C", '\\'), 0u);
}

TEST(GbkPrefix, CutsOnlyBetweenCharacters) {
  // The literal is split because "b" is a hex digit and would otherwise become part of the escape
  // before it.
  const std::string text = "a\xD6\xD0\xCE\xC4" "b";  // a中文b
  struct Row { std::size_t limit; std::string kept; };
  // Limits 2 and 4 fall inside a two-byte character and give up that whole character, keeping 1
  // and 3 bytes.
  for (const Row& row : {Row{0, ""}, Row{1, "a"}, Row{2, "a"}, Row{3, "a\xD6\xD0"}, Row{4, "a\xD6\xD0"},
                         Row{5, "a\xD6\xD0\xCE\xC4"}, Row{6, text}, Row{60, text}})
    EXPECT_EQ(GbkPrefix(text, row.limit), row.kept) << "limit " << row.limit;
  EXPECT_EQ(GbkPrefix("\xD6", 1), "\xD6") << "a stray lead byte is a character of its own";
}

TEST(GbkSplit, KeepsTwoByteCharactersWhole) {
  std::vector<std::string> out;
  const std::string bar = "\xB0|";  // 0x7C is a valid trail byte
  GbkSplit("*A*|" + bar + "|5|", "|", false, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], bar);
  // The closing bar adds no empty field, and the earlier contents of out are replaced.
  GbkSplit("|a||b|", "|", true, out);
  EXPECT_EQ(out, (std::vector<std::string>{"", "a", "", "b"}));
}

TEST(GbkUpperAscii, LeavesTrailBytesAlone) {
  // 0x61 'a' can be a trail byte ("\x81\x61"); it must not become 'A'.
  EXPECT_EQ(GbkUpperAscii("zhang\x81\x61x"), "ZHANG\x81\x61X");
}

}  // namespace
}  // namespace arv
