// Opening a file from the server: the download by kind, the shell, the stop and the close request.
#include "arv/client/receive/file_open_controller.h"

#include <gtest/gtest.h>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Runs TFileOpenController without a window: Prepare() sets the remote name, local path and kind,
// then Run() connects, downloads, calls the shell and closes the view before it returns. Anything
// that must happen during the download therefore goes through the server's onWait hook. The
// members have to be public, because the functions in the Failures table reach them through a
// FileOpenTest&, which protected access would not allow from a derived test class.
class FileOpenTest : public ::testing::Test {
 public:
  FileOpenTest() {
    server_.files = {{"S1", "sent bytes"}, {"docs/plan.doc", "net disk bytes"}};
    TFileOpenDeps deps;
    deps.Identity = [] { return TLoginIdentity{}; };
    deps.Links = FakeLinks(server_);
    deps.ShellOpen = [this](const fs::path& path) {
      shellOpened_.push_back(path);
      // Read at the time of the call, so a test can change shellWorks_ after the controller is
      // built.
      return shellWorks_;
    };
    controller_ = std::make_unique<TFileOpenController>(deps, view_);
  }

  std::vector<std::string> Texts() const { return test::BoxTexts(box_); }

  TFakeReceiveServer server_;
  TFakeFileOpenView view_;
  TFakeMessageBox box_;
  TTempFolder folder_;
  // Declared after server_ and view_ and so destroyed before them, as it works on both.
  std::unique_ptr<TFileOpenController> controller_;
  std::vector<fs::path> shellOpened_;
  bool shellWorks_ = true;
};

TEST_F(FileOpenTest, DownloadsByKindAndOpens) {
  const struct {
    const char* remote;
    int kind;
    const char* content;
  } rows[] = {{"S1", FileOpenSentFile, "sent bytes"}, {"docs/plan.doc", FileOpenNetDisk, "net disk bytes"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remote);
    shellOpened_.clear();
    // Without a fresh view the close count of the first row would carry over and the second would
    // see 2.
    view_ = {};
    TFileOpenDeps deps{[] { return TLoginIdentity{}; }, FakeLinks(server_),
                       [this](const fs::path& p) {
                         shellOpened_.push_back(p);
                         return true;
                       }};
    TFileOpenController controller(deps, view_);
    const fs::path local = folder_.Path() / (std::string("f") + std::to_string(row.kind));
    controller.Prepare(row.remote, local, row.kind);
    // The answer must be in place before the close request, which asks its question at once.
    box_.SetNextAnswer(IDNO);
    EXPECT_FALSE(controller.FormCloseQuery()) << "before the end the close request asks and stays";
    controller.Run();
    EXPECT_EQ(ReadFileBytes(local), row.content);
    EXPECT_EQ(shellOpened_, std::vector<fs::path>{local});
    EXPECT_EQ(view_.gauge, 100);
    EXPECT_FALSE(view_.abortEnabled);
    EXPECT_FALSE(view_.timerOn);
    EXPECT_EQ(view_.closes, 1);
    // After the run, closing is allowed without a question. The final check on the texts proves
    // it: two rows give two questions, not four.
    EXPECT_TRUE(controller.FormCloseQuery());
    // The controller still exists at this point, so it was Run() that let go of the connection,
    // not the destructor.
    EXPECT_EQ(server_.liveLinks, 0);
  }
  EXPECT_EQ(Texts(), (std::vector<std::string>(2, Gbk("正在下载文件, 是否中止?")))) << "only the declined questions";
}

TEST_F(FileOpenTest, Failures) {
  struct Row {
    const char* name;
    std::function<void(FileOpenTest&)> arrange;
    int kind;
    std::vector<std::string> texts;
    bool shellCalled;
  };
  // The first four rows end in the download message and never reach the shell; in the last one the
  // download works and only the shell fails. The unknown kind 5 is treated as a failed download.
  const Row rows[] = {
      {"server unreachable", [](FileOpenTest& t) { t.server_.connectFails['D'] = true; }, FileOpenSentFile,
       {Gbk("文件下载失败!")}, false},
      {"login refused", [](FileOpenTest& t) { t.server_.loginFails['D'] = true; }, FileOpenSentFile,
       {Gbk("文件下载失败!")}, false},
      {"file missing", [](FileOpenTest& t) { t.server_.files.clear(); }, FileOpenSentFile, {Gbk("文件下载失败!")},
       false},
      {"unknown kind", [](FileOpenTest&) {}, 5, {Gbk("文件下载失败!")}, false},
      {"shell cannot open", [](FileOpenTest& t) { t.shellWorks_ = false; }, FileOpenSentFile,
       {Gbk("打开文件失败!")}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows change the server, for instance by clearing its files, so the state is rebuilt before
    // arrange runs.
    server_.files = {{"S1", "sent bytes"}};
    server_.connectFails.clear();
    server_.loginFails.clear();
    shellWorks_ = true;
    shellOpened_.clear();
    box_.Clear();
    view_ = {};
    row.arrange(*this);
    TFileOpenDeps deps{[] { return TLoginIdentity{}; }, FakeLinks(server_), [this](const fs::path& p) {
                         shellOpened_.push_back(p);
                         return shellWorks_;
                       }};
    TFileOpenController controller(deps, view_);
    controller.Prepare("S1", folder_.Path() / "f", row.kind);
    controller.Run();
    EXPECT_EQ(Texts(), row.texts);
    EXPECT_EQ(!shellOpened_.empty(), row.shellCalled);
    EXPECT_EQ(view_.closes, 1);
    // One connection in every row: a failure is not retried, and even the unknown kind connects
    // first.
    EXPECT_EQ(server_.made['D'], 1);
    server_.made.clear();
  }
}

TEST_F(FileOpenTest, StopAsksAndAbortsWithoutMessage) {
  controller_->Prepare("S1", folder_.Path() / "f", FileOpenSentFile);
  int asked = 0;
  server_.onWait = [&](char, const std::string& op) {
    // Connect and login run the hook too; the stop is meant to arrive during the transfer.
    if (op != "DownFile") return;
    controller_->TimerProgressTimer();
    ++asked;
    // "No" refuses the close and lets the transfer go on. "Yes" on the button then aborts the
    // link, which the fake notices as soon as this hook returns.
    box_.SetNextAnswer(IDNO);
    EXPECT_FALSE(controller_->FormCloseQuery()) << "the close request asks as the stop button does";
    box_.SetNextAnswer(IDYES);
    controller_->ButtonCloseClick();
  };
  controller_->Run();
  EXPECT_EQ(asked, 1);
  // Two questions and nothing more: the aborted download fails as well, but a stop wanted by the
  // user brings no failure message.
  EXPECT_EQ(Texts(), (std::vector<std::string>{Gbk("正在下载文件, 是否中止?"), Gbk("正在下载文件, 是否中止?")}));
  EXPECT_TRUE(shellOpened_.empty());
  EXPECT_EQ(view_.closes, 1);
  EXPECT_TRUE(controller_->Aborted());
}

TEST_F(FileOpenTest, ProgressGauge) {
  controller_->Prepare("S1", folder_.Path() / "f", FileOpenSentFile);
  server_.failAfterBytes = 5;  // half of "sent bytes"
  std::vector<int> gauges;
  server_.onWait = [&](char, const std::string& op) {
    if (op != "DownFile") return;
    // The tick falls while the link reports 5 of 10 bytes, so the gauge is 5 * 100 / 10 = 50.
    controller_->TimerProgressTimer();
    gauges.push_back(view_.gauge);
  };
  controller_->Run();
  EXPECT_EQ(gauges, std::vector<int>{50});
  // Here nobody asked to stop, so the broken transfer does show its message.
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("文件下载失败!")});
}

TEST_F(FileOpenTest, TempPathsInThePrivateFolder) {
  // With XDG_RUNTIME_DIR unset, the private folder is made below the folder passed in, which the
  // parent checks further down rely on.
  const fs::path tempFolder = folder_.Path();
  ::unsetenv("XDG_RUNTIME_DIR");
  std::tm now{};
  // tm counts years from 1900 and months from 0, so this is 2 January 2024 at 00:00:00, written as
  // 240102000000.
  now.tm_year = 124;
  now.tm_mon = 0;
  now.tm_mday = 2;
  const auto first = NewOpenTempPath(tempFolder, "report.doc", now);
  const auto second = NewOpenTempPath(tempFolder, "report.doc", now);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "two opens in one second";
  EXPECT_EQ(first->parent_path(), second->parent_path());
  EXPECT_EQ(first->parent_path().parent_path(), folder_.Path());
  // Only the extension of "report.doc" is kept; the rest of the name is the time stamp.
  EXPECT_EQ(first->filename(), "OATEMP240102000000.doc");
}

}  // namespace
}  // namespace arv::test
