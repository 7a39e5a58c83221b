// The statements of a file bundle, as they go out.
#include "arv/statements/send_file_statements.h"

#include <gtest/gtest.h>

#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

TEST(SendFileStatementsTest, GoldenTextsWithQuoteAndBackslash) {
  TBundleRow row;
  // The three name lists run in parallel: entry 0 of each describes the first file, entry 1 the
  // second. Each list is written as one text with ":" around and between its entries, here
  // ':S1:S2:'.
  row.ServerNames = {"S1", "S2"};
  row.MimeTypes = {"text/plain", "image/jpeg"};
  row.FileNames = {"it's.txt", "b\\c.jpg"};
  row.UserCode = "A1";
  row.AcceptIds = ";B2;";
  row.Title = "T'";
  row.Details = "d\\";
  row.Tag = "TAG";
  EXPECT_EQ(BuildTempFileInsert(row),
            "INSERT INTO TEMPFILE (FILENOW, FILETYPE, FILENAME, STUFFID, ACCEPTID, MKDATE, MKTIME, TOPIC, THISTEXT, "
            "DELSEND, DELACCEPT, TEMPCODE) VALUES (':S1:S2:', ':text/plain:image/jpeg:', ':it''s.txt:b\\\\c.jpg:', "
            "'A1', ';B2;', LEFT(NOW(),10), RIGHT(NOW(),8), 'T''', 'd\\\\', 'N', ';', 'TAG')");
  // The tag stored in TEMPCODE by the insert is what finds the new row's FILEID again.
  EXPECT_EQ(BuildFileIdQuery("TAG"), "SELECT FILEID FROM TEMPFILE WHERE TEMPCODE = 'TAG'");
  // That id then goes into the notice as KNOWNLINK, as quoted text. The title follows the fixed
  // heading on a line of its own.
  EXPECT_EQ(BuildFileNoticeInsert("A1", ";B2;", "42", "T'", 'Y'),
            "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTYPE, KNOWNACT, KNOWNLINK, KNOWNTEXT, "
            "READERS, TAKERS, STATE) VALUES ('A1', LEFT(NOW(),10), RIGHT(NOW(),8), ';B2;', 'FILE', 1, '42', '" +
                Gbk("[系统]接收文件 ") + "\r\nT''', '', '', 'Y')");
}

TEST(SendFileStatementsTest, BundleQueryTakesOnlyAnIntegerId) {
  EXPECT_EQ(BundleQueryStatement("abc"), std::nullopt);
  EXPECT_EQ(BundleQueryStatement("1 OR 1=1"), std::nullopt);
  // Here the id is a bare number, so " 12 " is parsed and written as 12, and anything else gives
  // no statement.
  EXPECT_EQ(*BundleQueryStatement(" 12 "),
            "SELECT TOPIC, THISTEXT, MKDATE, MKTIME, FILENOW, FILENAME FROM TEMPFILE WHERE FILEID = 12");
}

}  // namespace
}  // namespace arv::test
