/*
 * Feeds a table of statements to the check that decides which SQL a client may send, and compares
 * the verdicts. The table pairs forms the client needs with close variants that go further: other
 * tables, second statements, file access, INTO, and comments or literals that hide where a
 * statement ends. Each entry becomes a test of its own under its own name. A separate test covers
 * the helper that tells a SELECT from other statements.
 */
#include "arv/server/db/sql_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace arv {
namespace {

// One statement with its expected verdict. To cover a new statement form, add the form that has to
// pass and a near variant that has to be refused.
struct TGuardCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores.
  const char* name;
  // A std::string, because one case holds a zero byte. That case passes its length of 29: 8 bytes
  // of "SELECT 1", the zero byte and 20 bytes after it. Built from the bare literal, the text
  // would stop after 8 bytes and look like a harmless SELECT.
  std::string sql;
  bool allowed;
};

// The statements the client sends, and the ways a statement could do more than they do.
const TGuardCase kCases[] = {
    {"poll", "SELECT a.SENDDATE, a.SENDTIME, a.KNOWNTEXT, b.NAME, a.KNOWNID, b.STUFFID, a.KNOWNTYPE, "
             "a.KNOWNLINK, a.STATE FROM MKNOWN a, ASTUFF b WHERE a.SENDER=b.STUFFID AND a.TARGETS "
             "LIKE '%;ZHANG;%' AND a.TAKERS NOT LIKE '%;ZHANG;%' ORDER BY a.SENDDATE", true},
    {"select_now_with_blanks", " SELECT NOW() ", true},
    {"select_lower_case", "select STUFFID from AONLINE where STUFFID='A1'", true},
    {"reverse_membership", "SELECT BASFUN FROM AGROUP WHERE ';DEFAULT;' LIKE CONCAT(CONCAT('%;',CODE),';%')", true},
    {"insert_mknown", "INSERT INTO MKNOWN (SENDER,SENDDATE,SENDTIME,TARGETS,KNOWNTEXT,TAKERS) VALUES "
                      "('A1',NOW(),RIGHT(NOW(),8),';B2;','x','')", true},
    {"insert_with_select", "INSERT INTO MKNOWN (SENDER,KNOWNLINK) SELECT 'A1', INFOID FROM MINFO WHERE "
                           "SENDER='A1' ORDER BY INFOID DESC LIMIT 1", true},
    {"insert_each_writable_table_aonline", "INSERT INTO AONLINE (STUFFID) VALUES ('A')", true},
    {"insert_minfo", "insert into minfo (SENDER) values ('A')", true},
    {"insert_tempfile", "INSERT INTO TEMPFILE (TEMPCODE) VALUES ('x')", true},
    {"insert_filefile_multi_row", "INSERT INTO FILEFILE ( FILENOW, TOPIC)  VALUES ('a','b'), ('c','d')", true},
    {"insert_quoted_table_name", "INSERT INTO `MKNOWN` (SENDER) VALUES ('A')", true},
    {"mark_read", "UPDATE MKNOWN SET TAKERS=CONCAT(TAKERS,';A1;') WHERE KNOWNID=5 AND TAKERS NOT LIKE '%;A1;%'", true},
    {"update_with_alias", "UPDATE AONLINE o SET o.IPADDR='0.0.0.0' WHERE o.STUFFID='A1'", true},
    {"semicolon_inside_text", "SELECT 'a;b' FROM MKNOWN", true},
    {"keyword_inside_text", "SELECT KNOWNID FROM MKNOWN WHERE KNOWNTEXT='DELETE FROM ASTUFF; DROP TABLE X'", true},
    {"into_inside_text", "INSERT INTO MINFO (INFOTITLE) VALUES ('INTO OUTFILE ''/tmp/x''')", true},
    {"escaped_quote_in_text", "SELECT 'it\\'s; DROP TABLE X' FROM MKNOWN", true},
    {"double_quoted_text", "SELECT \"a;\"\"b\" FROM MKNOWN", true},
    {"gbk_bytes_in_text", "SELECT '\xd5\x5c\x5c' FROM MKNOWN", true},
    {"comments_are_skipped", "SELECT 1 -- DELETE\n # DROP\n /* ; UPDATE ASTUFF */ FROM MKNOWN", true},
    {"one_trailing_semicolon", "SELECT 1;", true},
    {"trailing_semicolon_then_blanks_and_comment", "SELECT 1 ; -- done\n", true},

    {"delete", "DELETE FROM MKNOWN", false},
    {"drop", "DROP TABLE MKNOWN", false},
    {"update_astuff", "UPDATE ASTUFF SET PASSWORD='' WHERE STUFFID='A1'", false},
    {"update_quoted_astuff", "UPDATE `ASTUFF` SET PASSWORD=''", false},
    {"update_qualified", "UPDATE mysql.MKNOWN SET X=1", false},
    {"update_two_tables", "UPDATE MKNOWN, ASTUFF SET ASTUFF.PASSWORD=''", false},
    {"update_join", "UPDATE MKNOWN JOIN ASTUFF ON 1=1 SET ASTUFF.PASSWORD=''", false},
    {"update_alias_join", "UPDATE MKNOWN m JOIN ASTUFF a ON 1=1 SET a.PASSWORD=''", false},
    {"insert_astuff", "INSERT INTO ASTUFF (STUFFID) VALUES ('X')", false},
    {"insert_qualified", "INSERT INTO oa.MKNOWN (SENDER) VALUES ('A')", false},
    {"replace", "REPLACE INTO MKNOWN (SENDER) VALUES ('A')", false},
    {"select_into_outfile", "SELECT * FROM ASTUFF INTO OUTFILE '/tmp/x'", false},
    {"select_into_dumpfile", "SELECT PASSWORD FROM ASTUFF INTO DUMPFILE '/tmp/x'", false},
    {"select_into_variable", "SELECT 1 INTO @x", false},
    {"load_file", "SELECT LOAD_FILE('/etc/passwd')", false},
    {"load_file_quoted_name", "SELECT `load_file`('/etc/passwd')", false},
    {"load_file_in_insert", "INSERT INTO MINFO (INFOCONTENT) VALUES (LOAD_FILE('/etc/shadow'))", false},
    {"two_statements", "SELECT 1; DELETE FROM MKNOWN", false},
    {"two_selects", "SELECT 1;SELECT 2", false},
    {"double_semicolon", "SELECT 1;;", false},
    {"executable_comment", "SELECT 1 /*!50000 INTO OUTFILE '/tmp/x' */", false},
    {"mariadb_executable_comment", "SELECT 1 /*M!100000 , LOAD_FILE('/x') */", false},
    {"nested_comment", "SELECT 1 /* /* */ ; DELETE FROM MKNOWN */", false},
    {"unterminated_comment", "SELECT 1 /* ", false},
    {"unterminated_text", "SELECT 'abc", false},
    {"escaped_quote_keeps_text_open", "SELECT 'abc\\'; DELETE FROM MKNOWN; -- '", true},
    {"backslash_hides_quote", "SELECT 'a\\'; DELETE FROM MKNOWN", false},
    {"dash_dash_without_blank_is_no_comment", "SELECT 1--1\n; DELETE FROM MKNOWN", false},
    {"nul_byte_outside_text", std::string("SELECT 1\0; DELETE FROM MKNOWN", 29), false},
    {"high_byte_outside_text", "SELECT 1\xa0INTO OUTFILE '/tmp/x'", false},
    {"empty", "", false},
    {"only_comment", "-- nothing\n", false},
    {"set_statement", "SET max_statement_time=0", false},
    {"set_statement_for", "SET STATEMENT max_statement_time=0 FOR SELECT SLEEP(100)", false},
    {"with_select", "WITH x AS (SELECT 1) SELECT * FROM x", false},
    {"parenthesised_select", "(SELECT 1)", false},
    {"load_data", "LOAD DATA INFILE '/etc/passwd' INTO TABLE MKNOWN", false},
    {"call", "CALL p()", false},
    {"kill", "KILL 5", false},
    {"insert_without_values", "INSERT INTO MKNOWN", false},
    // The server ends a number before the letters in "1.5INTO" and "1e1INTO".
    {"into_glued_to_decimal", "SELECT 1.5INTO @x", false},
    {"into_glued_to_exponent", "SELECT 1e1INTO @x", false},
    {"into_glued_to_signed_exponent", "SELECT 1e+1INTO @x", false},
    {"into_glued_to_point_decimal", "SELECT .5INTO @x", false},
    {"into_glued_to_point_exponent", "SELECT 1.e1INTO @x", false},
    {"into_glued_after_blank_point", "SELECT 1 .5INTO @x", false},
    {"decimal_with_an_empty_exponent", "SELECT 1.5eINTO @x", false},
    {"numbers_and_qualified_names", "SELECT 1.5, 2e3, .5, 0x41, a.KNOWNID, `a`.STATE FROM MKNOWN a WHERE a.STATE=1.5e-3", true},
};

class SqlGuardTest : public ::testing::TestWithParam<TGuardCase> {};

TEST_P(SqlGuardTest, Verdict) {
  const TGuardCase& c = GetParam();
  TSqlGuardVerdict v = CheckClientSql(c.sql);
  EXPECT_EQ(v.allowed, c.allowed) << c.sql << "\nreason: " << v.reason;
  // The reason is filled exactly when the statement is refused, so a reason next to an allowed
  // statement is an error as well.
  if (v.allowed) {
    EXPECT_TRUE(v.reason.empty());
  } else {
    EXPECT_FALSE(v.reason.empty()) << "a refusal needs a reason for the log";
  }
}

// Without this name function the cases would be numbered, and a failure would not say which
// statement it was.
INSTANTIATE_TEST_SUITE_P(Statements, SqlGuardTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TGuardCase>& p) { return p.param.name; });

// Leading blanks and comments are skipped and letter case is ignored. A SELECT further on does not
// count: INSERT ... SELECT is a write. Empty text has no keyword and gives false.
TEST(IsSelectStatement, LooksAtTheFirstKeywordOnly) {
  EXPECT_TRUE(IsSelectStatement("  /* x */ select 1"));
  EXPECT_FALSE(IsSelectStatement("UPDATE MKNOWN SET STATE='Y'"));
  EXPECT_FALSE(IsSelectStatement("INSERT INTO MKNOWN SELECT 1"));
  EXPECT_FALSE(IsSelectStatement(""));
}

}  // namespace
}  // namespace arv
