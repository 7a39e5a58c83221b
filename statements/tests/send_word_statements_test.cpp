// The statements of a sent notice, as they go out.
#include "arv/statements/send_word_statements.h"

#include <gtest/gtest.h>

#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

TNoticeRow Row(std::string title, std::string text) {
  TNoticeRow row;
  row.SendDepart = "D1";
  row.Sender = "A1";
  row.AccStuffs = ";B2;";
  row.Important = 'Y';
  row.Title = std::move(title);
  row.Text = std::move(text);
  return row;
}

TEST(SendWordStatementsTest, GoldenTextsWithQuoteAndBackslash) {
  const TNoticeRow row = Row("it's a\\b", "c:\\dir\r\n'x'\r\n");
  EXPECT_EQ(BuildNoticeInsert(row),
            "INSERT INTO MINFO (SENDDEPART, SENDER, SENDDATE, SENDTIME, ACCSTUFFS, ISIMPORTANT, INFOTITLE, "
            "INFOCONTENT) VALUES ('D1', 'A1', LEFT(NOW(),10), RIGHT(NOW(),8), ';B2;', 'Y', 'it''s a\\\\b', "
            "'c:\\\\dir\r\n''x''\r\n')");
  EXPECT_EQ(BuildNoticeMessageInsert("A1", ";B2;;C3;", row.Title, row.Text, 'N'),
            "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, READERS, TAKERS, STATE, KNOWNTYPE, "
            "KNOWNLINK) SELECT 'A1', LEFT(NOW(),10), RIGHT(NOW(),8), ';B2;;C3;', '" +
                Gbk("通知: ") +
                "it''s a\\\\b\r\nc:\\\\dir\r\n''x''\r\n', '', '', 'N', 'INFO', INFOID FROM MINFO WHERE SENDER = 'A1' "
                "ORDER BY INFOID DESC LIMIT 1");
}

TEST(SendWordStatementsTest, KnownTextIsWhatTheInboxTakesTheTitleFrom) {
  // The inbox takes a title only from a text that starts with the five bytes "通知:" and a blank.
  const std::string known = NoticeKnownText("T", "body");
  EXPECT_EQ(known, "\xCD\xA8\xD6\xAA: T\r\nbody");
}

}  // namespace
}  // namespace arv::test
