// The statements of the net disk and the rules library, as they go out.
#include "arv/statements/net_disk_statements.h"

#include <gtest/gtest.h>

#include "arv/protocol/protocol.h"
#include "arv/statements/statement_catalogue.h"

namespace arv {
namespace {

// The expected text is compared whole and split only around the level, so a moved bracket or
// clause makes the test fail. The quote in D'1 has to come out doubled inside the LIKE text, as
// D''1.
TEST(NetDiskStatementsTest, FolderStatementWithAndWithoutANumericLevel) {
  const std::string head =
      "SELECT DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, CONCAT(';', UPLOADSTUFF) AS "
      "LOGDSTUFF FROM FILEDIR WHERE MAINID='1' AND ((STUFFLIM<>-1 AND STUFFLIM<=";
  const std::string tail =
      " AND STUFFID<>'A1') OR STUFFID='A1' OR DEPARTLIST=';' OR STUFFLIST=';' OR DEPARTLIST LIKE '%;D''1;%' OR "
      "STUFFLIST LIKE '%;A1;%')";
  // The level stands in the statement as a bare number, so it is parsed first: " 5 " loses its
  // blanks and is written as 5.
  EXPECT_EQ(NetDiskFoldersStatement("1", " 5 ", "A1", "D'1"), head + "5" + tail);
  EXPECT_EQ(NetDiskFoldersStatement("1", "-1", "A1", "D'1"), head + "-1" + tail);
  // A level that is no number still gives a statement, and one whose level clause finds nothing.
  EXPECT_EQ(NetDiskFoldersStatement("1", "5 OR 1=1", "A1", "D'1"), head + "-9223372036854775808" + tail);
  // An empty level takes the same fallback as "5 OR 1=1", the smallest 64-bit integer, so that a
  // number still follows "STUFFLIM<=".
  EXPECT_EQ(NetDiskFoldersStatement("1", "", "A1", "D'1"), head + "-9223372036854775808" + tail);
  // Without a department there is no department test: '%;;%' would match every paired list.
  const std::string without = NetDiskFoldersStatement("2", "5", "A1", "");
  EXPECT_EQ(without.find("DEPARTLIST LIKE"), std::string::npos) << without;
  // An empty code framed by ";" on both sides would show up as ";;". The comparisons with a lone
  // ';' do not trip this search.
  EXPECT_EQ(without.find(";;"), std::string::npos) << without;
  EXPECT_NE(without.find("MAINID='2'"), std::string::npos) << without;
  // The closing bracket belongs to the searched text: the test of the user's own code must still
  // end the bracketed group once the department test before it is gone.
  EXPECT_NE(without.find("STUFFLIST LIKE '%;A1;%')"), std::string::npos) << without;
  // Both forms are the catalogue's, for their sender only.
  for (const std::string& sql : {NetDiskFoldersStatement("1", "5", "A1", "D1"), without}) {
    EXPECT_TRUE(ClientStatementCatalogue().Check(TStatementKind::query, sql, "A1").allowed) << sql;
    EXPECT_FALSE(ClientStatementCatalogue().Check(TStatementKind::query, sql, "B2").allowed) << sql;
  }
}

TEST(NetDiskStatementsTest, TopicIsTheTrimmedTitleOrTheDefaultCutAtACharacter) {
  const std::string han = "\xb1\xea";  // one two-byte character
  std::string twenty;
  // Twenty characters of two bytes make 40 bytes, exactly the limit of a topic.
  for (int i = 0; i < 20; ++i) twenty += han;
  struct TCase {
    const char* name;
    std::string title, defaultTitle, topic;
  } cases[] = {
      {"typed title, trimmed", "  Plan \t", "a.txt", "Plan"},
      {"blank title takes the default", " \r\n ", "a.txt", "a.txt"},
      {"40 bytes fit whole", "", twenty, twenty},
      {"41 single bytes lose one", "", std::string(41, 'x'), std::string(40, 'x')},
      {"a character across the limit is left out", "", "x" + twenty, "x" + twenty.substr(0, 38)},
      {"a long typed title is cut as well", "y" + twenty, "a.txt", "y" + twenty.substr(0, 38)},
  };
  // The limit counts bytes but never splits a character. In "x" + twenty the last character takes
  // bytes 40 and 41, so it is dropped whole and 39 bytes remain: the "x" and 38 bytes of han.
  for (const TCase& c : cases) EXPECT_EQ(NetDiskTopic(c.title, c.defaultTitle), c.topic) << c.name;
}

TEST(NetDiskStatementsTest, UploadFitsOneRequestUpToItsLimit) {
  // The three adjacent literals are one string, the stored name of 20 bytes. The description at
  // the end is empty, so the size measured below counts none of it.
  const TNetDiskDocument small{"20050307090501" "1234" "A1", "text/plain", "a", "txt", "N", "a.txt", ""};
  std::vector<TNetDiskDocument> documents(3, small);
  EXPECT_TRUE(NetDiskUploadFits(2, 3, 8, "A1", documents));
  // Grow the description until the request is one byte over the limit.
  const std::size_t base = BuildExecSqlRequest(NetDiskUploadInsert(2, 3, 8, "A1", documents)).size();
  // A 'd' needs no escaping and adds one byte, so this fills the request up to MaxRequestMessage
  // exactly, which still has to fit. The quote added afterwards takes it two bytes past the limit.
  documents.back().Text = std::string(MaxRequestMessage - base, 'd');
  EXPECT_TRUE(NetDiskUploadFits(2, 3, 8, "A1", documents));
  documents.back().Text += "'";  // doubled by the quoting: two bytes more
  EXPECT_FALSE(NetDiskUploadFits(2, 3, 8, "A1", documents));
}

TEST(NetDiskStatementsTest, UploadOfSeveralDocumentsIsOneInsert) {
  const std::vector<TNetDiskDocument> documents = {
      {"S1", "text/plain", "it's", "txt", "N", "it's.txt", ""},
      {"S2", "image/jpeg", "b", "jpg", "Y", "T", "line\r\n\\"},
  };
  // Each document becomes one bracketed row, and the category numbers and the user's code are
  // repeated in every row. Line breaks go out as they are, while a quote or a backslash is
  // doubled. The dates come from the database clock, not from the caller.
  EXPECT_EQ(NetDiskUploadInsert(1, 2, 4, "A1", documents),
            "INSERT INTO FILEFILE ( FILENOW, FILETYPE, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MKDATE, "
            "MKTIME, MODIFYFLAG, TOPIC, THISTEXT)  VALUES ('S1', 'text/plain', 'it''s', 'txt', 1, 2, 4, 'A1', "
            "LEFT(NOW(),10), RIGHT(NOW(),8), 'N', 'it''s.txt', ''), ('S2', 'image/jpeg', 'b', 'jpg', 1, 2, 4, 'A1', "
            "LEFT(NOW(),10), RIGHT(NOW(),8), 'Y', 'T', 'line\r\n\\\\')");
  // The lists compare MAINID with a quoted text, unlike the insert above, which writes it as a
  // bare number.
  EXPECT_EQ(NetDiskCategoriesStatement("2"), "SELECT SUBID, MAINID, SUBNAME FROM FILESUB WHERE MAINID='2' ORDER BY TABORDER");
  EXPECT_EQ(NetDiskDocumentsStatement("2"),
            "SELECT FILEID, FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MODIFYFLAG, TOPIC, THISTEXT, "
            "MKDATE, MKTIME FROM FILEFILE WHERE MAINID='2' ORDER BY FILEID DESC");
}

}  // namespace
}  // namespace arv
