/*
 * Tests the checks a notice passes before it is sent: how memo lines are ended, how terminators
 * are found, which check comes first, and the request limit. The size tests derive their text
 * lengths and expected excess from the real builders, so they keep working when the wording of a
 * statement changes. Expected messages come from the text functions for the same reason.
 */
#include "arv/client/sendword/notice_checks.h"

#include <gtest/gtest.h>

#include "arv/client/sendword/send_word_texts.h"
#include "arv/protocol/protocol.h"
#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

// Gives a row that is valid apart from what the test passes in, from sender A1 to recipient B2 by
// default, so that a reported problem comes from the field under test.
TNoticeRow Row(std::string title, std::string text, std::string accStuffs = ";B2;") {
  TNoticeRow row;
  row.SendDepart = "D1";
  row.Sender = "A1";
  row.AccStuffs = std::move(accStuffs);
  row.Important = 'Y';
  row.Title = std::move(title);
  row.Text = std::move(text);
  return row;
}

TEST(NoticeChecksTest, MemoLinesEndInCrLf) {
  struct Case {
    const char* typed;
    const char* text;
  };
  // Every line gets its own CR LF, the last one too. A final line break opens no further line, so
  // "a" and "a\n" give the same text, and an empty memo stays empty.
  const Case cases[] = {
      {"", ""}, {"a", "a\r\n"}, {"a\nb", "a\r\nb\r\n"}, {"a\n", "a\r\n"}, {"\n\n", "\r\n\r\n"}, {"a\n\nb", "a\r\n\r\nb\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(MemoLinesText(c.typed), c.text);
  }
}

TEST(NoticeChecksTest, TerminatorsFoundOnlyAsCharacters) {
  struct Case {
    std::string name;
    std::string text;
    bool holds;
  };
  const Case cases[] = {
      {"field terminator", Gbk("a┆b"), true},
      {"row terminator", Gbk("▓"), true},
      {"pairs spread over two characters", Gbk("癌狜"), false},  // B0 A9 AA A8 ...
      {"plain", Gbk("通知"), false},
      {"empty", "", false},
  };
  // Guards the sample itself: the second byte of the first character and the first byte of the
  // next form the terminator's pair A9 AA. Without that pair the false expected below would prove
  // nothing.
  ASSERT_NE(Gbk("癌狜").find("\xA9\xAA"), std::string::npos) << "the byte pair is there across characters";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HoldsResultTerminator(c.text), c.holds);
  }
}

TEST(NoticeChecksTest, ChecksInTheirOrder) {
  namespace t = sendword_texts;
  const std::string longTitle(41, 'x');
  const std::string longText(4001, 'y');
  const std::string bar = Gbk("┆");
  struct Case {
    const char* name;
    TNoticeRow row;
    std::optional<std::string> message;
    TNoticeField field;
  };
  // The first three rows also break later rules, so the message shows which check ran first. The
  // last title has 21 characters of two bytes each, 42 bytes against the limit of 40.
  const Case cases[] = {
      {"title too long comes first", Row(longTitle + bar, longText + bar), t::TitleTooLong(), TNoticeField::Title},
      {"then the title's terminator", Row(bar, longText), t::TitleHoldsTerminator(), TNoticeField::Title},
      {"then the text's length", Row("t", longText + bar), t::TextTooLong(), TNoticeField::Text},
      {"then the text's terminator", Row("t", Gbk("▓")), t::TextHoldsTerminator(), TNoticeField::Text},
      {"limits themselves pass", Row(std::string(40, 'x'), std::string(4000, 'y')), std::nullopt, TNoticeField::Text},
      {"two-byte characters count twice", Row(Gbk("一二三四五六七八九十一二三四五六七八九十一"), "x"), t::TitleTooLong(),
       TNoticeField::Title},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = CheckNotice(c.row, ";B2;", 'N');
    ASSERT_EQ(problem.has_value(), c.message.has_value()) << (problem ? problem->Message : "");
    // A passing row has no field to compare; the one in its table entry is never read.
    if (!problem) continue;
    EXPECT_EQ(problem->Message, *c.message);
    EXPECT_EQ(problem->Field, c.field);
  }
}

// The longer of the two requests for the row and targets.
std::size_t Longest(const TNoticeRow& row, const std::string& targets) {
  // Repeats the measurement through the public builders, since LongestRequest is local to its
  // source file. It counts the delivery row in every case, so it fits only tests that have
  // targets. The receipt flag is one byte either way.
  return std::max(BuildExecSqlRequest(BuildNoticeInsert(row)).size(),
                  BuildExecSqlRequest(BuildNoticeMessageInsert(row.Sender, targets, row.Title, row.Text, 'N')).size());
}

TEST(NoticeChecksTest, StatementSizeLimitAtItsBoundary) {
  // The delivery row is the longer one (the prefix "通知: " and CR LF); grow the text to the limit.
  TNoticeRow row = Row("t", "");
  const std::string targets = ";B2;";
  // A 'z' needs no escaping and adds one byte to the request, so the gap left by the empty text is
  // the number of letters to insert. The assertion below confirms that the sum comes out exactly.
  row.Text.assign(MaxRequestMessage - Longest(row, targets), 'z');
  ASSERT_EQ(Longest(row, targets), MaxRequestMessage);
  EXPECT_FALSE(CheckNoticeStatementSize(row, targets, 'N').has_value()) << "exactly 4999 bytes go";
  row.Text += 'z';
  const auto problem = CheckNoticeStatementSize(row, targets, 'N');
  ASSERT_TRUE(problem.has_value());
  // One recipient, one byte over. With ";" in place of ";B2;" the delivery request falls from 5000
  // to 4997 bytes and fits, and without title and text it fits as well, so neither part is to
  // blame alone.
  EXPECT_EQ(problem->Message, sendword_texts::RecipientsAndTextTooLong(1, 1))
      << "fewer recipients or less text: either would do";
}

TEST(NoticeChecksTest, QuotesCountDoubleTowardsTheLimit) {
  // 2500 quotes are within the 4000 typed bytes but double to 5000 in the statement.
  const TNoticeRow row = Row("t", std::string(2500, '\''));
  // The length check on the typed text lets 2500 bytes through. In the statement the quotes alone
  // take 5000 bytes, over the limit of 4999 even without recipients, so the text is blamed.
  const auto problem = CheckNotice(row, ";B2;", 'N');
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->Field, TNoticeField::Text);
  EXPECT_EQ(problem->Message, sendword_texts::NoticeTooLong(Longest(row, ";B2;") - MaxRequestMessage));
}

TEST(NoticeChecksTest, TooManyRecipientsSaysHowMany) {
  std::string targets;
  // Each code adds seven bytes, as in ";S1000;", so 800 of them make 5600 bytes and exceed the
  // limit whatever the text is.
  for (int i = 0; i < 800; ++i) targets += ";S" + std::to_string(1000 + i) + ";";
  const TNoticeRow row = Row("t", "short");  // page 0: ACCSTUFFS ";", the targets are everybody
  TNoticeRow allStaff = row;
  // The recipient column names nobody here, so the 800 in the message can only come from the
  // targets.
  allStaff.AccStuffs = ";";
  const auto problem = CheckNotice(allStaff, targets, 'N');
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->Field, TNoticeField::Recipients);
  EXPECT_EQ(problem->Message, sendword_texts::TooManyRecipients(800, Longest(allStaff, targets) - MaxRequestMessage));
}

TEST(NoticeChecksTest, WithoutTargetsOnlyTheNoticeRowCounts) {
  // Only the sender chosen: no delivery row, so a text that fits the notice row alone goes.
  TNoticeRow row = Row("t", "", ";A1;");
  // Fills the notice request to exactly the limit; the delivery request is left out of the sum on
  // purpose.
  row.Text.assign(MaxRequestMessage - BuildExecSqlRequest(BuildNoticeInsert(row)).size(), 'z');
  EXPECT_FALSE(CheckNoticeStatementSize(row, "", 'N').has_value());
  // The same row with a target: now the delivery row is measured too, and its prefix and line
  // break take it past the limit.
  EXPECT_TRUE(CheckNoticeStatementSize(row, ";B2;", 'N').has_value());
}

}  // namespace
}  // namespace arv::test
