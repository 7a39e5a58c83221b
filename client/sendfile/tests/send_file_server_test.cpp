// The send against the real listener and session threads on the private database: which rows and
// which uploaded files each way of ending leaves on the server, and a bundle that reaches the
// recipient's inbox.
#include "fake_send_view.h"

#include "arv/common/text_helpers.h"
#include "arv/protocol/protocol.h"
#include "arv/server/session/socket_main.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/testsupport/bundle_server_fixture.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/pattern_bytes.h"
#include "arv/testsupport/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The steps a case makes fail or interrupt, counted per connection from 1.
struct TScript {
  // 0 switches a failure off, since the counts start at 1.
  int failUpload = 0;
  int failExec = 0;
  // Lets the query succeed without rows, which is different from a query that fails.
  bool idFindsNothing = false;
  std::function<void(int)> afterUpload;  // after the nth upload went through
};

// The real connection, with the chosen step failing the way the server's refusal would.
class TScriptedLink : public TSendFileLink {
 public:
  // Keeps references to the script and the counters, which belong to the fixture, so the link may
  // not outlive it. The inner link is shared and kept alive here.
  TScriptedLink(std::shared_ptr<TSendFileLink> inner, const TScript& script, std::atomic<int>& uploading,
                int& uploaded)
      : inner_(std::move(inner)), script_(script), uploading_(uploading), uploaded_(uploaded) {}
  void SetOnError(std::function<void()> n) override { inner_->SetOnError(std::move(n)); }
  bool Reconnect() override { return inner_->Reconnect(); }
  int Login(std::string_view u, std::string_view p) override { return inner_->Login(u, p); }
  bool UpFile(const fs::path& local, std::string_view name) override {
    // Counts attempts, including the one made to fail, while uploaded_ counts successes only.
    const int n = ++uploads_;
    // Holds the number of the upload under way and returns to 0 after the transfer, so the pump
    // callback can tell which file is being sent.
    uploading_ = n;
    // Leaves before the real link is used, so the server never receives this file.
    if (n == script_.failUpload) return false;
    const bool ok = inner_->UpFile(local, name);
    uploading_ = 0;
    if (ok) ++uploaded_;
    // Called after the upload was counted and uploading_ cleared; a stop made here finds the file
    // already stored on the server.
    if (ok && script_.afterUpload) script_.afterUpload(n);
    return ok;
  }
  bool UpNetDisk(const fs::path& local, std::string_view path) override { return inner_->UpNetDisk(local, path); }
  bool ExecSQL(std::string_view sql) override {
    // The TEMPFILE insert is execution 1 and the notice insert is 2. The refused one does not
    // reach the database.
    if (++execs_ == script_.failExec) return false;
    return inner_->ExecSQL(sql);
  }
  bool OpenSQL(std::string_view sql) override {
    // Still a real query to the server, but for a tag that no row carries.
    if (script_.idFindsNothing) return inner_->OpenSQL(BuildFileIdQuery("no such tag"));
    return inner_->OpenSQL(sql);
  }
  int RowCount() const override { return inner_->RowCount(); }
  bool GetRow(int i, TStringList& row) const override { return inner_->GetRow(i, row); }
  bool SaveUpFilesAndClose(std::chrono::milliseconds t) override { return inner_->SaveUpFilesAndClose(t); }
  void Abort() override { inner_->Abort(); }
  TTransferCounterSource Counters() const override { return inner_->Counters(); }

 private:
  std::shared_ptr<TSendFileLink> inner_;
  const TScript& script_;
  std::atomic<int>& uploading_;
  int& uploaded_;
  int uploads_ = 0;
  int execs_ = 0;
};

// Runs the sender with a fake window against a real server, and looks at the database and the
// upload folder directly to see what was left there.
class SendFileServerTest : public BundleServerTest {
 protected:
  void SetUp() override {
    BundleServerTest::SetUp();
    // A fatal failure in the base SetUp ends only that function. Without this check the lines
    // below would go on with a server that may not have started.
    if (HasFatalFailure()) return;
    // The database is shared by the suite, so both tables are emptied for the row counts to belong
    // to this test alone.
    Server().Execute(SuiteDatabase(), "DELETE FROM TEMPFILE");
    Server().Execute(SuiteDatabase(), "DELETE FROM MKNOWN");

    // The second file is by far the largest, and it is the one the stop case interrupts. The third
    // has no extension and must end up as application/octet-stream.
    files_ = {Write("one.txt", 3000, 1), Write("two.doc", 200000, 2), Write("three", 4001, 3)};
    view_.Title = Gbk("季度报表");
    // Line breaks, a quote and a backslash have to come through the SQL quoting unchanged, which
    // the inbox test compares.
    view_.Details = "line 1\r\nit's \\ done\r\n";
  }
  fs::path Write(const std::string& name, std::size_t size, int seed) {
    return WriteFileBytes(local_.Path() / name, PatternBytes(size, static_cast<unsigned>(seed)));
  }

  // Joins the sender to the real connection factory, with each link wrapped in a TScriptedLink.
  // The port is a parameter so that a case can point to one where nobody listens.
  std::unique_ptr<TSendFileContent> MakeSender(int port) {
    const TLoginIdentity login = IdentityOf("A", port);
    TSendFileDeps deps;
    // onPump_ is looked up at each call, so a test may set it at any time or leave it empty.
    auto real = WorkSocketSendLinkFactory([this] {
      if (onPump_) onPump_();
    });
    deps.LinkFactory = [this, real](const std::string& host, int p, char kind) -> std::shared_ptr<TSendFileLink> {
      auto inner = real(host, p, kind);
      // The casts hold because this factory makes TWorkSocketSendLink objects. They have to be
      // done on the inner link, before it is wrapped.
      static_cast<TWorkSocketSendLink&>(*inner).Socket()->SetRequestPause(0ms);
      static_cast<TWorkSocketSendLink&>(*inner).Socket()->SetReceiveTimeout(5s);
      // Each link counts its own steps, so a failure chosen for the uploads does not touch the
      // statements and the other way round.
      return std::make_shared<TScriptedLink>(inner, kind == 'U' ? uploadScript_ : statementScript_, uploading_,
                                             uploaded_);
    };
    // Counts up from 1 instead of drawing, so the order in which names were made can be read from
    // their digits.
    deps.Random = [this] { return ++draws_; };
    deps.OnLinkFailure = [this] { ++linkFailures_; };
    deps.OnLostLink = [this] { ++lostLinks_; };
    deps.AddRecentContacts = [this](const std::string& codes) { recent_.push_back(codes); };
    deps.CommitTimeout = 5s;
    auto sender = std::make_unique<TSendFileContent>(login, nullptr, deps, view_, pages_);
    // EXPECT rather than ASSERT, since the fatal form cannot be used in a function that returns a
    // value.
    for (const auto& f : files_) EXPECT_TRUE(sender->AddFile(f, true)) << f;
    return sender;
  }

  // A statement connection of the recipient B.
  std::shared_ptr<TWorkSocket> Recipient(char kind = 'S') { return LoggedIn("B", kind); }
  // The recipient's inbox poll, through the server.
  std::vector<TStringList> Inbox() {
    auto socket = Recipient();
    EXPECT_TRUE(socket->OpenSQL(PollStatement("B")));
    // All rows are created first, because GetRow fills an existing one.
    std::vector<TStringList> rows(static_cast<std::size_t>(socket->RowCount()));
    for (int i = 0; i < socket->RowCount(); ++i) socket->GetRow(i, rows[static_cast<std::size_t>(i)]);
    return rows;
  }
  // What the database holds.
  static std::vector<TStringList> Rows(const std::string& sql) { return DatabaseRows(sql); }
  // Looks into the folder itself, so uploads that are not committed yet are counted as well.
  std::size_t StoredFiles() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(listener_->Paths().MailTempDir), {}));
  }
  // The server works on its own threads and ends its sessions later than the client returns, so
  // tests wait for this before they look at what remains.
  bool ServerSettled() { return Eventually([&] { return listener_->Listener().SessionCount() == 0; }); }

  TTempFolder local_;
  std::vector<fs::path> files_;
  TFakeSendView view_;
  TFakePages pages_;
  TScript uploadScript_;
  TScript statementScript_;
  std::atomic<int> uploading_{0};
  int uploaded_ = 0;  // uploads the server answered with Finish
  std::function<void()> onPump_;
  int draws_ = 0;
  int linkFailures_ = 0;
  int lostLinks_ = 0;
  std::vector<std::string> recent_;
};

// The ways a send can end early, in the order in which the steps happen.
enum class TFailure {
  connectionRefused,
  secondUploadFails,
  stopDuringSecondUpload,
  stopAfterLastUpload,
  tempFileInsertFails,
  idQueryFindsNothing,
  noticeInsertFails,
};

struct TMatrixCase {
  const char* name;
  TFailure failure;
  bool failureShown;     // "发送文件失败!"
  bool linkFailure;      // tray state 3
  std::size_t tempRows;  // TEMPFILE rows left
  // How often the user was asked. The fake view answers Yes by default, so one question is enough
  // to stop.
  int stopQuestions;
  int uploaded;  // files stored on the server before the end
};

class SendFileMatrixTest : public SendFileServerTest, public ::testing::WithParamInterface<TMatrixCase> {};

// Whatever goes wrong, no notice may exist, no uploaded file may stay and the window must be ready
// for another try with the same list and title.
TEST_P(SendFileMatrixTest, LeavesNoCommittedFileAndOnlyTheRowsWritten) {
  const TMatrixCase& c = GetParam();
  int port = listener_->Port();
  // Declared before the switch because the stop callbacks capture it by reference; it is filled in
  // before any of them can run.
  std::unique_ptr<TSendFileContent> sender;
  switch (c.failure) {
    case TFailure::connectionRefused: {
      // A port nobody listens on: bind one and close it again.
      TSocketMain other(0, listener_->Running());
      ASSERT_TRUE(other.BindAndListen().ok);
      port = other.BoundPort();
      other.Stop();
      break;
    }
    case TFailure::secondUploadFails:
      uploadScript_.failUpload = 2;
      break;
    case TFailure::stopDuringSecondUpload:
      onPump_ = [&] {
        // The pump runs again and again during a transfer. The first click records its question,
        // and the check for an empty list then keeps later calls from asking again.
        if (uploading_ == 2 && view_.Questions.empty()) sender->Button_StopClick();
      };
      break;
    case TFailure::stopAfterLastUpload:
      uploadScript_.afterUpload = [&](int n) {
        // Three is the last file, so the stop falls between the uploads and the statements: the
        // files are stored but not committed.
        if (n == 3) sender->Button_StopClick();
      };
      break;
    case TFailure::tempFileInsertFails:
      statementScript_.failExec = 1;
      break;
    case TFailure::idQueryFindsNothing:
      statementScript_.idFindsNothing = true;
      break;
    case TFailure::noticeInsertFails:
      statementScript_.failExec = 2;
      break;
  }
  sender = MakeSender(port);
  sender->Button_SendClick();

  EXPECT_EQ(view_.Warnings, c.failureShown ? std::vector<std::string>{Gbk("发送文件失败!")} : std::vector<std::string>{});
  EXPECT_TRUE(view_.Infos.empty()) << "no success";
  // Failures while connecting or uploading are reported as link failures. Refused statements show
  // the same message to the user but leave this count at 0.
  EXPECT_EQ(linkFailures_, c.linkFailure ? 1 : 0);
  EXPECT_EQ(static_cast<int>(view_.Questions.size()), c.stopQuestions);
  EXPECT_EQ(uploaded_, c.uploaded);
  EXPECT_FALSE(sender->IsSending());
  EXPECT_FALSE(view_.Sending);
  EXPECT_EQ(sender->Files().Count(), 3) << "the list stays for another try";
  EXPECT_EQ(view_.Title, Gbk("季度报表"));

  ASSERT_TRUE(ServerSettled());
  // Waits once more, since the deletion need not be finished at the moment the session count
  // reaches 0.
  EXPECT_TRUE(Eventually([&] { return StoredFiles() == 0; })) << "uncommitted uploads are deleted";
  // A TEMPFILE row written before the failure is not taken back, so the cases that fail later
  // leave one row behind.
  EXPECT_EQ(Rows("SELECT FILEID FROM TEMPFILE").size(), c.tempRows);
  // The notice is the last statement, so none of these endings gets as far as a written one, and
  // no recipient hears of an incomplete bundle.
  EXPECT_EQ(Rows("SELECT KNOWNID FROM MKNOWN").size(), 0u);
  EXPECT_EQ(lostLinks_, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SendFileMatrixTest,
    ::testing::Values(TMatrixCase{"ConnectionRefused", TFailure::connectionRefused, true, true, 0, 0, 0},
                      TMatrixCase{"SecondUploadFails", TFailure::secondUploadFails, true, true, 0, 0, 1},
                      TMatrixCase{"StopDuringSecondOfThree", TFailure::stopDuringSecondUpload, false, false, 0, 1, 1},
                      TMatrixCase{"StopAfterLastUpload", TFailure::stopAfterLastUpload, false, false, 0, 1, 3},
                      TMatrixCase{"TempFileInsertFails", TFailure::tempFileInsertFails, true, false, 0, 0, 3},
                      TMatrixCase{"IdQueryFindsNothing", TFailure::idQueryFindsNothing, true, false, 1, 0, 3},
                      TMatrixCase{"NoticeInsertFails", TFailure::noticeInsertFails, true, false, 1, 0, 3}),
    [](const auto& row) { return std::string(row.param.name); });

// Follows a complete send from the window to the recipient: the notice in B's inbox leads to the
// bundle row, and the server names in that row lead to the stored files.
TEST_F(SendFileServerTest, ABundleOfThreeReachesTheRecipientsInbox) {
  view_.Receipt = true;
  auto sender = MakeSender(listener_->Port());
  sender->Button_SendClick();
  EXPECT_EQ(view_.Warnings, std::vector<std::string>{});
  EXPECT_EQ(view_.Infos, std::vector<std::string>{Gbk("发送文件成功!")});
  EXPECT_EQ(recent_, std::vector<std::string>{";B;"}) << "page 4 feeds the recent contacts";
  // Success empties the list, the title and the meter, whereas the failed sends above keep them.
  EXPECT_EQ(sender->Files().Count(), 0);
  EXPECT_EQ(view_.Title, "");
  EXPECT_EQ(view_.Meter.Total(), 0);
  // One entry for each file, in the order of upload.
  EXPECT_EQ(view_.FocusedEntries, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(view_.Ticks, 1) << "one tick by hand after the last upload";

  // The recipient's poll.
  const auto inbox = Inbox();
  ASSERT_EQ(inbox.size(), 1u);
  const TStringList& notice = inbox[0];
  ASSERT_EQ(notice.size(), 9u);
  EXPECT_EQ(notice[2], Gbk("[系统]接收文件 ") + "\r\n" + Gbk("季度报表"));
  EXPECT_EQ(notice[5], "A");
  EXPECT_EQ(notice[6], "FILE");
  // The Y comes from the receipt box ticked at the start of the test.
  EXPECT_EQ(notice[8], "Y");

  // Column 7 of the notice holds the file id, which is how a recipient gets from the notice to its
  // bundle.
  const auto bundle = Rows("SELECT FILENOW, FILETYPE, FILENAME, STUFFID, ACCEPTID, TOPIC, THISTEXT, DELSEND, DELACCEPT, "
                           "TEMPCODE, MKDATE FROM TEMPFILE WHERE FILEID = " + notice[7]);
  ASSERT_EQ(bundle.size(), 1u);
  const TStringList& row = bundle[0];
  TStringList names;
  // The stored list begins and ends with a colon; those outer colons must add no entries, so
  // exactly three names come out.
  SplitToList(row[0], ":", false, names);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(row[1], ":text/plain:application/msword:application/octet-stream:");
  EXPECT_EQ(row[2], ":one.txt:two.doc:three:");
  EXPECT_EQ(row[3], "A");
  EXPECT_EQ(row[4], ";B;");
  EXPECT_EQ(row[5], Gbk("季度报表"));
  EXPECT_EQ(row[6], "line 1\r\nit's \\ done\r\n") << "stored as typed";
  EXPECT_EQ(row[7], "N");
  EXPECT_EQ(row[8], ";");
  // Fourteen digits of time, four drawn digits and the one-letter code A.
  EXPECT_EQ(row[9].size(), 19u);
  // The three files used draws 1 to 3, so the tag gets the next one.
  EXPECT_EQ(row[9].substr(14, 4), "0004") << "the tag is the fourth name drawn";
  EXPECT_EQ(row[10].size(), 10u);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(names[i].size(), 19u);
    // Position i in the list belongs to draw i + 1: the first name ends in "0001A", the third in
    // "0003A".
    EXPECT_EQ(names[i].substr(14), "000" + std::to_string(i + 1) + "A");
  }

  // The files stayed on the server, and B can fetch them.
  ASSERT_TRUE(ServerSettled());
  // The sessions are over and the files are still there, which only the commit brings about.
  EXPECT_EQ(StoredFiles(), 3u);
  auto download = Recipient('D');
  for (std::size_t i = 0; i < names.size(); ++i) {
    const fs::path got = local_.Path() / ("got" + std::to_string(i));
    ASSERT_TRUE(download->DownFile(names[i], got));
    // Compares by position, so this also proves that the order of the server names matches the
    // order of the listed files.
    EXPECT_EQ(ReadFileBytes(got), ReadFileBytes(files_[i]));
  }
}

// An empty target list is no error: the files are committed and recorded and the user sees
// success, but there is nobody to notify.
TEST_F(SendFileServerTest, AllStaffWithoutAnyoneElseWritesNoNotice) {
  Server().Execute(SuiteDatabase(), "DELETE FROM MKNOWN");
  pages_.Page = 0;
  pages_.Codes = ";";
  pages_.Targets = "";  // the sender was the only one
  auto sender = MakeSender(listener_->Port());
  sender->Button_SendClick();
  EXPECT_EQ(view_.Infos, std::vector<std::string>{Gbk("发送文件成功!")});
  // This send was made from page 0, and the recipients picked there do not go into the recent
  // contacts.
  EXPECT_TRUE(recent_.empty());
  const auto bundle = Rows("SELECT ACCEPTID FROM TEMPFILE");
  ASSERT_EQ(bundle.size(), 1u);
  // The row keeps the short form for all staff, not a list of people.
  EXPECT_EQ(bundle[0][0], ";");
  EXPECT_EQ(Rows("SELECT KNOWNID FROM MKNOWN").size(), 0u);
  ASSERT_TRUE(ServerSettled());
  EXPECT_EQ(StoredFiles(), 3u) << "committed";
}

}  // namespace
}  // namespace arv::test
