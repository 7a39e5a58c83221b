// The statements of the net disk and the rules library, as they go out.
#include "arv/statements/net_disk_statements.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(NetDiskStatementsTest, FolderStatementWithAndWithoutANumericLevel) {
  const std::string head =
      "SELECT DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, CONCAT(';', UPLOADSTUFF) AS "
      "LOGDSTUFF FROM FILEDIR WHERE MAINID='1' AND ((STUFFLIM<>-1 AND STUFFLIM<=";
  const std::string tail =
      " AND STUFFID<>'A1') OR STUFFID='A1' OR DEPARTLIST=';' OR STUFFLIST=';' OR DEPARTLIST LIKE '%;D''1;%' OR "
      "STUFFLIST LIKE '%;A1;%')";
  EXPECT_EQ(NetDiskFoldersStatement("1", " 5 ", "A1", "D'1"), head + "5" + tail);
  EXPECT_EQ(NetDiskFoldersStatement("1", "-1", "A1", "D'1"), head + "-1" + tail);
  // A level that is no number still gives a statement, and one whose level clause finds nothing.
  EXPECT_EQ(NetDiskFoldersStatement("1", "5 OR 1=1", "A1", "D'1"), head + "-9223372036854775808" + tail);
}

TEST(NetDiskStatementsTest, UploadOfSeveralDocumentsIsOneInsert) {
  const std::vector<TNetDiskDocument> documents = {
      {"S1", "text/plain", "it's", "txt", "N", "it's.txt", ""},
      {"S2", "image/jpeg", "b", "jpg", "Y", "T", "line\r\n\\"},
  };
  EXPECT_EQ(NetDiskUploadInsert(1, 2, 4, "A1", documents),
            "INSERT INTO FILEFILE ( FILENOW, FILETYPE, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MKDATE, "
            "MKTIME, MODIFYFLAG, TOPIC, THISTEXT)  VALUES ('S1', 'text/plain', 'it''s', 'txt', 1, 2, 4, 'A1', "
            "LEFT(NOW(),10), RIGHT(NOW(),8), 'N', 'it''s.txt', ''), ('S2', 'image/jpeg', 'b', 'jpg', 1, 2, 4, 'A1', "
            "LEFT(NOW(),10), RIGHT(NOW(),8), 'Y', 'T', 'line\r\n\\\\')");
  EXPECT_EQ(NetDiskCategoriesStatement("2"), "SELECT SUBID, MAINID, SUBNAME FROM FILESUB WHERE MAINID='2' ORDER BY TABORDER");
  EXPECT_EQ(NetDiskDocumentsStatement("2"),
            "SELECT FILEID, FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MODIFYFLAG, TOPIC, THISTEXT, "
            "MKDATE, MKTIME FROM FILEFILE WHERE MAINID='2' ORDER BY FILEID DESC");
}

}  // namespace
}  // namespace arv
