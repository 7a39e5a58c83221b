// The sender's checks, its order of steps and its stop, against in-memory connections.
#include "fake_send_view.h"

#include "arv/statements/send_file_statements.h"
#include "sized_file.h"

#include <gtest/gtest.h>


namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Records every call; answers as configured.
class TMemoryLink : public TSendFileLink {
 public:
  // The log is shared by the links of one test, and the kind letter put before each entry tells
  // them apart, so one vector shows the order across both connections.
  TMemoryLink(char kind, std::vector<std::string>& log) : kind_(kind), log_(log) {}
  bool connects = true;
  bool commitClosed = true;
  std::string fileId = "17";
  // Runs inside UpFile, so a test can act in the middle of a send.
  std::function<void()> onUpload;

  void SetOnError(std::function<void()>) override {}
  bool Reconnect() override {
    Log("connect");
    return connects;
  }
  int Login(std::string_view, std::string_view) override {
    Log("login");
    // With 1 as the answer the send goes on to its next step.
    return 1;
  }
  bool UpFile(const fs::path& local, std::string_view) override {
    Log("up " + local.filename().string());
    if (onUpload) onUpload();
    // Read after the callback: an Abort made during the upload makes this same upload fail, as a
    // cut connection would.
    return !aborted_;
  }
  // Fails on purpose, and leaves a log entry, so a send that took this way would show up in the
  // expected steps.
  bool UpNetDisk(const fs::path&, std::string_view) override {
    Log("up into the net disk");
    return false;
  }
  bool ExecSQL(std::string_view sql) override {
    // Skips the 12 characters of "INSERT INTO " and keeps the next 8, so the two inserts are
    // logged as "TEMPFILE" and "MKNOWN (". A statement shorter than 12 characters would make
    // substr throw.
    Log(std::string("exec ") + std::string(sql.substr(12, 8)));
    return true;
  }
  bool OpenSQL(std::string_view) override {
    Log("query");
    return true;
  }
  int RowCount() const override { return 1; }
  // Gives the one configured id whatever row is asked for, matching the RowCount of 1.
  bool GetRow(int, TStringList& row) const override {
    row = {fileId};
    return true;
  }
  bool SaveUpFilesAndClose(std::chrono::milliseconds) override {
    Log("commit");
    // An aborted link can no longer commit, even if commitClosed is set.
    return commitClosed && !aborted_;
  }
  void Abort() override {
    Log("abort");
    aborted_ = true;
  }
  TTransferCounterSource Counters() const override {
    return [] { return TTransferCounters{}; };
  }

 private:
  void Log(const std::string& what) { log_.push_back(std::string(1, kind_) + ": " + what); }
  char kind_;
  std::vector<std::string>& log_;
  bool aborted_ = false;
};

class SendFileContentTest : public ::testing::Test {
 protected:
  fs::path File(const std::string& name, std::size_t size) { return SizedFile(dir_.Path(), name, size); }
  // Creates the sender at the first call and returns the same one afterwards. After
  // sender_.reset() the next call builds a new one with an empty file list.
  TSendFileContent& Sender() {
    if (!sender_) {
      TLoginIdentity login;
      login.UserCode = "A";
      login.ServerPort = 1;
      TSendFileDeps deps;
      // Runs when the sender opens a connection, so commitClosed_, fileId_ and onUpload_ may still
      // be changed after the sender exists, as long as it happens before the send.
      deps.LinkFactory = [this](const std::string&, int, char kind) {
        auto link = std::make_shared<TMemoryLink>(kind, log_);
        // Kind 'U' carries the uploads and their commit; the other link runs the statements and so
        // needs the file id.
        if (kind == 'U') {
          link->commitClosed = commitClosed_;
          link->onUpload = onUpload_;
        } else {
          link->fileId = fileId_;
        }
        return link;
      };
      deps.Random = [] { return 7; };
      // Day 38418 is 2005-03-07 and the half is noon. Together with the fixed random number 7 this
      // makes server file names predictable.
      deps.Clock = [] { return 38418.5; };
      deps.OnLinkFailure = [this] { ++linkFailures_; };
      sender_ = std::make_unique<TSendFileContent>(login, nullptr, deps, view_, pages_);
    }
    return *sender_;
  }

  TTempFolder dir_;
  TFakeSendView view_;
  TFakePages pages_;
  std::vector<std::string> log_;
  bool commitClosed_ = true;
  std::string fileId_ = "17";
  std::function<void()> onUpload_;
  int linkFailures_ = 0;
  // Last member, so it is destroyed before the view, the pages and the log that it and its links
  // work with.
  std::unique_ptr<TSendFileContent> sender_;
};

// A refused send must stop before it enters the sending state or opens a connection, with one
// warning and the focus on what is missing.
TEST_F(SendFileContentTest, ChecksBeforeAnythingIsSent) {
  struct Row {
    const char* what;
    int page;
    // Empty means nobody was found, while ";" on page 0 stands for all staff and passes the
    // recipient check.
    const char* codes;
    const char* title;
    bool withFile;
    const char* warning;  // UTF-8
    int pageFocus;
    std::vector<TSendFocus> focus;
  };
  // Each row breaks one requirement and meets the others, so the warning can only come from the
  // check named. A title of blanks and a tab counts as not filled in.
  const Row rows[] = {
      {"departments, nobody", 1, "", "t", true, "您没有选中发送部门,或者是部门中不包括任何人!", 1, {}},
      {"staff of a department, nobody", 2, "", "t", true, "您没有选中发送人员!", 1, {}},
      {"groups, nobody", 3, "", "t", true, "您没有选中发送通讯组,或者是通讯组中不包括任何人!", 1, {}},
      {"any staff, nobody", 4, "", "t", true, "您没有选中发送人员!", 1, {}},
      {"blank title", 4, ";B;", " \t ", true, "文件主题没有填写, 请您进行填写!", 0, {TSendFocus::Title}},
      {"no file", 0, ";", "t", false, "您没有选中发送的文件!", 0, {TSendFocus::Append}},
  };
  const fs::path file = File("a.txt", 5);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The objects are overwritten in place and the sender is dropped, so no warning, focus or file
    // is carried over from the row before.
    view_ = TFakeSendView{};
    pages_ = TFakePages{};
    sender_.reset();
    pages_.Page = row.page;
    pages_.Codes = row.codes;
    view_.Title = row.title;
    if (row.withFile) {
      ASSERT_TRUE(Sender().AddFile(file, true));
    }
    Sender().Button_SendClick();
    EXPECT_EQ(view_.Warnings, std::vector<std::string>{Gbk(row.warning)});
    EXPECT_EQ(pages_.PageListFocus, row.pageFocus);
    EXPECT_EQ(view_.Focused, row.focus);
    EXPECT_TRUE(log_.empty()) << "no connection";
    EXPECT_TRUE(view_.Events.empty()) << "never entered the sending state";
  }
}

// Thirty names of 121 or 122 characters plus 31 colons make a list of 3681 bytes, besides the
// lists of server names and types. The number at the end of each name keeps the files distinct
// when the letters start again after 26. The refusal has to come before the first connection, or
// files would be uploaded for a bundle that cannot be recorded.
TEST_F(SendFileContentTest, StatementsTooLongAreRefusedBeforeTheFirstUpload) {
  // Names long enough that the three lists pass the request limit together.
  for (int i = 0; i < 30; ++i)
    ASSERT_TRUE(Sender().AddFile(File(std::string(120, static_cast<char>('a' + i % 26)) + std::to_string(i), 1), true));
  Sender().Button_SendClick();
  EXPECT_EQ(view_.Warnings, std::vector<std::string>{Gbk("发送的文件太多或文件名、内容太长, 请减少后再发送!")});
  EXPECT_TRUE(log_.empty());
}

TEST_F(SendFileContentTest, StepsInOrderAndTheCommitLast) {
  ASSERT_TRUE(Sender().AddFile(File("a.txt", 5), true));
  // Added with append false, so it goes to the top of the list and is uploaded before a.txt.
  ASSERT_TRUE(Sender().AddFile(File("b.txt", 6), false));
  Sender().Button_SendClick();
  // The upload link stays open while the second link writes the rows. Its commit comes last, so a
  // failure in any statement still leaves the uploads uncommitted.
  EXPECT_EQ(log_, (std::vector<std::string>{"U: connect", "U: login", "U: up b.txt", "U: up a.txt", "S: connect",
                                            "S: login", "S: exec TEMPFILE", "S: query", "S: exec MKNOWN (",
                                            "U: commit"}));
  EXPECT_EQ(view_.Infos, std::vector<std::string>{Gbk("发送文件成功!")});
  // The meter stops and the gauge disappears before the window returns to idle.
  EXPECT_EQ(view_.Events, (std::vector<std::string>{"sending", "meter on", "meter off", "gauge hidden", "idle"}));
}

// Here each step but the last succeeds. The user must still see a failure and keep the list for
// another try, because without the confirmation the files may not be on the server.
TEST_F(SendFileContentTest, ACommitTheServerNeverConfirmsIsAFailure) {
  commitClosed_ = false;
  ASSERT_TRUE(Sender().AddFile(File("a.txt", 5), true));
  Sender().Button_SendClick();
  EXPECT_EQ(view_.Warnings, std::vector<std::string>{Gbk("发送文件失败!")});
  EXPECT_TRUE(view_.Infos.empty());
  EXPECT_EQ(linkFailures_, 1);
  EXPECT_EQ(Sender().Files().Count(), 1) << "the list stays";
}

// The id goes on into the notice, so an answer that is not a plain number ends the send. With the
// query as the last log entry, neither the notice insert nor the commit was tried.
TEST_F(SendFileContentTest, AnIdThatIsNoNumberStopsBeforeTheNotice) {
  fileId_ = "1 OR 1=1";
  ASSERT_TRUE(Sender().AddFile(File("a.txt", 5), true));
  Sender().Button_SendClick();
  EXPECT_EQ(view_.Warnings, std::vector<std::string>{Gbk("发送文件失败!")});
  EXPECT_EQ(log_.back(), "S: query");
}

TEST_F(SendFileContentTest, StopAndCloseRequestWhileSending) {
  ASSERT_TRUE(Sender().AddFile(File("a.txt", 5), true));
  ASSERT_TRUE(Sender().AddFile(File("b.txt", 5), true));
  EXPECT_TRUE(Sender().FormCloseQuery()) << "idle: the window closes";
  // Both flags start as true and are expected to be false, so the test also fails if the callback
  // never runs.
  bool closeAllowed = true;
  bool addedDuringSend = true;
  int uploads = 0;
  onUpload_ = [&] {
    // Runs within Button_SendClick, in the first upload; the later ones pass without any action.
    if (++uploads != 1) return;
    view_.StopAnswer = false;
    Sender().Button_StopClick();  // "No": the send goes on
    EXPECT_FALSE(Sender().AbortMark());
    view_.StopAnswer = true;
    // The list may not change while its files are being uploaded, so the add is refused.
    addedDuringSend = Sender().AddFile(File("late.txt", 3), true);
    // The Yes aborts the send, yet the close itself is refused, since the send is still running
    // further up the call stack. Closing works once it has returned.
    closeAllowed = Sender().FormCloseQuery();  // asks like the stop button, and says Yes
  };
  Sender().Button_SendClick();
  EXPECT_FALSE(closeAllowed);
  EXPECT_FALSE(addedDuringSend);
  EXPECT_EQ(view_.Questions, (std::vector<std::string>{Gbk("是否要中止文件的发送!"), Gbk("是否要中止文件的发送!")}));
  EXPECT_TRUE(view_.Warnings.empty()) << "a stopped send shows no failure";
  EXPECT_TRUE(view_.Infos.empty());
  // After the abort there is no upload of b.txt, no statement link and no commit.
  EXPECT_EQ(log_, (std::vector<std::string>{"U: connect", "U: login", "U: up a.txt", "U: abort"}));
  EXPECT_FALSE(Sender().IsSending());
  EXPECT_TRUE(Sender().FormCloseQuery());
  Sender().FormClose();
  EXPECT_EQ(Sender().Files().Count(), 0) << "closing empties the list";
}

TEST_F(SendFileContentTest, BatchWarnsOnceAndDeleteNeedsASelection) {
  // Two empty files give a single warning and the name with the colon gives another; the batch
  // goes on past them, so a.txt and b.txt are listed.
  Sender().AddFiles({File("a.txt", 5), File("e1", 0), File("e2", 0), File("x:y", 2), File("b.txt", 1)});
  EXPECT_EQ(view_.Warnings, (std::vector<std::string>{Gbk("不能发送大小为0字节的文件!"),
                                                      Gbk("文件名中含有冒号(:)或不能用中文编码表示的字符, 该文件没有加入!")}));
  ASSERT_EQ(view_.Shown.size(), 2u);
  // -1 stands for no selection and must leave the list alone.
  Sender().DeleteEntry(-1);
  EXPECT_EQ(Sender().Files().Count(), 2);
  Sender().DeleteEntry(0);
  ASSERT_EQ(view_.Shown.size(), 1u);
  EXPECT_EQ(view_.Shown[0].Path.filename(), "b.txt");
  EXPECT_FALSE(Sender().AddFile(File("e3", 0), true));
  EXPECT_EQ(view_.Warnings.size(), 2u) << "the hand-over refuses an empty file quietly";
  // 20050307120000 from the clock, 0007 from the random number padded to four digits, and the user
  // code A.
  EXPECT_EQ(Sender().MakeServerFileName(), "200503071200000007A");
}

}  // namespace
}  // namespace arv::test
