// The connection object against the real listener and session threads on the private database.
#include "test_util.h"

#include "arv/common/text_helpers.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/oa_listener_fixture.h"

#include <functional>

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Drives a client TWorkSocket over loopback TCP against the listener that the base fixture starts,
// and checks both ends: the client's return values and the files or rows left on the server. Open
// makes a connection of a one-character kind and usually logs it in; the tests use 'S' for
// statements, 'U' for uploads and 'D' for downloads. Statements come from one catalogue that is
// also handed to the listener. The fixture counts lost links through the socket's error callback,
// so a test can tell a refusal, which leaves the link up, from a broken connection.
constexpr std::string_view Staff = "zhang";  // typed in lower case; the login upper-cases it
constexpr std::string_view StaffPassword = "zhang";
constexpr std::string_view VersionNo = "2.5.1";

// The statements these tests send: what the connection object does with rows, fields and counts,
// not which statements a client may send.
const std::string OverlongInsert = "INSERT INTO AONLINE (STUFFID) VALUES ('OVERLONG')";
// The NULL in the middle shows how a null field arrives between two real ones, and ORDER BY INFOID
// lets the test expect the rows in the order they were inserted.
const std::string TitlesQuery = "SELECT INFOTITLE, NULL, INFOCONTENT FROM MINFO WHERE SENDER='Q1' ORDER BY INFOID";
// Listed in the catalogue although the column does not exist, so the refusal comes from the
// database and not from the check on permitted statements.
const std::string FailingQuery = "SELECT NOSUCHCOLUMN FROM MINFO";
const std::string SenderInsert = "INSERT INTO MKNOWN (SENDER) VALUES ('E1')";
const std::string SenderCount = "SELECT COUNT(*) FROM MKNOWN WHERE SENDER='E1'";

const TStatementCatalogue& ProtocolStatements() {
  using K = TStatementKind;
  // Built on the first call, when a fixture is constructed, so the namespace-scope strings it
  // copies are already initialised. Being static, it also outlives the fixtures and listeners that
  // use it.
  static const TStatementCatalogue catalogue(std::vector<TStatementShape>{
      {"titled notice", K::exec, "INSERT INTO MINFO (SENDER, INFOTITLE, INFOCONTENT) VALUES ('Q1', {text}, {text})"},
      {"overlong", K::exec, OverlongInsert},
      {"titles", K::query, TitlesQuery},
      {"failing", K::query, FailingQuery},
      {"sender", K::exec, SenderInsert},
      {"count", K::query, SenderCount},
  });
  return catalogue;
}

// Depends on "titled notice" staying first in the catalogue; an entry put before it would change
// what the query test renders.
const TStatementShape& TitledInsert() { return *ProtocolStatements().Shapes().front(); }

class WorkSocketServerTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    // The first element is spelled as std::pair to fix the element type, which lets the others be
    // plain braces. DUP is added twice on purpose, for the ambiguous login in LoginOutcomes.
    for (const auto& [code, password] : {std::pair{"ZHANG", "zhang"}, {"DUP", "dup"}, {"DUP", "dup"}})
      AddStaff(SuiteDatabase(), code, "n", password);
  }

 protected:
  WorkSocketServerTest() : OaListenerTest(std::string(VersionNo), ProtocolStatements()) {}
  void SetUp() override {
    OaListenerTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the next line could use a listener that was not started.
    if (HasFatalFailure()) return;
    // Net disk tests store under "docs/" and rely on it existing; an upload into a folder that
    // does not exist is expected to be refused.
    fs::create_directories(listener_->Paths().NetDiskDir / "docs");
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed
  // connection or login is therefore recorded, but the test still receives the socket and goes on.
  std::shared_ptr<TWorkSocket> Open(char kind, bool login = true) {
    auto socket = TWorkSocket::Create("127.0.0.1", listener_->Port(), kind);
    socket->SetRequestPause(0ms);
    // Bounds how long a missing reply can hold up a test. Tests that expect silence shorten it to
    // 300ms.
    socket->SetReceiveTimeout(3s);
    // Installed before Reconnect so that a failure while connecting is counted too. The callback
    // holds the fixture's this pointer, so the socket must not outlive the test.
    socket->SetOnError([this] { ++lostLinks_; });
    EXPECT_TRUE(socket->Reconnect());
    if (login) {
      const auto fields = MakeLoginFields(Staff, StaffPassword);
      EXPECT_EQ(socket->Login(fields.userField, fields.passwordField), 1);
    }
    return socket;
  }

  // The client's side of the transfers, kept apart from the server folders under
  // listener_->Paths().
  TTempFolder local_;
  int lostLinks_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Login

TEST_F(WorkSocketServerTest, LoginOutcomes) {
  struct Row {
    const char* code;
    const char* password;
    int expected;
  };
  const Row rows[] = {
      {"zhang", "zhang", 1},
      {" Zhang ", "zhang ", 1},  // trimmed, upper-cased
      {"zhang", "wrong", -2},
      {"nobody", "zhang", -1},
      {"dup", "dup", -2},  // two staff rows with one code
  };
  // A fresh connection per row keeps one outcome from influencing the next. The results are 1 for
  // success, -1 for an unknown code and -2 for a wrong password or an ambiguous code.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.code) + "/" + row.password);
    auto socket = Open('S', false);
    const auto fields = MakeLoginFields(row.code, row.password);
    EXPECT_EQ(socket->Login(fields.userField, fields.passwordField), row.expected);
  }
  // A rejected login is an ordinary answer, not a lost link.
  EXPECT_EQ(lostLinks_, 0);
}

TEST_F(WorkSocketServerTest, LoginOfUnknownKindIsEndedByTheServer) {
  // The login itself still returns 1 for this kind; the server's ending shows at the next request.
  auto socket = Open('X', true);
  EXPECT_FALSE(socket->ExecSQL("UPDATE AONLINE SET IPADDR='1' WHERE 0"));
  // A refused statement also returns false, so the closed state and the counter are what prove
  // that the link ended.
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(lostLinks_, 1) << "the server closing is a lost link";
}

TEST_F(WorkSocketServerTest, OverlongUserFieldSendsNothing) {
  auto socket = Open('S', false);
  // Zero is distinct from the server's answers 1, -1 and -2: the 100-character field is turned
  // down before anything is sent.
  EXPECT_EQ(socket->Login(std::string(100, 'A'), "x"), 0);
  // The server saw nothing: the first frame it reads is still a login.
  const auto fields = MakeLoginFields(Staff, StaffPassword);
  EXPECT_EQ(socket->Login(fields.userField, fields.passwordField), 1);
  EXPECT_TRUE(socket->ExecSQL(OverlongInsert));
}

// ---------------------------------------------------------------------------------------------
// Queries and statements

TEST_F(WorkSocketServerTest, QueryRowsFieldsAndFailures) {
  auto socket = Open('S');
  const std::string title = Gbk("癌狜");  // holds the terminators' byte pairs across characters
  // Render fills the two {text} places in order, title then content.
  ASSERT_TRUE(socket->ExecSQL(TitledInsert().Render({ShapeText(title), ShapeText("body")})));
  ASSERT_TRUE(socket->ExecSQL(TitledInsert().Render({ShapeText("plain"), ShapeText("")})));
  ASSERT_TRUE(socket->OpenSQL(TitlesQuery));
  ASSERT_EQ(socket->RowCount(), 2);
  TStringList row;
  ASSERT_TRUE(socket->GetRow(0, row));
  EXPECT_EQ(row, (TStringList{title, "", "body"}));
  ASSERT_TRUE(socket->GetRow(1, row));
  // A NULL and an empty string both arrive as "", so the client cannot tell them apart.
  EXPECT_EQ(row, (TStringList{"plain", "", ""}));
  EXPECT_FALSE(socket->GetRow(2, row));
  // An index past the end also empties the caller's list, so the fields of row 1 do not linger in
  // it.
  EXPECT_TRUE(row.empty());
  EXPECT_FALSE(socket->GetRow(-1, row));

  // Requests that cannot be sent fail and keep the rows.
  EXPECT_FALSE(socket->OpenSQL(""));
  // The text is 5009 bytes long: 8 before the run of x, 5000 in it and the closing quote.
  EXPECT_FALSE(socket->OpenSQL("SELECT '" + std::string(5000, 'x') + "'"));
  EXPECT_EQ(socket->RowCount(), 2);
  ASSERT_TRUE(socket->GetRow(0, row));
  EXPECT_EQ(row[0], title);

  // A query the database refuses comes back as an empty result, as one without rows does.
  EXPECT_TRUE(socket->OpenSQL(FailingQuery));
  EXPECT_EQ(socket->RowCount(), 0);
  EXPECT_FALSE(socket->IsClosed());
  EXPECT_EQ(lostLinks_, 0);
}

TEST_F(WorkSocketServerTest, ExecSqlResults) {
  auto socket = Open('S');
  EXPECT_TRUE(socket->ExecSQL(SenderInsert));
  EXPECT_FALSE(socket->ExecSQL("INSERT INTO NOSUCHTABLE VALUES (1)"));
  EXPECT_FALSE(socket->ExecSQL("DELETE FROM MKNOWN"));  // not a statement the client may run
  // A count of 1 shows that the insert ran once and that the refused DELETE left the row alone.
  EXPECT_TRUE(socket->OpenSQL(SenderCount));
  TStringList row;
  ASSERT_TRUE(socket->GetRow(0, row));
  EXPECT_EQ(row, TStringList{"1"});
}

// ---------------------------------------------------------------------------------------------
// Uploads

TEST_F(WorkSocketServerTest, UploadsWithAndWithoutCommit) {
  // The names start with "c" or "n" so the two passes do not collide, since an upload onto an
  // existing file is refused.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "not committed");
    std::vector<std::pair<fs::path, std::string>> stored;
    {
      // Held in an inner scope: leaving it drops the last reference and ends the connection, which
      // is what makes the server keep or discard the files.
      auto socket = Open('U');
      std::int64_t total = 0;
      // Sizes of one byte, exactly 2000, and one byte past 2000 and 4000. TotalBytes accumulates
      // over the connection: 1, 2001, 4002, 8003.
      for (std::size_t size : {1u, 2000u, 2001u, 4001u}) {
        const std::string name = (commit ? "c" : "n") + std::to_string(size);
        const std::string content = PatternBytes(size);
        const auto local = WriteFileBytes(local_.Path() / name, content);
        ASSERT_TRUE(socket->UpFile(local, name)) << size;
        total += static_cast<std::int64_t>(size);
        EXPECT_EQ(socket->TotalBytes(), total);
        stored.emplace_back(listener_->Paths().MailTempDir / name, content);
      }
      const auto local = WriteFileBytes(local_.Path() / "nd", "net disk bytes");
      ASSERT_TRUE(socket->UpNetDisk(local, std::string("docs/") + (commit ? "c" : "n")));
      stored.emplace_back(listener_->Paths().NetDiskDir / "docs" / (commit ? "c" : "n"), "net disk bytes");
      // Uploads are complete on the server before any commit; committing decides whether they
      // survive the connection.
      for (const auto& [path, content] : stored) EXPECT_EQ(ReadFileBytes(path), content) << path;
      if (commit) socket->SaveUpFiles();
    }
    // The connection has ended; the server keeps only what was committed.
    for (const auto& [path, content] : stored) {
      if (commit) {
        // Waits for the session to end before reading. Otherwise the files could be seen before
        // the server's clean-up had run, and the check would prove nothing. The other branch polls
        // for the removal itself.
        EXPECT_TRUE(Eventually([&] { return listener_->Listener().SessionCount() == 0; }));
        EXPECT_EQ(ReadFileBytes(path), content) << path;
      } else {
        EXPECT_TRUE(Eventually([&] { return !fs::exists(path); })) << path;
      }
    }
  }
  EXPECT_EQ(lostLinks_, 0);
}

TEST_F(WorkSocketServerTest, UploadRefusedByTheServer) {
  auto socket = Open('U');
  const auto local = WriteFileBytes(local_.Path() / "f", "abc");
  ASSERT_TRUE(socket->UpFile(local, "taken"));
  EXPECT_FALSE(socket->UpFile(local, "taken")) << "an existing file is never replaced";
  EXPECT_FALSE(socket->UpFile(local, "../outside"));
  EXPECT_FALSE(socket->UpNetDisk(local, "nosuchfolder/x"));
  // The first upload's 3 bytes; the refused ones add nothing.
  EXPECT_EQ(socket->TotalBytes(), 3);
  EXPECT_FALSE(socket->IsClosed());
}

// ---------------------------------------------------------------------------------------------
// Downloads and sizes

TEST_F(WorkSocketServerTest, DownloadsOfEveryKind) {
  const std::string mail = PatternBytes(5000), disk = PatternBytes(2001), updater = PatternBytes(4001),
                    client = PatternBytes(777);
  WriteFileBytes(listener_->Paths().MailTempDir / "sent", mail);
  WriteFileBytes(listener_->Paths().NetDiskDir / "docs" / "plan", disk);
  WriteFileBytes(listener_->Paths().UpdaterPath, updater);
  WriteFileBytes(listener_->Paths().ClientExePath, client);
  auto socket = Open('D');

  EXPECT_EQ(socket->QueryFileSize("sent"), 5000);
  EXPECT_EQ(socket->QueryFileSize("missing"), -1);
  ASSERT_TRUE(socket->DownFile("sent", local_.Path() / "sent"));
  EXPECT_EQ(ReadFileBytes(local_.Path() / "sent"), mail);
  ASSERT_TRUE(socket->DownNetDisk("docs/plan", local_.Path() / "plan"));
  EXPECT_EQ(ReadFileBytes(local_.Path() / "plan"), disk);
  // 5000 for the mail file plus 2001 for the net disk file. The size query and the missing file
  // add nothing.
  EXPECT_EQ(socket->TotalBytes(), 7001);

  std::int64_t size = 0;
  ASSERT_TRUE(socket->DownUpExe(local_.Path() / "UpDate.exe", size));
  EXPECT_EQ(size, 4001);
  EXPECT_EQ(ReadFileBytes(local_.Path() / "UpDate.exe"), updater);

  std::string version;
  // Must come before DownloadKnownSize: it supplies the size to expect and selects the client
  // program, without which the server would send nothing.
  socket->CheckVersion("1.0", size, version);
  EXPECT_EQ(version, VersionNo);
  ASSERT_EQ(size, 777);
  ASSERT_TRUE(socket->DownloadKnownSize(local_.Path() / "Tallyhive.exe", size));
  EXPECT_EQ(ReadFileBytes(local_.Path() / "Tallyhive.exe"), client);
  EXPECT_EQ(socket->TotalBytes(), 7001) << "the updater and the client program do not count";

  EXPECT_FALSE(socket->DownFile("missing", local_.Path() / "missing"));
  EXPECT_FALSE(fs::exists(local_.Path() / "missing")) << "no local file for a file the server lacks";
  EXPECT_FALSE(socket->IsClosed());
  EXPECT_EQ(lostLinks_, 0);
}

TEST_F(WorkSocketServerTest, VersionQueryOnStatementConnection) {
  auto socket = Open('S');
  // Starts at 5 so that the -1 below must have been written by the call.
  std::int64_t size = 5;
  std::string version;
  socket->CheckVersion("1.0", size, version);
  EXPECT_EQ(version, VersionNo);
  EXPECT_EQ(size, -1) << "the client program is missing on the server";
}

TEST_F(WorkSocketServerTest, DownloadAbortedHalfWay) {
  WriteFileBytes(listener_->Paths().MailTempDir / "small", "hello");
  // A large file that costs no disk, so that the abort comes long before the end.
  WriteFileBytes(listener_->Paths().MailTempDir / "big", "");
  // 268435456 bytes, extended from an empty file instead of written.
  fs::resize_file(listener_->Paths().MailTempDir / "big", 256ll * 1024 * 1024);
  auto socket = Open('D');
  ASSERT_TRUE(socket->DownFile("small", local_.Path() / "small"));
  // Set after the small download, so it acts on the big one. It captures the shared pointer by
  // reference; a copy stored inside the socket would keep the socket alive through itself.
  socket->SetPumpHook([&] {
    if (socket->Progress() >= 4000) socket->Abort();
  });
  const auto local = local_.Path() / "big";
  EXPECT_FALSE(socket->DownFile("big", local));
  EXPECT_TRUE(fs::exists(local)) << "the partial file stays";
  EXPECT_GT(fs::file_size(local), 0u);
  EXPECT_LT(fs::file_size(local), 256ull * 1024 * 1024);
  // Just the 5 bytes of "hello": an aborted download does not count, though part of it is on disk.
  EXPECT_EQ(socket->TotalBytes(), 5);
  // Stopping on the client's own request is not reported as a lost link.
  EXPECT_EQ(lostLinks_, 0);
}

// ---------------------------------------------------------------------------------------------
// Lost links

TEST_F(WorkSocketServerTest, SilentServerGivesOneLostLink) {
  auto socket = Open('D');
  socket->SetReceiveTimeout(300ms);
  // Nothing is selected on this connection, so the server sends nothing.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket->DownloadKnownSize(local_.Path() / "none", 10));
  // Shows that the failure came from waiting out the timeout, not from an immediate error.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(lostLinks_, 1);
  EXPECT_FALSE(socket->ExecSQL("x"));
  // A request on a link already reported as lost fails without calling the handler again.
  EXPECT_EQ(lostLinks_, 1);
}

TEST_F(WorkSocketServerTest, ForeignCommandGetsNoReply) {
  auto socket = Open('D');
  socket->SetReceiveTimeout(300ms);
  // A statement sent on a 'D' connection goes unanswered, so the client runs into its timeout and
  // counts the link as lost.
  EXPECT_FALSE(socket->ExecSQL("INSERT INTO MKNOWN (SENDER) VALUES ('F')"));
  EXPECT_EQ(lostLinks_, 1);
}

TEST_F(WorkSocketServerTest, StoppedServerIsALostLink) {
  auto socket = Open('S');
  // Stopped after a successful login, so the loss is noticed by the next request and not while
  // connecting.
  listener_->Stop();
  EXPECT_FALSE(socket->OpenSQL("SELECT 1"));
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(lostLinks_, 1);
}

}  // namespace
}  // namespace arv::test
