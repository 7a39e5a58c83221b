// Login, framing and the statement connection against the listener on the private database.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>
#include <new>
#include <regex>

#include "arv/protocol/protocol.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

const std::string F = "\xA9\xAA";  // field terminator
const std::string R = "\xA8\x88";  // row terminator

std::string QueryReplyFor(const std::string& text) { return *BuildOpenSqlReply(text); }

class SessionLoginTest : public SessionServerTest {};

TEST_F(SessionLoginTest, LoginTable) {
  struct Row {
    const char* name;
    const char* code;
    const char* password;
    char kind;
    std::string reply;
    bool closed;  // the server ends the connection after its reply
  };
  const Row rows[] = {
      {"right password", StaffCode, StaffPassword, 'S', "*Login*TRUE*", false},
      {"code typed in lower case", "zhang", StaffPassword, 'U', "*Login*TRUE*", false},
      {"code with blanks around", "  ZHANG ", " zhang ", 'D', "*Login*TRUE*", false},
      {"wrong password", StaffCode, "ZHANG", 'S', "*Login*FALSE*Pass", true},
      {"unknown code", "NOBODY", "nobody", 'S', "*Login*FALSE*User", true},
      {"two rows with the code", DuplicateCode, "dup", 'S', "*Login*FALSE*Pass", true},
      {"kind X", StaffCode, StaffPassword, 'X', "*Login*TRUE*", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTestClient client = Connect();
    EXPECT_EQ(client.Login(row.code, row.password, row.kind), row.reply);
    if (row.closed) {
      std::string rest;
      EXPECT_TRUE(client.WaitClosed(&rest)) << "the server keeps the connection";
      EXPECT_EQ(rest, "");
    } else {
      // The session goes on serving its kind: an unknown message is not answered, the connection stays.
      ASSERT_TRUE(client.SendRequest("*Nothing*"));
      std::string rest;
      EXPECT_FALSE(client.WaitClosed(&rest, 100ms));
      EXPECT_EQ(rest, "");
    }
  }
}

TEST_F(SessionLoginTest, MalformedFirstFramesEndTheConnectionWithoutReply) {
  const TLoginFields fields = MakeLoginFields(StaffCode, StaffPassword);
  const std::string goodBody = "05ZHANG" + std::to_string(fields.passwordField.size()) + fields.passwordField + "|S";
  struct Row {
    const char* name;
    std::string bytes;
    bool halfClose;  // the client stops sending
  };
  const Row rows[] = {
      {"length 0000", "0000", false},
      {"header with a letter", "12a4" + std::string(1204, 'x'), false},
      {"frame shorter than its header", "0050*Login*05", true},
      {"header cut short", "00", true},
      {"not a login", *EncodeFrame("*Logon*" + goodBody), false},
      {"user length not two digits", *EncodeFrame("*Login*5ZHANG10abcdefghij|S"), false},
      {"user length beyond the message", *EncodeFrame("*Login*50ZHANG"), false},
      {"password length missing", *EncodeFrame("*Login*05ZHANG"), false},
      {"password length not digits", *EncodeFrame("*Login*05ZHANGx1a|S"), false},
      {"request instead of login", *EncodeRequestFrame(fields.userField, "*OpenSQL*99*SELECT 1"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTestClient client = Connect();
    ASSERT_TRUE(client.SendRaw(row.bytes));
    if (row.halfClose) ::shutdown(client.Fd(), SHUT_WR);
    std::string rest;
    EXPECT_TRUE(client.WaitClosed(&rest)) << "connection left open";
    EXPECT_EQ(rest, "") << "no reply to a bad first frame";
  }
}

TEST_F(SessionLoginTest, BadFrameAfterLoginEndsTheSession) {
  for (const std::string bad : {"0000", "12a4", "-001"}) {
    SCOPED_TRACE(bad);
    TTestClient client = LoggedIn('S');
    ASSERT_TRUE(client.SendRaw(bad));
    std::string rest;
    EXPECT_TRUE(client.WaitClosed(&rest));
    EXPECT_EQ(rest, "");
  }
}

class SessionSqlTest : public SessionServerTest {};

TEST_F(SessionSqlTest, ResultSetForms) {
  struct Row {
    const char* sql;
    std::string text;
  };
  const Row rows[] = {
      {"SELECT 'a', NULL, 'b'", "a" + F + F + "b" + F + R},
      {"SELECT DATE('2005-03-07')", "2005-03-07" + F + R},
      {"SELECT CAST('09:05:03' AS TIME)", "09:05:03" + F + R},
      {"SELECT CAST('2005-03-07 09:05:03.250' AS DATETIME(3))", "2005-03-07 09:05:03" + F + R},
      {"SELECT CAST('2005-03-07 09:05:03' AS DATETIME)", "2005-03-07 09:05:03" + F + R},
      // A text that merely looks like a date-time keeps its fraction.
      {"SELECT '2005-03-07 09:05:03.5'", "2005-03-07 09:05:03.5" + F + R},
      {"SELECT 12.50, -7, -0.25, 0", "12.50" + F + "-7" + F + "-0.25" + F + "0" + F + R},
      {"SELECT STUFFID, NULL FROM ASTUFF WHERE STUFFID IN ('LI','ZHANG') ORDER BY STUFFID",
       "LI" + F + F + R + "ZHANG" + F + F + R},
      {"SELECT STUFFID FROM ASTUFF WHERE 1 = 0", ""},
      {"SELECT NOSUCHCOLUMN FROM ASTUFF", ""},
      {"SELECT 'x' FROM NOSUCHTABLE", ""},
      {"SELECT '\xD5\xC5\xC8\xFD'", "\xD5\xC5\xC8\xFD" + F + R},
  };
  TTestClient client = LoggedIn('S');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(row.sql)));
    const auto reply = client.ReadQueryReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, QueryReplyFor(row.text));
  }
  // An empty result is twelve zeros.
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1 FROM ASTUFF WHERE 1 = 0")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
}

TEST_F(SessionSqlTest, NowGivesOneFieldOfNineteenBytes) {
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(" SELECT NOW() ")));
  const auto reply = client.ReadQueryReply();
  ASSERT_TRUE(reply);
  const auto rows = ParseOpenSqlReply(*reply);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  ASSERT_EQ(rows->front().size(), 1u);
  EXPECT_TRUE(std::regex_match(rows->front().front(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << rows->front().front();
}

TEST_F(SessionSqlTest, ExecSqlTrueAndFalse) {
  struct Row {
    const char* sql;
    const char* reply;
  };
  const Row rows[] = {
      {"INSERT INTO MINFO (SENDER, INFOTITLE) VALUES ('ZHANG', 'exec-test')", "*ExecSQL*TRUE"},
      {"UPDATE MINFO SET ISIMPORTANT = 'N' WHERE INFOTITLE = 'exec-test'", "*ExecSQL*TRUE"},
      {"UPDATE MINFO SET ISIMPORTANT = 'Y' WHERE INFOTITLE = 'no such title'", "*ExecSQL*TRUE"},
      {"INSERT INTO MINFO (NOSUCHCOLUMN) VALUES (1)", "*ExecSQL*FALSE"},
      {"UPDATE NOSUCHTABLE SET A = 1", "*ExecSQL*FALSE"},
      {"SELECT 1", "*ExecSQL*FALSE"},
  };
  TTestClient client = LoggedIn('S');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest(row.sql)));
    EXPECT_EQ(client.ReadReply(), row.reply);
  }
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT COUNT(*) FROM MINFO WHERE INFOTITLE = 'exec-test'")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("1" + F + R));
}

TEST_F(SessionSqlTest, GuardRefusesWithTheOrdinaryFailureAndLogs) {
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("DELETE FROM ASTUFF")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("UPDATE ASTUFF SET PASSWORD = ''")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1; DROP TABLE ASTUFF")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT LOAD_FILE('/etc/passwd')")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");

  const auto log = LogEntries();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("DELETE FROM ASTUFF"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(StaffCode), std::string::npos) << "the entry names the user: " << log[0];
  // Nothing ran: the staff rows and their passwords are unchanged.
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT COUNT(*) FROM ASTUFF WHERE PASSWORD <> ''")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("4" + F + R));
}

TEST_F(SessionSqlTest, VersionQueryGivesVersionAndClientProgramSize) {
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|-1");
  WriteFile(paths_.ClientExePath, "");
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|0");
  WriteFile(paths_.ClientExePath, Pattern(1234));
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|1234");
}

TEST_F(SessionSqlTest, ForeignCommandGetsNoReplyAndAPause) {
  TListenerOptions options = TestOptions();
  options.timings.unhandledPause = 300ms;
  StartListener(options);
  TTestClient client = LoggedIn('S');
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.SendRequest("*UpFile*Save*"));
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("UPDATE MINFO SET SENDER = SENDER WHERE 1 = 0")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*TRUE") << "the commit got a reply on a statement connection";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "no pause after an unhandled command";
}

TEST_F(SessionSqlTest, RunOfUnhandledCommandsEndsTheSessionButSilenceDoesNot) {
  TListenerOptions options = TestOptions();
  options.timings.idleLimit = 150ms;
  options.timings.unhandledPause = 60ms;
  StartListener(options);
  TTestClient silent = LoggedIn('S');
  TTestClient noisy = LoggedIn('S');
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    if (!noisy.SendRequest("*Unknown*")) break;
    std::string rest;
    closed = noisy.WaitClosed(&rest, 60ms);
  }
  EXPECT_TRUE(closed) << "unhandled commands past the idle limit keep the session";
  // Well past the limit, the silent connection is still served.
  ASSERT_TRUE(silent.SendRequest(BuildExecSqlRequest("UPDATE MINFO SET SENDER = SENDER WHERE 1 = 0")));
  EXPECT_EQ(silent.ReadReply(), "*ExecSQL*TRUE");
}

// The process's peak resident memory, reset to what it holds now (the listener runs in this process).
class TPeakMemory {
 public:
  static bool Reset() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }
  static std::size_t PeakBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }
  static std::size_t CurrentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }
};

// A statement of 99 NULL columns over rows of a cross join of ten-row tables.
std::string NullColumnsQuery(int tenPowers) {
  std::string sql = "SELECT NULL";
  for (int c = 1; c < 99; ++c) sql += ", NULL";
  sql += " FROM ";
  const std::string ten = "(SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 "
                          "UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9 UNION ALL "
                          "SELECT 10)";
  for (int t = 0; t < tenPowers; ++t) sql += (t ? ", " : "") + ten + " t" + std::to_string(t);
  return sql;
}

TEST_F(SessionSqlTest, NullFieldsCountWhatTheyCostAgainstTheResultCap) {
  constexpr std::size_t cap = 4 * 1024 * 1024;
  TDbConfig config = SuiteDbConfig();
  config.resultSizeCap = cap;
  config.poolSize = 1;
  TDbPool pool(config);
  TDbSessionDatabase database(pool);
  StartListener(TestOptions(), database);
  TTestClient client = LoggedIn('S');
  // A row of 99 NULL fields is 99 field terminators and a row terminator on the wire.
  constexpr std::size_t rowText = 99 * 2 + 2;
  struct Row {
    const char* name;
    int tenPowers;
    std::size_t textSize;  // 0: over the cap, the ordinary failure
  };
  const Row rows[] = {
      {"10,000 rows within the cap", 4, 10000 * rowText},
      {"100,000 rows beyond it", 5, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(TPeakMemory::Reset());
    const std::size_t before = TPeakMemory::CurrentBytes();
    ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(NullColumnsQuery(row.tenPowers))));
    const auto reply = client.ReadQueryReply();
    ASSERT_TRUE(reply) << "no whole reply";
    EXPECT_EQ(reply->size(), ResultHeaderSize + row.textSize);
    const std::size_t grown = TPeakMemory::PeakBytes() - before;
    // The text within the cap, the reply read back here and the pieces it travelled in.
    EXPECT_LT(grown, 4 * cap) << "peak " << grown / 1024 << " KiB over " << before / 1024 << " KiB";
  }
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("1" + F + R)) << "the session ended";
}

// Every client statement of this database fails to allocate; the login works.
class TOutOfMemoryDatabase final : public TSessionDatabase {
 public:
  std::optional<std::vector<std::optional<std::string>>> LookupPasswords(const std::string&) override {
    return std::vector<std::optional<std::string>>{MakeLoginFields(StaffCode, StaffPassword).passwordField};
  }
  QueryOutcome QueryToText(std::string_view sql) override {
    if (sql != "SELECT 1") throw std::bad_alloc();
    QueryOutcome outcome;
    outcome.outcome = TSqlOutcome::ok;
    outcome.result.AddField("1");
    outcome.result.EndRow();
    return outcome;
  }
  TExecOutcome ExecSqlText(std::string_view) override { throw std::bad_alloc(); }
};

TEST_F(SessionSqlTest, AllocationFailureIsTheSessionsFailureReply) {
  TOutOfMemoryDatabase database;
  StartListener(TestOptions(), database);
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT huge")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("UPDATE huge")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("1" + F + R)) << "the session ended";
}

}  // namespace
}  // namespace arv::test
