/*
 * Checks that the OA schema fits the programs that use it. The first test compares tables,
 * columns, engine and collation with the list in kTables, in both directions. The second runs the
 * programs' inserts one after the other on one connection, looks for warnings after each, and then
 * reads the defaults, the link between a notice and its delivery row, and the read mark. The order
 * of these inserts matters, because one delivery row is built from the notice inserted before it.
 * The last test checks that a department code can exist once.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "arv/server/db/db_connection.h"
#include "arv/testsupport/oa_database_fixture.h"

namespace arv {
namespace {

class OaSchemaTest : public test::OaDatabaseTest {
 protected:
  // Returns a connection that is not open yet; the first Run() opens it. A failed login therefore
  // shows up as the error of the first statement.
  TDbConnection Open() {
    TDbConfig config;
    config.port = Server().Port();
    config.user = Server().User();
    config.password = Server().Password();
    config.database = SuiteDatabase();
    return TDbConnection(config);
  }
};

// Every column the programs name, per table.
const std::map<std::string, std::vector<std::string>> kTables = {
    {"ADEPART", {"CODE", "NAME", "PARENTCODE", "ROOTCODE"}},
    {"ASTUFF", {"STUFFID", "DEPARTCODE", "NAME", "SEX", "PASSWORD", "LIMCODE", "BASFUN", "GROUPLIST",
                "ISLEAVE", "ISMANAGER", "STRONGSUIT", "RESUME", "SYSFUN", "LEAVEMEMO", "IDIOGRAPH",
                "FORBIDFLAG", "ACCESSFLAG"}},
    {"AGROUP", {"CODE", "BASFUN"}},
    {"MCOMLIST", {"COMID", "COMNAME", "DEPARTLIST", "STUFFLIST", "STUFFID"}},
    {"AONLINE", {"STUFFID", "DEPARTCODE", "SYSDATE", "SYSTIME", "IPADDR"}},
    {"MINFO", {"INFOID", "SENDDEPART", "SENDER", "SENDDATE", "SENDTIME", "ACCSTUFFS", "ISIMPORTANT",
               "INFOTITLE", "INFOCONTENT"}},
    {"MKNOWN", {"KNOWNID", "SENDER", "SENDDATE", "SENDTIME", "TARGETS", "KNOWNTEXT", "READERS", "TAKERS",
                "STATE", "KNOWNTYPE", "KNOWNACT", "KNOWNLINK"}},
    {"MKNOWNUNREAD", {"STUFFID", "KNOWNID"}},
    {"TEMPFILE", {"FILEID", "FILENOW", "FILETYPE", "FILENAME", "STUFFID", "ACCEPTID", "MKDATE", "MKTIME",
                  "TOPIC", "THISTEXT", "DELSEND", "DELACCEPT", "TEMPCODE"}},
    {"FILESUB", {"SUBID", "MAINID", "SUBNAME", "TABORDER"}},
    {"FILEDIR", {"DIRID", "ROOTID", "PARENTID", "TOPIC", "SUBID", "DIRNAME", "STUFFID", "UPLOADFLAG",
                 "UPLOADSTUFF", "STUFFLIM", "DEPARTLIST", "STUFFLIST", "MAINID"}},
    {"FILEFILE", {"FILEID", "FILENOW", "FILETYPE", "FILENAME", "EXTNAME", "MAINID", "SUBID", "DIRID",
                  "STUFFID", "MKDATE", "MKTIME", "MODIFYFLAG", "TOPIC", "THISTEXT"}},
    {"ASYSLOG", {"LOGDATE", "LOGTIME", "HOSTNAME", "IPADDR", "STUFFID", "OPTYPE", "THISOP"}},
};

TEST_F(OaSchemaTest, EveryTableHasItsColumnsAsMyIsamLatin1Binary) {
  TDbConnection db = Open();
  TDbResult tables = db.Run("SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM information_schema.TABLES "
                           "WHERE TABLE_SCHEMA=DATABASE()");
  ASSERT_TRUE(tables.ok) << tables.error;
  // The equal number together with the lookup of each name below means that the database has
  // exactly the tables of the list.
  EXPECT_EQ(tables.rows.size(), kTables.size());
  for (const TDbRow& row : tables.rows) {
    SCOPED_TRACE(*row[0]);
    EXPECT_TRUE(kTables.count(*row[0])) << "unexpected table";
    EXPECT_EQ(row[1], "MyISAM");
    // A binary collation compares bytes, so letter case counts and GBK bytes stored as latin1 are
    // not folded into each other.
    EXPECT_EQ(row[2], "latin1_bin");
  }
  for (const auto& [table, columns] : kTables) {
    SCOPED_TRACE(table);
    TDbResult r = db.Run("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
                        "AND TABLE_NAME='" + table + "'");
    ASSERT_TRUE(r.ok) << r.error;
    // Sets ignore the order of the columns but show a missing column as well as an extra one. A
    // column added to the schema has to be added to kTables too.
    std::set<std::string> have;
    for (const TDbRow& row : r.rows) have.insert(*row[0]);
    EXPECT_EQ(have, std::set<std::string>(columns.begin(), columns.end()));
  }
}

// The inserts the programs issue, with the columns they name; the rest must take defaults.
TEST_F(OaSchemaTest, InsertsOfTheProgramsSucceedWithDefaults) {
  TDbConnection db = Open();
  // The first MKNOWN row takes its link from MINFO with INSERT ... SELECT, so the MINFO row has to
  // come earlier. With no notice there the SELECT would be empty, and the statement would succeed
  // with 0 rows.
  const char* inserts[] = {
      "INSERT INTO ADEPART (CODE, NAME, ROOTCODE, PARENTCODE) VALUES ('D0000001', 'Sales', 'D0000001', '')",
      "INSERT INTO ASTUFF (STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, ISMANAGER, LIMCODE, STRONGSUIT, RESUME, "
      "BASFUN, SYSFUN, GROUPLIST, ISLEAVE, LEAVEMEMO, IDIOGRAPH, FORBIDFLAG, ACCESSFLAG) VALUES ('A1', "
      "'D0000001', 'Ann', '\xc5\xae', 'pw', 'N', '-1', '', '', '', '', ';DEFAULT;', 'N', '', '', 'N', 'N')",
      "INSERT INTO AONLINE (STUFFID, DEPARTCODE, SYSDATE, SYSTIME, IPADDR) VALUES ('A1', 'D0000001', "
      "LEFT(NOW(),10), RIGHT(NOW(),8), '0.0.0.0')",
      "INSERT INTO MINFO (SENDDEPART, SENDER, SENDDATE, SENDTIME, ACCSTUFFS, ISIMPORTANT, INFOTITLE, "
      "INFOCONTENT) VALUES ('D0000001', 'A1', LEFT(NOW(),10), RIGHT(NOW(),8), ';B2;', 'N', 't', 'c')",
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, READERS, TAKERS, STATE, KNOWNTYPE, "
      "KNOWNLINK) SELECT 'A1', LEFT(NOW(),10), RIGHT(NOW(),8), ';B2;', 'x', '', '', 'Y', 'INFO', INFOID "
      "FROM MINFO WHERE SENDER='A1' ORDER BY INFOID DESC LIMIT 1",
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS) VALUES ('B2', NOW(), "
      "RIGHT(NOW(),8), ';A1;', 'receipt', '')",
      "INSERT INTO TEMPFILE (FILENOW, FILETYPE, FILENAME, STUFFID, ACCEPTID, MKDATE, MKTIME, TOPIC, THISTEXT, "
      "DELSEND, DELACCEPT, TEMPCODE) VALUES ('200503070905031234A1', 'text/plain', 'a.txt', 'A1', ';B2;', "
      "LEFT(NOW(),10), RIGHT(NOW(),8), 't', 'd', 'N', ';', '200503070905031234A1')",
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTYPE, KNOWNACT, KNOWNLINK, KNOWNTEXT, "
      "READERS, TAKERS, STATE) VALUES ('A1', LEFT(NOW(),10), RIGHT(NOW(),8), ';B2;', 'FILE', 1, '1', 'f', '', "
      "'', 'N')",
      "INSERT INTO FILEFILE ( FILENOW, FILETYPE, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MKDATE, "
      "MKTIME, MODIFYFLAG, TOPIC, THISTEXT)  VALUES ('n1', 'text/plain', 'a', 'txt', 1, 2, 3, 'A1', "
      "LEFT(NOW(),10), RIGHT(NOW(),8), 'N', 'a.txt', ''), ('n2', 'image/jpeg', 'b', 'jpg', 1, 2, 3, 'A1', "
      "LEFT(NOW(),10), RIGHT(NOW(),8), 'Y', 'b', 'line\r\nline')",
      "INSERT INTO ASYSLOG (LOGDATE, LOGTIME, HOSTNAME, IPADDR, STUFFID, OPTYPE, THISOP) VALUES (LEFT(NOW(),10), "
      "RIGHT(NOW(),8), '', '127.0.0.1', '\xb3\xf5\xca\xbc\xca\xfd\xbe\xdd\xc2\xbc\xc8\xeb', '0', 'op')",
  };
  for (const char* sql : inserts) {
    SCOPED_TRACE(sql);
    TDbResult r = db.Run(sql);
    EXPECT_TRUE(r.ok) << r.error;
    // At least 1 and not exactly 1, because the FILEFILE insert writes two rows.
    EXPECT_GE(r.affectedRows, 1u);
    // SHOW WARNINGS reports on the latest statement of the same connection, so nothing may run in
    // between. The session is not strict: a value too long for its column is cut, and a warning is
    // the sole trace of it.
    TDbResult warnings = db.Run("SHOW WARNINGS");
    ASSERT_TRUE(warnings.ok);
    // The message is put together only when the check fails, so rows[0] exists there. Field 2 is
    // the text of the warning.
    EXPECT_TRUE(warnings.rows.empty()) << "a value was cut or converted: " << warnings.rows[0][2].value_or("");
  }

  // The receipt insert names six columns. TAKERS was given as ''; READERS, STATE, KNOWNTYPE,
  // KNOWNACT and KNOWNLINK come from the defaults of the schema.
  TDbResult receipt = db.Run("SELECT SENDDATE, TAKERS, READERS, STATE, KNOWNTYPE, KNOWNACT, KNOWNLINK FROM "
                            "MKNOWN WHERE KNOWNTEXT='receipt'");
  ASSERT_TRUE(receipt.ok) << receipt.error;
  ASSERT_EQ(receipt.rows.size(), 1u);
  const TDbRow& row = receipt.rows[0];
  // Other inserts store LEFT(NOW(),10), a date of 10 characters. The receipt stores all of NOW(),
  // so the column has to take 19.
  EXPECT_EQ(row[0]->size(), 19u) << "SENDDATE must hold the whole NOW(): " << *row[0];
  EXPECT_EQ(row[1], "");
  EXPECT_EQ(row[2], "");
  EXPECT_EQ(row[3], "N");
  EXPECT_EQ(row[4], "");
  EXPECT_EQ(row[5], "0");
  EXPECT_EQ(row[6], "");

  TDbResult ids = db.Run("SELECT KNOWNLINK FROM MKNOWN WHERE KNOWNTYPE='INFO'");
  ASSERT_TRUE(ids.ok);
  ASSERT_EQ(ids.rows.size(), 1u);
  // Holds while the test adds the first and only notice to an empty MINFO.
  EXPECT_EQ(ids.rows[0][0], "1") << "the notice row links to the first INFOID";

  // TAKERS goes from '' to ';A1;'. The NOT LIKE condition keeps a second marking from adding the
  // code again.
  TDbResult mark = db.Run("UPDATE MKNOWN SET TAKERS=CONCAT(TAKERS,';A1;') WHERE KNOWNTEXT='receipt' AND "
                         "TAKERS NOT LIKE '%;A1;%'");
  ASSERT_TRUE(mark.ok) << mark.error;
  EXPECT_EQ(mark.affectedRows, 1u);
  // Among the rows above only the receipt is addressed to ';A1;', so once it is marked nothing is
  // left. The semicolons on both sides keep A1 from matching a longer code such as A12.
  TDbResult poll = db.Run("SELECT KNOWNID FROM MKNOWN WHERE TARGETS LIKE '%;A1;%' AND TAKERS NOT LIKE '%;A1;%'");
  ASSERT_TRUE(poll.ok);
  EXPECT_TRUE(poll.rows.empty()) << "a marked row must leave the poll";
}

TEST_F(OaSchemaTest, DuplicateDepartmentCodeIsRefused) {
  TDbConnection db = Open();
  ASSERT_TRUE(db.Run("INSERT INTO ADEPART (CODE, NAME, ROOTCODE, PARENTCODE) VALUES ('DUP', 'a', 'DUP', '')").ok);
  // The second row differs from the first in NAME alone, so the refusal comes from the repeated
  // code.
  EXPECT_FALSE(db.Run("INSERT INTO ADEPART (CODE, NAME, ROOTCODE, PARENTCODE) VALUES ('DUP', 'b', 'DUP', '')").ok);
}

}  // namespace
}  // namespace arv
