#include "arv/common/text_helpers.h"

#include <gtest/gtest.h>

#include <random>

#include "arv/platform/core/message_box.h"

namespace arv {
namespace {

TEST(QuoteSqlText, DoublesQuoteThenBackslash) {
  EXPECT_EQ(QuoteSqlText("O'Re\\illy"), "O''Re\\\\illy");
  EXPECT_EQ(QuoteSqlText("plain text"), "plain text");
  EXPECT_EQ(QuoteSqlText("''"), "''''");
  EXPECT_EQ(QuoteSqlText(""), "");
  // A GBK character whose trail byte is 0x5C is quoted byte-wise; the latin1 connection reads the
  // doubled byte back as one.
  EXPECT_EQ(QuoteSqlText("\xD5\x5C"), "\xD5\x5C\x5C");
}

TEST(QuoteSqlText, LiteralsAndIdentifiersCannotBeLeft) {
  EXPECT_EQ(QuoteSqlLiteral("it's\\"), "'it''s\\\\'");
  EXPECT_EQ(QuoteSqlIdentifier("oa"), "`oa`");
  EXPECT_EQ(QuoteSqlIdentifier("a`; DROP DATABASE x; --"), "`a``; DROP DATABASE x; --`");
  EXPECT_EQ(QuoteSqlIdentifier("``"), "``````");
}

TEST(ReplaceText, Table) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"aaa", "aa", "b", "ba"},          // no overlap, replaced text not searched again
      {"a\rb\r\nc\r", "\r", "", "ab\nc"},  // removing every CR
      {"abc", "", "x", "abc"},          // empty search text
      {"abab", "ab", "abab", "abababab"},
      {"", "a", "b", ""},
      {"xyz", "q", "r", "xyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceText(c.text, c.search, c.replacement), c.expected);
  }
}

TEST(SplitToList, Table) {
  struct Case {
    const char* text;
    const char* sep;
    bool keepEmpty;
    TStringList expected;
  } cases[] = {
      {";A;;B;", ";", false, {"A", "B"}},
      {";A;;B;", ";", true, {"", "A", "", "B"}},
      {"a;b;", ";", true, {"a", "b"}},
      {"a;;b", ";", true, {"a", "", "b"}},
      {"", ";", true, {}},
      {"abc", "", true, {"abc"}},
      {"a||b||", "||", false, {"a", "b"}},
      {";", ";", true, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " keep=" + (c.keepEmpty ? "1" : "0"));
    TStringList out{"stale"};
    SplitToList(c.text, c.sep, c.keepEmpty, out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(TrimText, DropsBlanksAndControlBytesAtBothEnds) {
  EXPECT_EQ(TrimText(" \t\r\nzhang \x01"), "zhang");
  EXPECT_EQ(TrimText("  "), "");
  EXPECT_EQ(TrimText("a b"), "a b");
  EXPECT_EQ(TrimText(" \xD5\xC5 "), "\xD5\xC5") << "two-byte characters stay whole";
}

TEST(JoinList, JoinsWithSeparator) {
  EXPECT_EQ(JoinList({}, ";"), "");
  EXPECT_EQ(JoinList({"a"}, ";"), "a");
  EXPECT_EQ(JoinList({"a", "", "b"}, ";"), "a;;b");
}

TEST(ScrambleText, KnownBytes) {
  // Text "AB" reversed is "BA"; key "K" (0x4B) for both bytes.
  // 'B' 0x42: low 2 + 4 + 48 = 54 '6', high 4 + 11 + 48 = 63 '?'; 'A' 0x41: '5', '?'.
  EXPECT_EQ(ScrambleText("K", "AB"), "6?5?");
  // The key is used cyclically from the first byte of the reversed text.
  EXPECT_EQ(ScrambleText("KA", "AAA"), "5?555?");
}

TEST(ScrambleText, EmptyInputs) {
  EXPECT_EQ(ScrambleText("", "abc"), "abc");
  EXPECT_EQ(ScrambleText("key", ""), "");
  EXPECT_EQ(UnscrambleText("", "abcd"), "");
  EXPECT_EQ(UnscrambleText("key", ""), "");
  EXPECT_EQ(UnscrambleText("key", "abc"), "") << "odd length";
}

TEST(ScrambleText, OutputHasNoQuoteOrBackslashAndDoublesLength) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  using namespace std::string_literals;
  for (const std::string& key : {"A"s, "\xFF"s, "\x00\x01"s, "ZHANGSAN"s}) {
    std::string s = ScrambleText(key, all);
    ASSERT_EQ(s.size(), 2 * all.size());
    for (char c : s) {
      const unsigned u = static_cast<unsigned char>(c);
      ASSERT_GE(u, ScrambleAddend);
      ASSERT_LE(u, ScrambleAddend + 30u);
    }
    EXPECT_EQ(QuoteSqlText(s), s);
  }
}

TEST(ScrambleText, RoundTripsAllByteValuesUnderRandomKeys) {
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> len(1, 40);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (int round = 0; round < 300; ++round) {
    std::string key(static_cast<std::size_t>(len(rng)), '\0');
    for (char& c : key) c = static_cast<char>(byte(rng));
    std::string text = all;
    std::shuffle(text.begin(), text.end(), rng);
    text += "\xB0\xA9\xAA\x40";  // two GBK characters
    std::string back = UnscrambleText(key, ScrambleText(key, text));
    ASSERT_EQ(back, text) << "round " << round;
  }
}

TEST(FileNameParts, Table) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\a\\report.doc", "report", "doc"},
      {"C:\\old.dir\\file", "file", ""},
      {"/home/u/archive.tar.gz", "archive.tar", "gz"},
      {"noext", "noext", ""},
      {".profile", "", "profile"},
      {"dir/name.", "name", ""},
      // "\xD5\x5C" is one GBK character; its trail byte is no folder separator.
      {"\xD5\x5C.txt", "\xD5\x5C", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNameWithoutExt(c.path), c.name);
    EXPECT_EQ(FileExtWithoutDot(c.path), c.ext);
  }
}

TEST(ShowMessageBox, GoesThroughThePresenter) {
  TFakeMessageBox fake;
  fake.SetNextAnswer(IDNO);
  EXPECT_EQ(ShowMessageBox("text", "cap", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(ShowMessageBox("again", "cap", MB_YESNO | MB_DEFBUTTON2), IDNO) << "default button";
  EXPECT_EQ(ShowMessageBox("ok", "cap", MB_OK), IDOK);
  auto calls = fake.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].text, "text");
  EXPECT_EQ(calls[0].caption, "cap");
  EXPECT_EQ(calls[0].flags, MB_YESNO | MB_ICONQUESTION);
}

TEST(ShowMessageBox, WithoutPresenterAnswersDefaultButton) {
  ASSERT_EQ(CurrentMessageBoxPresenter(), nullptr);
  EXPECT_EQ(ShowMessageBox("t", "c", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  EXPECT_EQ(ShowMessageBox("t", "c", MB_OKCANCEL), IDOK);
}

TEST(DateTimeTexts, PadAndSeparate) {
  std::tm t{};
  t.tm_year = 105;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(FormatDateText(t), "2005/03/07");
  EXPECT_EQ(FormatTimeText(t), "09:05:03");
  EXPECT_EQ(FormatDateTimeText(t), "2005/03/07 09:05:03");
}

}  // namespace
}  // namespace arv
