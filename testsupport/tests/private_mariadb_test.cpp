/*
 * Checks how a SQL script is cut into statements and how a private MariaDB server lives from start
 * to end. The splitter tests compare strings alone; the server test runs two real servers in an
 * inner scope, so that what their destructors leave can be examined after it.
 */
#include "arv/testsupport/private_mariadb.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

namespace arv::test {
namespace {

TEST(SplitSqlStatements, SplitsAtSemicolonLineBreakAndDropsCommentOnlyPieces) {
  // The semicolon in quotes is not at a line's end and splits nothing. The piece with only "--
  // note" is dropped, while "-- head" stays with its statement, and the last statement needs no
  // terminator: three pieces.
  auto pieces = SplitSqlStatements("-- head\nCREATE TABLE A (X int);\n\n-- note\n;\nINSERT INTO A VALUES (';');\nSELECT 1");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "-- head\nCREATE TABLE A (X int)");
  EXPECT_EQ(pieces[1], "INSERT INTO A VALUES (';')");
  EXPECT_EQ(pieces[2], "SELECT 1");
}

TEST(SplitSqlStatements, DelimiterLinesChangeTheTerminatorUntilTheNextOne) {
  auto pieces = SplitSqlStatements(
      "CREATE TABLE A (X int);\nDELIMITER //\nCREATE TRIGGER T AFTER INSERT ON A FOR EACH ROW\nBEGIN\n  SET @a = 1;\n"
      "  SET @b = 2;\nEND//\nDELIMITER ;\nINSERT INTO A VALUES (1);\nSELECT '//'");
  // The DELIMITER lines belong to no piece, and the semicolons within the trigger body do not cut
  // it while // is in force.
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], "CREATE TABLE A (X int)");
  EXPECT_EQ(pieces[1], "CREATE TRIGGER T AFTER INSERT ON A FOR EACH ROW\nBEGIN\n  SET @a = 1;\n  SET @b = 2;\nEND");
  EXPECT_EQ(pieces[2], "INSERT INTO A VALUES (1)");
  EXPECT_EQ(pieces[3], "SELECT '//'");
}

TEST(PrivateMariaDb, StartsTwoServersOnDistinctPortsAndCleansUpAfterEach) {
  std::filesystem::path dirA;
  pid_t pidA = -1;
  {
    std::filesystem::path fixture = std::filesystem::temp_directory_path() / "arv_fixture_test.sql";
    {
      std::ofstream out(fixture);
      out << "CREATE TABLE T (X int) ENGINE=MyISAM;\nINSERT INTO T VALUES (7);\n";
    }
    TPrivateMariaDbOptions options;
    options.database = "fixturedb";
    options.fixtureFile = fixture;
    TPrivateMariaDb a(options);
    TPrivateMariaDb b;
    // The constructor has loaded the script by now; the UPDATE below relies on its table.
    std::filesystem::remove(fixture);
    dirA = a.BaseDir();
    pidA = a.Pid();
    EXPECT_NE(a.Port(), b.Port());
    EXPECT_NE(a.Password(), b.Password()) << "passwords are generated, not built in";
    EXPECT_GE(a.Password().size(), 16u);
    EXPECT_TRUE(std::filesystem::exists(a.SocketPath()));
    EXPECT_NO_THROW(a.Execute("fixturedb", "UPDATE T SET X = 8 WHERE X = 7"));
    EXPECT_THROW(a.Execute("fixturedb", "SELECT * FROM MISSING"), std::runtime_error);
    std::string made = a.CreateDatabase("extra", OaSchemaPath());
    EXPECT_NO_THROW(a.Execute(made, "SELECT TAKERS FROM MKNOWN"));
    a.DropDatabase(made);
    EXPECT_THROW(a.Execute(made, "SELECT 1"), std::runtime_error);
  }
  EXPECT_FALSE(std::filesystem::exists(dirA)) << "temporary folder left behind";
  // Signal 0 delivers nothing and only asks whether the process exists. An ended child that nobody
  // waited for would still count as existing.
  EXPECT_NE(::kill(pidA, 0), 0) << "mariadbd still running after the destructor";
}

}  // namespace
}  // namespace arv::test
