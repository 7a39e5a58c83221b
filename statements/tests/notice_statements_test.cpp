// The statements of the poll, the presence row, marking read and the receipts, as they go out.
#include "arv/statements/notice_statements.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

TEST(NoticeStatementsTest, PollTestsMembershipOfTheUsersCodeOnly) {
  const std::string sql = PollStatement("A_B");
  // An underscore is a wildcard in LIKE, so without the escape A_B would also match AXB. The
  // escaping backslash is doubled again by the string literal, and the four in this source are two
  // in the statement.
  EXPECT_NE(sql.find("MKNOWN.TARGETS LIKE '%;A\\\\_B;%'"), std::string::npos) << sql;
  EXPECT_NE(sql.find("NOT (MKNOWN.TAKERS LIKE '%;A\\\\_B;%')"), std::string::npos) << sql;
  EXPECT_TRUE(sql.ends_with("ORDER BY MKNOWN.SENDDATE")) << sql;
}

TEST(NoticeStatementsTest, MarkReadQuotesTheCodeAndTakesOnlyAnIntegerId) {
  // Text that is no integer gives no statement at all, so a caller has to test the result before
  // using it.
  EXPECT_EQ(MarkReadStatement("x", "B"), std::nullopt);
  EXPECT_EQ(MarkReadStatement("1 OR 1=1", "B"), std::nullopt);
  // The NOT test keeps a code from being appended twice when the same notice is marked again.
  EXPECT_EQ(*MarkReadStatement(" 5 ", "O'B"),
            "UPDATE MKNOWN SET TAKERS = CONCAT(TAKERS, ';O''B;') WHERE KNOWNID = 5 AND NOT (TAKERS LIKE '%;O''B;%')");
}

TEST(NoticeStatementsTest, PresenceAndReceiptTexts) {
  EXPECT_EQ(PresenceSelectStatement("LI"), "SELECT STUFFID FROM AONLINE WHERE STUFFID = 'LI'");
  EXPECT_EQ(PresenceInsertStatement("LI", "D'1"),
            "INSERT INTO AONLINE (STUFFID, DEPARTCODE, SYSDATE, SYSTIME, IPADDR) VALUES ('LI', 'D''1', "
            "LEFT(NOW(),10), RIGHT(NOW(),8), '0.0.0.0')");
  EXPECT_EQ(PresenceUpdateStatement("LI", "D1"),
            "UPDATE AONLINE SET DEPARTCODE = 'D1', SYSDATE = LEFT(NOW(),10), SYSTIME = RIGHT(NOW(),8), "
            "IPADDR = '0.0.0.0' WHERE STUFFID = 'LI'");
  // The receiver's code is framed as ";ZHANG;" because the poll looks for the framed form, and
  // TAKERS starts empty so that the receipt counts as unread.
  EXPECT_EQ(ReceiptStatement("LI", "ZHANG", "it's \\"),
            "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS) VALUES ('LI', NOW(), "
            "RIGHT(NOW(),8), ';ZHANG;', 'it''s \\\\', '')");
}

}  // namespace
}  // namespace arv
