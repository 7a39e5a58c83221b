// Login, framing and the statement connection against the listener on the private database.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <new>
#include <regex>
#include <thread>

#include "arv/protocol/protocol.h"
#include "arv/statements/login_statements.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_word_statements.h"
#include "arv/testsupport/hostile_statements.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// Drives login, framing and SQL requests through real connections and compares the replies with
// the bytes a client expects. SessionLoginTest and SessionStatementsTest run on the suite's shared
// database object; SessionSqlTest restarts the listener on one whose catalogue holds the tests'
// own statements. A failed query and an empty one look alike on the wire, so tests of refusals
// also read the log and the tables. A test that hands a local database to StartListener must stop
// the listener before that object goes out of scope.
const std::string F = "\xA9\xAA";  // field terminator
const std::string R = "\xA8\x88";  // row terminator

// The expected reply for a result text, made with the protocol's own builder. The optional is
// dereferenced unchecked, so the text must be one the builder can frame.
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
  // Case and surrounding blanks of the code do not matter, nor do blanks around the password, but
  // the password's case does. Kind X has the right password and so gets TRUE, yet no session
  // serves that kind and the connection ends.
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
      // False means still open after 100 ms, which is longer than the 20 ms pause the test options
      // set for an unhandled message.
      EXPECT_FALSE(client.WaitClosed(&rest, 100ms));
      EXPECT_EQ(rest, "");
    }
  }
}

TEST_F(SessionLoginTest, MalformedFirstFramesEndTheConnectionWithoutReply) {
  const TLoginFields fields = MakeLoginFields(StaffCode, StaffPassword);
  // A well-formed login body: two digits of length and the code, then the length of the password
  // field and the field, then the kind. With it the "*Logon*" row differs from a proper login in
  // its command word alone.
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
    // An incomplete frame is no error while more bytes may come. Shutting the sending side tells
    // the server that none will, while this end can still read what it answers.
    if (row.halfClose) ::shutdown(client.Fd(), SHUT_WR);
    std::string rest;
    EXPECT_TRUE(client.WaitClosed(&rest)) << "connection left open";
    EXPECT_EQ(rest, "") << "no reply to a bad first frame";
  }
}

TEST_F(SessionLoginTest, BadFrameAfterLoginEndsTheSession) {
  // The "-001" row makes sure the header is checked digit by digit: read as a signed number it
  // would pass as -1.
  for (const std::string bad : {"0000", "12a4", "-001"}) {
    SCOPED_TRACE(bad);
    TTestClient client = LoggedIn('S');
    ASSERT_TRUE(client.SendRaw(bad));
    std::string rest;
    EXPECT_TRUE(client.WaitClosed(&rest));
    EXPECT_EQ(rest, "");
  }
}

// A client socket whose own address is the given loopback address: another peer for the server.
TTestClient ConnectFrom(const char* address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << address;
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
  return TTestClient::Adopt(fd);
}

TEST_F(SessionLoginTest, HundredWrongPasswordsTakeSecondsAndTheRightOneStillWorks) {
  TListenerOptions options = TestOptions();
  options.loginThrottle.firstDelay = 20ms;
  options.loginThrottle.maxDelay = 40ms;
  StartListener(options);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    TTestClient client = Connect();
    ASSERT_EQ(client.Login(StaffCode, "wrong" + std::to_string(i), 'S'), "*Login*FALSE*Pass") << i;
  }
  // The first try does not wait, the second waits 20 ms and the other 98 wait 40 ms each, which
  // makes 3940 ms. The bound of 3 s leaves room below that.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s) << "each failure delays the next try";
  TTestClient right = Connect();
  // The right password still has to sit out the last delay of 40 ms, but it is not locked out.
  EXPECT_EQ(right.Login(StaffCode, StaffPassword, 'S'), "*Login*TRUE*");
}

TEST_F(SessionLoginTest, AWaitingLoginHoldsNeitherOtherSessionsNorTheStop) {
  TListenerOptions options = TestOptions();
  options.loginThrottle.firstDelay = 30s;
  options.loginThrottle.maxDelay = 30s;
  // Longer than the delay, so the second login is made to wait; a delay above maxWait would be
  // refused at once.
  options.loginThrottle.maxWait = 60s;
  StartListener(options);
  TTestClient busy = LoggedIn('S');
  TTestClient wrong = Connect();
  ASSERT_EQ(wrong.Login(StaffCode, "wrong", 'S'), "*Login*FALSE*Pass") << "the first failure is not delayed";
  TTestClient waiting = Connect();
  std::string waitingReply = "(none yet)";
  // Login blocks until a reply or the end of the connection, so it runs on its own thread. That
  // thread writes waitingReply, which is therefore read only after the join.
  std::thread waiter([&] { waitingReply = waiting.Login(StaffCode, StaffPassword, 'S'); });
  EXPECT_TRUE(Eventually([&] { return listener_->SessionCount() == 2; })) << "the waiting login's session runs";

  const auto served = std::chrono::steady_clock::now();
  ASSERT_TRUE(busy.SendRequest(BuildOpenSqlRequest(ServerTimeStatement())));
  EXPECT_TRUE(busy.ReadQueryReply()) << "a logged-in session is served meanwhile";
  TTestClient li = ConnectFrom("127.0.0.2", listener_->BoundPort());
  EXPECT_EQ(li.Login("LI", "Secret", 'S'), "*Login*TRUE*");
  EXPECT_LT(std::chrono::steady_clock::now() - served, 2s);

  const auto stop = std::chrono::steady_clock::now();
  StopListener();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 3s) << "the stop waited for the login's delay";
  // Joined after the stop, because it is the closing of the connection that lets Login return.
  waiter.join();
  EXPECT_EQ(waitingReply, "") << "the login that waited got no answer";
}

// Statements that show how results and counts come back, on a catalogue of their own: the client's
// statements are tested further down.
struct TQueryRow {
  const char* sql;
  // The result as text, before its header is added. It is empty both for a result without rows and
  // for a statement that fails, since the client sees the same reply.
  std::string text;
};

// The same list feeds the catalogue and the test loop, so a row added here is allowed and tested
// at once. Date-time columns lose their fraction, NULL becomes an empty field, and bytes above
// 0x7F come back unchanged. The list is built on the first call, when F and R are already
// initialised.
const std::vector<TQueryRow>& QueryRows() {
  static const std::vector<TQueryRow> rows = {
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
      {"SELECT 1 FROM ASTUFF WHERE 1 = 0", ""},
      {"SELECT COUNT(*) FROM MINFO WHERE INFOTITLE = 'exec-test'", "1" + F + R},
  };
  return rows;
}

struct TExecRow {
  const char* sql;
  const char* reply;
};

// TRUE means that the statement ran, not that it changed a row: the update of a missing title
// succeeds too. The order matters, since the first update works on the row inserted before it.
const std::vector<TExecRow>& ExecRows() {
  static const std::vector<TExecRow> rows = {
      {"INSERT INTO MINFO (SENDER, INFOTITLE) VALUES ('ZHANG', 'exec-test')", "*ExecSQL*TRUE"},
      {"UPDATE MINFO SET ISIMPORTANT = 'N' WHERE INFOTITLE = 'exec-test'", "*ExecSQL*TRUE"},
      {"UPDATE MINFO SET ISIMPORTANT = 'Y' WHERE INFOTITLE = 'no such title'", "*ExecSQL*TRUE"},
      {"INSERT INTO MINFO (NOSUCHCOLUMN) VALUES (1)", "*ExecSQL*FALSE"},
      {"UPDATE NOSUCHTABLE SET A = 1", "*ExecSQL*FALSE"},
      // A query is no statement: its shape is in the catalogue as a query only.
      {"SELECT 1 FROM ASTUFF WHERE 1 = 0", "*ExecSQL*FALSE"},
  };
  return rows;
}

// Runs the sessions on a catalogue made from the two lists above instead of the client programs'
// statements. The catalogue and its database are shared by the suite. They are made after the base
// suite has its pool and destroyed before it goes.
class SessionSqlTest : public SessionServerTest {
 public:
  static void SetUpTestSuite() {
    SessionServerTest::SetUpTestSuite();
    std::vector<TStatementShape> shapes;
    // The statement text serves both as the shape's name and as its pattern.
    for (const TQueryRow& row : QueryRows()) shapes.emplace_back(row.sql, TStatementKind::query, row.sql);
    for (const TExecRow& row : ExecRows()) {
      // The SELECT among the exec rows stays out, because adding it as an exec shape would permit
      // the very request that has to fail.
      if (std::string_view(row.sql).starts_with("SELECT")) continue;
      shapes.emplace_back(row.sql, TStatementKind::exec, row.sql);
    }
    catalogue_ = std::make_unique<TStatementCatalogue>(std::move(shapes));
    // Works on both the pool and the catalogue, so it is made after them and destroyed first.
    resultsDatabase_ = std::make_unique<TDbSessionDatabase>(*pool_, *catalogue_);
  }
  static void TearDownTestSuite() {
    resultsDatabase_.reset();
    catalogue_.reset();
    SessionServerTest::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    SessionServerTest::SetUp();
    // The base SetUp has just started a listener on the standard catalogue; this call stops it and
    // starts another on the tests' own.
    StartListener(TestOptions(), resultsDatabase_.get());
  }

  static std::unique_ptr<TStatementCatalogue> catalogue_;
  static std::unique_ptr<TDbSessionDatabase> resultsDatabase_;
};

std::unique_ptr<TStatementCatalogue> SessionSqlTest::catalogue_;
std::unique_ptr<TDbSessionDatabase> SessionSqlTest::resultsDatabase_;

TEST_F(SessionSqlTest, ResultSetForms) {
  TTestClient client = LoggedIn('S');
  for (const TQueryRow& row : QueryRows()) {
    // This count is 1 only after the inserts of the other test, so checking it here would tie the
    // result to the order of the tests.
    if (std::string_view(row.sql).starts_with("SELECT COUNT(*) FROM MINFO")) continue;  // ExecSqlTrueAndFalse's
    SCOPED_TRACE(row.sql);
    ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(row.sql)));
    const auto reply = client.ReadQueryReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, QueryReplyFor(row.text));
  }
  // An empty result is twelve zeros.
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1 FROM ASTUFF WHERE 1 = 0")));
  // Spelled out literally, so that the empty reply is not checked against the builder alone.
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
}

TEST_F(SessionSqlTest, ExecSqlTrueAndFalse) {
  TTestClient client = LoggedIn('S');
  for (const TExecRow& row : ExecRows()) {
    SCOPED_TRACE(row.sql);
    ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest(row.sql)));
    EXPECT_EQ(client.ReadReply(), row.reply);
  }
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT COUNT(*) FROM MINFO WHERE INFOTITLE = 'exec-test'")));
  // Exactly one row: the good insert added it, and neither the refused insert nor the updates
  // added another.
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("1" + F + R));
}

// The client programs' statements.
class SessionStatementsTest : public SessionServerTest {};

TEST_F(SessionStatementsTest, NowGivesOneFieldOfNineteenBytes) {
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(ServerTimeStatement())));
  const auto reply = client.ReadQueryReply();
  ASSERT_TRUE(reply);
  const auto rows = ParseOpenSqlReply(*reply);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  ASSERT_EQ(rows->front().size(), 1u);
  // Ten characters of date, a blank and eight of time make nineteen; a fraction of a second would
  // break the match.
  EXPECT_TRUE(std::regex_match(rows->front().front(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << rows->front().front();
}

TEST_F(SessionStatementsTest, GuardRefusesWithTheOrdinaryFailureAndLogs) {
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("DELETE FROM ASTUFF")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("UPDATE ASTUFF SET PASSWORD = ''")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  // A second statement behind a semicolon is refused together with the harmless one before it: the
  // reply is the empty result, not the value 1.
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1; DROP TABLE ASTUFF")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT LOAD_FILE('/etc/passwd')")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");

  const auto log = LogEntries();
  // The client sees no more than an ordinary failure, so the log is the place where a refusal can
  // be told from one. Each of the four requests leaves one entry.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("DELETE FROM ASTUFF"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(StaffCode), std::string::npos) << "the entry names the user: " << log[0];
  EXPECT_NE(log[0].find("127.0.0.1"), std::string::npos) << "and the peer: " << log[0];
  // Nothing ran: the staff rows and their passwords are unchanged.
  EXPECT_EQ(DatabaseField("SELECT COUNT(*) FROM ASTUFF WHERE PASSWORD <> ''"), "4");
}

TEST_F(SessionStatementsTest, HostileStatementsGetTheOrdinaryFailureAndOneLogEntryEach) {
  // Joins the codes and stored passwords into one text, so that a changed, added or missing staff
  // row shows in a single comparison.
  const std::string staffBefore = DatabaseField("SELECT GROUP_CONCAT(STUFFID, PASSWORD ORDER BY STUFFID) FROM ASTUFF");
  const char* const tables[] = {"MINFO", "MKNOWN", "AONLINE", "TEMPFILE", "FILEFILE"};
  std::vector<std::string> rowsBefore;
  // Row counts are taken before and compared after, so the test does not depend on what earlier
  // tests of the suite left in the tables.
  for (const char* table : tables) rowsBefore.push_back(DatabaseField(std::string("SELECT COUNT(*) FROM ") + table));
  TTestClient client = LoggedIn('S');
  const auto start = std::chrono::steady_clock::now();
  const auto hostile = HostileStatements();
  for (const THostileStatement& s : hostile) {
    SCOPED_TRACE(s.name + ": " + s.sql);
    if (s.sql.empty()) continue;  // no request can carry it
    ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(s.sql)));
    EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
    // The same text goes out as a query and as an exec, since a statement refused on one path
    // might still be let through on the other.
    ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest(s.sql)));
    EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  }
  // None of them ran: no sleep, no lock, no rows, the staff and their passwords as they were.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  const auto log = LogEntries();
  // Two requests per statement, without the empty one that the loop skips: 30 statements would
  // give 58 entries.
  EXPECT_EQ(log.size(), 2 * (hostile.size() - 1)) << "one entry per refused request";
  for (const std::string& entry : log) {
    EXPECT_TRUE(entry.starts_with(std::string("SQL refused (") + StaffCode + " from 127.0.0.1): ")) << entry;
    EXPECT_LE(entry.size(), 400u) << "the statement is cut short";
  }
  for (std::size_t i = 0; i < std::size(tables); ++i)
    EXPECT_EQ(DatabaseField(std::string("SELECT COUNT(*) FROM ") + tables[i]), rowsBefore[i]) << tables[i];
  EXPECT_EQ(DatabaseField("SELECT GROUP_CONCAT(STUFFID, PASSWORD ORDER BY STUFFID) FROM ASTUFF"), staffBefore);
  // IS_USED_LOCK gives NULL while nobody holds the lock, and that arrives here as an empty text.
  EXPECT_EQ(DatabaseField("SELECT IS_USED_LOCK('all')"), "") << "no lock was taken";
}

TEST_F(SessionStatementsTest, ForgedSenderAndForeignTakersCodeAreRefused) {
  // A notice from LI addressed to ZHANG and DUP that nobody has read yet. The logged-in ZHANG may
  // mark it as read for himself but not for DUP.
  Server().Execute(SuiteDatabase(),
                   "INSERT INTO MKNOWN (KNOWNID, SENDER, TARGETS, KNOWNTEXT, TAKERS) VALUES (501, 'LI', ';ZHANG;;DUP;', 'x', '')");
  // Counted after row 501 is inserted, so the counts at the end must be equal.
  const std::string noticesBefore = DatabaseField("SELECT COUNT(*) FROM MINFO");
  const std::string rowsBefore = DatabaseField("SELECT COUNT(*) FROM MKNOWN");
  TTestClient client = LoggedIn('S');
  const auto exec = [&](const std::string& sql) {
    EXPECT_TRUE(client.SendRequest(BuildExecSqlRequest(sql)));
    return client.ReadReply();
  };
  // Another's name as the sender of a notice, of its delivery row and of a receipt.
  EXPECT_EQ(exec(BuildNoticeInsert({"D1", "LI", ";ZHANG;", 'N', "forged", "x"})), "*ExecSQL*FALSE");
  EXPECT_EQ(exec(BuildNoticeMessageInsert("LI", ";ZHANG;", "forged", "x", 'N')), "*ExecSQL*FALSE");
  EXPECT_EQ(exec(ReceiptStatement("LI", "DUP", "forged")), "*ExecSQL*FALSE");
  // Another's code on TAKERS: the row would read as read by DUP.
  EXPECT_EQ(exec(*MarkReadStatement("501", "DUP")), "*ExecSQL*FALSE");
  EXPECT_EQ(DatabaseField("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = 501"), "");
  EXPECT_EQ(DatabaseField("SELECT COUNT(*) FROM MINFO"), noticesBefore);
  EXPECT_EQ(DatabaseField("SELECT COUNT(*) FROM MKNOWN"), rowsBefore);
  ASSERT_EQ(LogEntries().size(), 4u);
  // The fourth refusal is the attempt to mark the notice as read by DUP; its entry has to name the
  // code that was claimed.
  EXPECT_NE(LogEntries()[3].find("naming DUP as its sender"), std::string::npos) << LogEntries()[3];
  // The same statements in the user's own name run.
  EXPECT_EQ(exec(*MarkReadStatement("501", StaffCode)), "*ExecSQL*TRUE");
  EXPECT_EQ(DatabaseField("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = 501"), ";ZHANG;");
  EXPECT_EQ(exec(BuildNoticeInsert({"D1", StaffCode, ";LI;", 'N', "own", "x"})), "*ExecSQL*TRUE");
  EXPECT_EQ(DatabaseField("SELECT SENDER FROM MINFO WHERE INFOTITLE = 'own'"), StaffCode);
}

TEST_F(SessionStatementsTest, VersionQueryGivesVersionAndClientProgramSize) {
  TTestClient client = LoggedIn('S');
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  // The size is -1 while the client program does not exist, which differs from the 0 of an empty
  // file. The listener is not restarted between the three queries, so the size must be read from
  // the disk for each of them.
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|-1");
  WriteFileBytes(paths_.ClientExePath, "");
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|0");
  WriteFileBytes(paths_.ClientExePath, Pattern(1234));
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|1234");
}

TEST_F(SessionStatementsTest, ForeignCommandGetsNoReplyAndAPause) {
  TListenerOptions options = TestOptions();
  // Much longer than the 20 ms of the test options, so the pause can be told from ordinary delays.
  options.timings.unhandledPause = 300ms;
  StartListener(options);
  TTestClient client = LoggedIn('S');
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.SendRequest("*UpFile*Save*"));
  // Sent right behind the foreign command, without waiting. The first reply that comes belongs to
  // this request, which proves that the command before it got none, and its lateness shows the
  // pause.
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(StaffCode, ""))));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*TRUE") << "the commit got a reply on a statement connection";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "no pause after an unhandled command";
}

TEST_F(SessionStatementsTest, RunOfUnhandledCommandsEndsTheSessionButSilenceDoesNot) {
  TListenerOptions options = TestOptions();
  // A pause of 60 ms per unhandled command passes the limit of 150 ms with the third one, at 180
  // ms.
  options.timings.idleLimit = 150ms;
  options.timings.unhandledPause = 60ms;
  StartListener(options);
  TTestClient silent = LoggedIn('S');
  TTestClient noisy = LoggedIn('S');
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    if (!noisy.SendRequest("*Unknown*")) break;
    std::string rest;
    // Doubles as the wait between two commands. At 60 ms a round, the 20 rounds give the server
    // more than a second to close.
    closed = noisy.WaitClosed(&rest, 60ms);
  }
  EXPECT_TRUE(closed) << "unhandled commands past the idle limit keep the session";
  // Well past the limit, the silent connection is still served.
  ASSERT_TRUE(silent.SendRequest(BuildExecSqlRequest(PresenceUpdateStatement(StaffCode, ""))));
  EXPECT_EQ(silent.ReadReply(), "*ExecSQL*TRUE");
}

// The process's peak resident memory, reset to what it holds now (the listener runs in this process).
class TPeakMemory {
 public:
  // Writing 5 to clear_refs sets the recorded peak back to the current size on Linux. Gives false
  // when the file cannot be opened for writing.
  static bool Reset() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }
  static std::size_t PeakBytes() {
    // VmHWM is the peak resident size, given in kB and hence multiplied by 1024. The result is 0
    // when no such line is found.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }
  static std::size_t CurrentBytes() {
    // VmRSS is the resident size at this moment, also in kB; it is the base that the growth is
    // measured from.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
  }
};

// A statement of 99 NULL columns over rows of a cross join of ten-row tables.
std::string NullColumnsQuery(int tenPowers) {
  std::string sql = "SELECT NULL";
  // Adds 98 columns to the one already there, which makes 99.
  for (int c = 1; c < 99; ++c) sql += ", NULL";
  sql += " FROM ";
  const std::string ten = "(SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 "
                          "UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9 UNION ALL "
                          "SELECT 10)";
  // Each further table multiplies the rows by ten: 4 gives t0 to t3 and 10,000 rows, 5 gives
  // 100,000. The aliases are numbered because each derived table needs a name of its own.
  for (int t = 0; t < tenPowers; ++t) sql += (t ? ", " : "") + ten + " t" + std::to_string(t);
  return sql;
}

TEST_F(SessionSqlTest, NullFieldsCountWhatTheyCostAgainstTheResultCap) {
  constexpr std::size_t cap = 4 * 1024 * 1024;
  TDbConfig config = SuiteDbConfig();
  config.resultSizeCap = cap;
  // With a single connection, the closing SELECT 1 must run on the one that has just carried the
  // oversized result, so it also shows that the connection is still usable.
  config.poolSize = 1;
  TDbPool pool(config);
  // No client statement returns such a result: the test's own catalogue lets these run.
  const TStatementCatalogue catalogue(std::vector<TStatementShape>{
      {"10,000 rows of NULLs", TStatementKind::query, NullColumnsQuery(4)},
      {"100,000 rows of NULLs", TStatementKind::query, NullColumnsQuery(5)},
      {"one", TStatementKind::query, "SELECT 1"},
  });
  TDbSessionDatabase database(pool, catalogue);
  StartListener(TestOptions(), &database);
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
    // Reset for each row, or the peak of the first query would be charged to the second.
    ASSERT_TRUE(TPeakMemory::Reset());
    const std::size_t before = TPeakMemory::CurrentBytes();
    ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest(NullColumnsQuery(row.tenPowers))));
    const auto reply = client.ReadQueryReply();
    ASSERT_TRUE(reply) << "no whole reply";
    // Over the cap the reply is the bare header, the same as for any failed query.
    EXPECT_EQ(reply->size(), ResultHeaderSize + row.textSize);
    const std::size_t grown = TPeakMemory::PeakBytes() - before;
    // The text within the cap, the reply read back here and the pieces it travelled in.
    EXPECT_LT(grown, 4 * cap) << "peak " << grown / 1024 << " KiB over " << before / 1024 << " KiB";
  }
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("1" + F + R)) << "the session ended";
  StopListener();  // before the database it runs on goes
}

// Every client statement of this database fails to allocate; the login works.
class TOutOfMemoryDatabase final : public TSessionDatabase {
 public:
  // Gives the stored password of the test's staff member whatever code is asked for, as a single
  // row, so that LoggedIn succeeds without a query to MariaDB.
  std::optional<std::vector<std::optional<std::string>>> LookupPasswords(const std::string&) override {
    return std::vector<std::optional<std::string>>{MakeLoginFields(StaffCode, StaffPassword).passwordField};
  }
  QueryOutcome QueryToText(std::string_view sql, const TSqlSender&) override {
    // One statement works, so a test can show that the session goes on after the failures.
    if (sql != "SELECT 1") throw std::bad_alloc();
    QueryOutcome outcome;
    outcome.outcome = TSqlOutcome::ok;
    outcome.result.AddField("1");
    outcome.result.EndRow();
    return outcome;
  }
  TExecOutcome ExecSqlText(std::string_view, const TSqlSender&) override { throw std::bad_alloc(); }
};

TEST_F(SessionSqlTest, AllocationFailureIsTheSessionsFailureReply) {
  TOutOfMemoryDatabase database;
  StartListener(TestOptions(), &database);
  TTestClient client = LoggedIn('S');
  // The exception is raised on the session's side, inside the server. It must be caught for each
  // request, because one that leaves a thread's function ends the whole process, tests included.
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT huge")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), "*OpenSQL*000000000000*");
  ASSERT_TRUE(client.SendRequest(BuildExecSqlRequest("UPDATE huge")));
  EXPECT_EQ(client.ReadReply(), "*ExecSQL*FALSE");
  ASSERT_TRUE(client.SendRequest(BuildOpenSqlRequest("SELECT 1")));
  EXPECT_EQ(client.ReadQueryReply().value_or(""), QueryReplyFor("1" + F + R)) << "the session ended";
  // The database is a local of this test and is gone before TearDown runs, so the sessions that
  // use it have to end here.
  StopListener();
}

}  // namespace
}  // namespace arv::test
