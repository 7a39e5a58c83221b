// The receive window's logic against fake connections: the load and its failures, the list and its
// buttons, the names, the download into a folder and the close question in each state.
#include "arv/client/receive/down_file_controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Wires a controller to fakes that record what it asks for: server_ stands behind both connection
// kinds, view_ keeps what was last shown, box_ the message boxes, and folder_ receives the
// downloads. The members are public so that the table in LoadFailures can change them through a
// reference. Controllers refer to the fixture, so they are locals of the tests and end before it.
class DownFileTest : public ::testing::Test {
 public:
  DownFileTest() {
    // The sizes cover the rounding to KB: 3000 / 1024 is 2.93 and shows as 3, 1536 / 1024 is
    // exactly 1.5 and shows as 2, and 3 bytes show as 0.
    server_.files = {{"S1", std::string(3000, 'a')}, {"S2", std::string(1536, 'b')}, {"S3", "ccc"}};
    SetBundle({"S1", "S2", "S3"}, {"one.txt", "two.doc", "three"});
    login_.UserCode = "B";
    login_.UserIdText = "B";
    login_.PasswordText = "pw";
    request_ = {"7", "42", Gbk("张三"), "INSERT RECEIPT"};
  }

  // Fills the one bundle row, its columns in the order of the SELECT that the load test expects.
  // Both lists are joined with colons and framed by them, as in ":S1:S2:S3:", and pair up by
  // position: the first server name belongs to the first sent name.
  void SetBundle(const TStringList& servers, const TStringList& names) {
    server_.bundleRows = {{Gbk("季度报表"), "line1\r\nline2", "2005-03-07 00:00:00", "09:05:03",
                           ":" + JoinList(servers, ":") + ":", ":" + JoinList(names, ":") + ":"}};
  }

  // The callbacks read the fixture when they run, so login_ and pickFolder_ can still change
  // afterwards; request_ is copied here and must be set before.
  std::unique_ptr<TDownFileController> Make() {
    TDownFileDeps deps;
    deps.Identity = [this] { return login_; };
    deps.Links = FakeLinks(server_);
    deps.PollNow = [this] { ++polls_; };
    deps.DialogFailed = [this] { ++dialogFailures_; };
    deps.PickFolder = [this](const std::vector<std::string>& names) -> std::optional<fs::path> {
      pickedNames_ = names;
      if (!pickFolder_) return std::nullopt;
      return folder_.Path();
    };
    deps.OpenFile = [this](const TReceiveEntry& entry) { opened_.push_back(entry.ServerName); };
    // Recorded, not slept, so the tests run without delay and can count the pauses.
    deps.Pause = [this](std::chrono::milliseconds ms) { pauses_.push_back(ms); };
    auto controller = std::make_unique<TDownFileController>(deps, view_);
    controller->SetRequest(request_);
    return controller;
  }

  // Shown and activated for the message.
  std::unique_ptr<TDownFileController> Loaded() {
    auto controller = Make();
    // FormShow comes first: it sets the loading state, without which FormActivate loads nothing.
    controller->FormShow();
    controller->FormActivate();
    return controller;
  }

  std::vector<std::string> Texts() const { return test::BoxTexts(box_); }

  TFakeReceiveServer server_;
  TFakeDownFileView view_;
  TFakeMessageBox box_;
  TTempFolder folder_;
  TLoginIdentity login_;
  TReceiveRequest request_;
  // False plays a cancelled folder picker.
  bool pickFolder_ = true;
  std::vector<std::string> pickedNames_;
  std::vector<std::string> opened_;
  std::vector<std::chrono::milliseconds> pauses_;
  int polls_ = 0;
  int dialogFailures_ = 0;
};

TEST_F(DownFileTest, LoadMarksReadSendsTheReceiptAndListsTheFiles) {
  auto controller = Make();
  controller->FormShow();
  // State and waiting text are checked between the two calls because the load runs to its end
  // inside FormActivate.
  EXPECT_EQ(controller->State(), TDownFileState::Loading);
  EXPECT_EQ(view_.message, "\r\n" + Gbk("正在读取文件信息，请稍候...") + "\r\n");
  EXPECT_FALSE(view_.buttons.DownEnabled);
  controller->FormActivate();

  ASSERT_EQ(server_.execs.size(), 2u);
  // The user code is framed by semicolons in both places, so B does not match inside a longer code
  // such as AB, and the condition keeps a second reading from adding it again.
  EXPECT_EQ(server_.execs[0],
            "UPDATE MKNOWN SET TAKERS = CONCAT(TAKERS, ';B;') WHERE KNOWNID = 42 AND NOT (TAKERS LIKE '%;B;%')");
  EXPECT_EQ(server_.execs[1], "INSERT RECEIPT");
  EXPECT_EQ(polls_, 1);
  ASSERT_EQ(server_.queries.size(), 1u);
  EXPECT_EQ(server_.queries[0],
            "SELECT TOPIC, THISTEXT, MKDATE, MKTIME, FILENOW, FILENAME FROM TEMPFILE WHERE FILEID = 7");
  // The date column loses its 00:00:00 part; the time shown comes from MKTIME.
  EXPECT_EQ(view_.message, Gbk("发送日期: 2005-03-07\r\n发送时间: 09:05:03\r\n发 送 人: 张三\r\n标　　题: 季度报表\r\n"
                               "详细内容: \r\n \r\nline1\r\nline2"));
  EXPECT_EQ(server_.sizeQueries, (std::vector<std::string>{"S1", "S2", "S3"}));
  // One pause for each of the three size queries, the last included.
  EXPECT_EQ(pauses_.size(), 3u);

  ASSERT_EQ(view_.entries.size(), 3u);
  EXPECT_EQ(view_.entries[0].Caption, "one.txt");
  EXPECT_EQ(view_.entries[0].SizeText, "3 KB");
  EXPECT_EQ(view_.entries[1].SizeText, "2 KB") << "1.5 KB rounds to even";
  EXPECT_EQ(view_.entries[2].SizeText, "0 KB");
  for (const auto& entry : view_.entries) EXPECT_TRUE(entry.Checked);
  EXPECT_EQ(controller->State(), TDownFileState::Idle);
  EXPECT_EQ(view_.fileCount, 3);
  EXPECT_EQ(view_.totalBytes, 3000 + 1536 + 3);
  EXPECT_TRUE(view_.buttons.DownEnabled);
  EXPECT_TRUE(view_.buttons.SelectionEnabled);
  EXPECT_FALSE(view_.buttons.SelAllShown) << "all checked: 全部取消 shows";
  EXPECT_FALSE(view_.locked);
  EXPECT_EQ(server_.liveLinks, 0) << "both connections freed";
  EXPECT_TRUE(box_.Calls().empty());
}

TEST_F(DownFileTest, ReactivationStartsNoSecondLoad) {
  auto controller = Make();
  controller->FormShow();
  // Activates the window again while the bundle query is waiting, as a real window event could; a
  // second load would show as a second 'S' connection.
  server_.onWait = [&](char, const std::string& op) {
    if (op == "OpenSQL") controller->FormActivate();
  };
  controller->FormActivate();
  EXPECT_EQ(server_.made['S'], 1);
  controller->FormActivate();
  EXPECT_EQ(server_.made['S'], 1) << "idle: activation does nothing";
}

// Each way the load can fail, and what it leaves.
TEST_F(DownFileTest, LoadFailures) {
  struct Row {
    const char* name;
    // Runs after the defaults are set up and changes the one thing the row is about.
    std::function<void(DownFileTest&)> arrange;
    TDownFileState state;
    bool message;  // "打开文件失败!"
    // Expected just for the two failures of the statement connection; the later failures leave the
    // window open after their message.
    bool closed;
    std::size_t entries;
  };
  // A missing row and a row without files are no failures: both end idle, with an empty list and
  // no box.
  const Row rows[] = {
      {"statement connect", [](DownFileTest& t) { t.server_.connectFails['S'] = true; }, TDownFileState::Failed,
       true, true, 0},
      {"statement login", [](DownFileTest& t) { t.server_.loginFails['S'] = true; }, TDownFileState::Failed, true,
       true, 0},
      {"bundle query", [](DownFileTest& t) { t.server_.queryFails = true; }, TDownFileState::Failed, true, false, 0},
      {"file id no number", [](DownFileTest& t) { t.request_.FileId = "7 OR 1=1"; }, TDownFileState::Failed, true,
       false, 0},
      {"size connection", [](DownFileTest& t) { t.server_.connectFails['D'] = true; }, TDownFileState::Failed, true,
       false, 0},
      {"size login", [](DownFileTest& t) { t.server_.loginFails['D'] = true; }, TDownFileState::Failed, true, false,
       0},
      {"row gone", [](DownFileTest& t) { t.server_.bundleRows.clear(); }, TDownFileState::Idle, false, false, 0},
      {"row without files", [](DownFileTest& t) { t.SetBundle({}, {}); }, TDownFileState::Idle, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // What a row may have changed is put back and the recorded calls are dropped, so that no row
    // sees the one before it.
    server_ = {};
    server_.files = {{"S1", "x"}};
    SetBundle({"S1"}, {"one.txt"});
    request_.FileId = "7";
    view_ = {};
    box_.Clear();
    // Has to precede Loaded, because Make copies request_ into the controller.
    row.arrange(*this);
    auto controller = Loaded();
    EXPECT_EQ(controller->State(), row.state);
    EXPECT_EQ(Texts(), row.message ? std::vector<std::string>{Gbk("打开文件失败!")} : std::vector<std::string>{});
    EXPECT_EQ(view_.closes, row.closed ? 1 : 0);
    EXPECT_EQ(view_.entries.size(), row.entries);
    EXPECT_EQ(server_.liveLinks, 0);
    EXPECT_EQ(dialogFailures_, 0) << "loading never changes the tray";
    if (row.state == TDownFileState::Failed) {
      EXPECT_FALSE(view_.buttons.DownEnabled);
      EXPECT_FALSE(view_.buttons.SelectionEnabled);
    }
    // Compared as std::string, since name is a plain char pointer and == would compare addresses.
    if (std::string(row.name) == "row gone") {
      EXPECT_EQ(view_.message, "\r\n" + Gbk("正在读取文件信息，请稍候...") + "\r\n") << "the waiting line stays";
    }
  }
}

TEST_F(DownFileTest, SelectAllAndNoneAndTheirButtons) {
  auto controller = Loaded();
  controller->SelNoneClick();
  for (const auto& entry : view_.entries) EXPECT_FALSE(entry.Checked);
  EXPECT_FALSE(view_.buttons.DownEnabled);
  EXPECT_TRUE(view_.buttons.SelAllShown) << "none checked: 全部选中 shows";
  EXPECT_EQ(view_.fileCount, 0);
  EXPECT_EQ(view_.totalBytes, 0);

  // One checked entry of three is neither all nor none. That case is tried from both sides, here
  // after none and below after all, because the selection button then depends on what showed
  // before.
  ASSERT_TRUE(controller->SetChecked(1, true));
  EXPECT_TRUE(view_.buttons.DownEnabled);
  EXPECT_TRUE(view_.buttons.SelAllShown) << "some checked: the button that showed stays";
  EXPECT_EQ(view_.fileCount, 1);
  EXPECT_EQ(view_.totalBytes, 1536);

  controller->SelAllClick();
  for (const auto& entry : view_.entries) EXPECT_TRUE(entry.Checked);
  EXPECT_FALSE(view_.buttons.SelAllShown);
  ASSERT_TRUE(controller->SetChecked(0, false));
  EXPECT_FALSE(view_.buttons.SelAllShown) << "some checked: the button that showed stays";
  EXPECT_EQ(view_.fileCount, 2);
}

// An empty list shows the same button as a fully checked one, yet offers no download. The
// controller returned by Loaded is gone at once; view_ still holds the last buttons.
TEST_F(DownFileTest, EmptyListShowsSelectNone) {
  SetBundle({}, {});
  Loaded();
  EXPECT_FALSE(view_.buttons.SelAllShown);
  EXPECT_FALSE(view_.buttons.DownEnabled);
}

TEST_F(DownFileTest, DownloadsTheCheckedFilesIntoTheFolder) {
  auto controller = Loaded();
  ASSERT_TRUE(controller->SetChecked(1, false));
  controller->DownClick();
  EXPECT_EQ(pickedNames_, (std::vector<std::string>{"one.txt", "three"}));
  EXPECT_EQ(ReadFileBytes(folder_.Path() / "one.txt"), server_.files["S1"]);
  EXPECT_EQ(ReadFileBytes(folder_.Path() / "three"), "ccc");
  EXPECT_FALSE(fs::exists(folder_.Path() / "two.doc"));
  // directory_iterator skips "." and "..", so the distance is the plain number of entries; a
  // leftover temporary file would make it 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 2) << "no temporary file left";
  EXPECT_EQ(server_.made['D'], 2) << "one for the sizes, one for the whole run";
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("文件下载成功!")});
  EXPECT_EQ(box_.Calls()[0].flags, static_cast<unsigned>(MB_OK)) << "a plain box";
  EXPECT_EQ(controller->State(), TDownFileState::Idle);
  EXPECT_EQ(view_.meterStarts, 1);
  EXPECT_FALSE(view_.meterRunning);
  EXPECT_EQ(server_.liveLinks, 0);
}

TEST_F(DownFileTest, CancelledFolderQuestionDownloadsNothing) {
  pickFolder_ = false;
  auto controller = Loaded();
  controller->DownClick();
  EXPECT_EQ(controller->State(), TDownFileState::Idle);
  // The one 'D' connection is from reading the sizes; a cancelled picker leads to no other.
  EXPECT_EQ(server_.made['D'], 1);
  EXPECT_TRUE(server_.downloads.empty());
  EXPECT_TRUE(box_.Calls().empty());
}

TEST_F(DownFileTest, DuplicateNamesAreNumberedAfterOneQuestion) {
  server_.files["S4"] = "dddd";
  // Traced in order: A.TXT matches a.txt without regard to case and A(1).TXT matches a(1).txt, so
  // it becomes A(2).TXT. The last a.txt then finds a(1).txt taken and a(2).txt matched by
  // A(2).TXT, which leaves a(3).txt.
  SetBundle({"S1", "S2", "S3", "S4"}, {"a.txt", "a(1).txt", "A.TXT", "a.txt"});
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    box_.Clear();
    pickedNames_.clear();
    server_.downloads.clear();
    // Set ahead of the load, which shows no box, so the answer waits for the renaming question.
    box_.SetNextAnswer(answer);
    // A new controller for each answer, since the Yes run leaves its numbered names in the
    // entries.
    auto controller = Loaded();
    controller->DownClick();
    const auto calls = box_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].text, Gbk("选中的文件中包含有同名文件，是否要自动更名?"));
    EXPECT_EQ(calls[0].flags, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION));
    if (answer == IDYES) {
      EXPECT_EQ(pickedNames_, (std::vector<std::string>{"a.txt", "a(1).txt", "A(2).TXT", "a(3).txt"}));
      EXPECT_EQ(calls.size(), 2u) << "asked once, then the success";
      EXPECT_EQ(ReadFileBytes(folder_.Path() / "A(2).TXT"), "ccc");
      EXPECT_EQ(ReadFileBytes(folder_.Path() / "a(3).txt"), "dddd");
      EXPECT_EQ(controller->Entries()[3].LocalName, "a(3).txt");
    } else {
      EXPECT_EQ(calls.size(), 1u);
      EXPECT_TRUE(pickedNames_.empty()) << "no folder question";
      EXPECT_TRUE(server_.downloads.empty());
      EXPECT_EQ(controller->State(), TDownFileState::Idle);
    }
  }
}

TEST_F(DownFileTest, AFileTheServerLacksFailsAloneAndTheOthersArrive) {
  // Erased before the load, so the size query reports -1 while the entry stays listed and checked;
  // the download therefore tries it, and it fails alone.
  server_.files.erase("S2");
  auto controller = Loaded();
  EXPECT_EQ(controller->Entries()[1].Bytes, -1);
  EXPECT_EQ(controller->Entries()[1].SizeText, "0 KB");
  EXPECT_TRUE(controller->Entries()[1].Checked);
  EXPECT_EQ(view_.totalBytes, 3003) << "a missing file adds nothing to the total";
  EXPECT_TRUE(box_.Calls().empty()) << "no message at loading";
  controller->DownClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("文件下载失败!")});
  EXPECT_EQ(box_.Calls()[0].flags, static_cast<unsigned>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(ReadFileBytes(folder_.Path() / "one.txt"), server_.files["S1"]);
  EXPECT_EQ(ReadFileBytes(folder_.Path() / "three"), "ccc");
  EXPECT_FALSE(fs::exists(folder_.Path() / "two.doc"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 2);
  EXPECT_EQ(controller->State(), TDownFileState::Failed);
  EXPECT_EQ(dialogFailures_, 1);
  EXPECT_TRUE(view_.locked);
  EXPECT_FALSE(controller->SetChecked(0, false)) << "a failed window refuses changes";
  EXPECT_TRUE(controller->FormCloseQuery());
}

TEST_F(DownFileTest, DownloadConnectionFailure) {
  auto controller = Loaded();
  // Set after Loaded, so the size connection still works and the failure hits the download
  // connection.
  server_.connectFails['D'] = true;
  controller->DownClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("文件下载失败!")});
  EXPECT_EQ(controller->State(), TDownFileState::Failed);
  EXPECT_EQ(dialogFailures_, 1);
  EXPECT_FALSE(view_.meterRunning);
}

TEST_F(DownFileTest, NamesFromTheBundleStayInsideTheFolder) {
  server_.files["S4"] = "dddd";
  // The first two names keep just the part behind the last separator, ".." gives no name at all,
  // and the fourth loses its folder and the 0x01 byte to become xy.
  SetBundle({"S1", "S2", "S3", "S4"}, {"../../escape.txt", "sub\\..\\win.ini", "..", "/etc/x\x01y"});
  fs::create_directories(folder_.Path() / "in");
  // The controller is built by hand rather than with Make so that its picker can return this inner
  // folder. OpenFile and Pause stay empty, so the load also has to manage without a pause
  // function.
  const fs::path inner = folder_.Path() / "in";
  // Downloads go to folder/in, so anything escaping would land in folder.
  auto picked = std::make_unique<TDownFileController>(
      TDownFileDeps{[this] { return login_; }, FakeLinks(server_), [] {}, [] {},
                    [&](const std::vector<std::string>& names) -> std::optional<fs::path> {
                      pickedNames_ = names;
                      return inner;
                    },
                    {}, {}},
      view_);
  picked->SetRequest(request_);
  picked->FormShow();
  picked->FormActivate();
  picked->DownClick();
  EXPECT_EQ(pickedNames_, (std::vector<std::string>{"escape.txt", "win.ini", "xy"}));
  EXPECT_EQ(ReadFileBytes(inner / "escape.txt"), server_.files["S1"]);
  EXPECT_EQ(ReadFileBytes(inner / "win.ini"), server_.files["S2"]);
  EXPECT_EQ(ReadFileBytes(inner / "xy"), "dddd");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 1) << "nothing outside the chosen folder";
  EXPECT_EQ(std::distance(fs::directory_iterator(inner), {}), 3);
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("文件下载失败!")}) << "the name \"..\" gives no file";
  EXPECT_EQ(picked->State(), TDownFileState::Failed);
  // The file without a local name is not even requested from the server.
  EXPECT_EQ(std::count(server_.downloads.begin(), server_.downloads.end(), "S3"), 0);
}

TEST_F(DownFileTest, FailedDownloadKeepsTheFileItWouldHaveReplaced) {
  auto controller = Loaded();
  WriteFileBytes(folder_.Path() / "one.txt", "keep me");
  controller->SelNoneClick();
  controller->SetChecked(0, true);
  // 100 lies well below the 3000 bytes of S1, so the transfer breaks off in the middle.
  server_.failAfterBytes = 100;
  controller->DownClick();
  EXPECT_EQ(ReadFileBytes(folder_.Path() / "one.txt"), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 1) << "the partial download is gone";
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("文件下载失败!")});
}

// Calls FormCloseQuery from inside the fake's waits, the way a close request arrives while a
// connection waits. Each block has its own controller; the shared fakes are cleared where a
// leftover would spoil the next check.
TEST_F(DownFileTest, CloseQuestionInEachState) {
  const std::string listQuestion = Gbk("正在下载文件列表, 是否中止?");
  const std::string fileQuestion = Gbk("正在下载文件, 是否中止?");

  // Idle and failed: the window closes without a question.
  {
    auto controller = Loaded();
    box_.Clear();
    EXPECT_TRUE(controller->FormCloseQuery());
    EXPECT_TRUE(box_.Calls().empty());
  }
  // Loading, answered No while the sizes are read: the load goes on.
  {
    box_.Clear();
    auto controller = Make();
    controller->FormShow();
    bool asked = false;
    server_.onWait = [&](char kind, const std::string& op) {
      // The hook runs at each of the three size queries; asked limits the question to the first
      // one.
      if (kind != 'D' || op != "QueryFileSize" || asked) return;
      asked = true;
      box_.SetNextAnswer(IDNO);
      EXPECT_FALSE(controller->FormCloseQuery());
    };
    controller->FormActivate();
    EXPECT_EQ(Texts(), std::vector<std::string>{listQuestion});
    EXPECT_EQ(controller->State(), TDownFileState::Idle);
    EXPECT_EQ(view_.entries.size(), 3u);
  }
  // Loading, answered Yes while the sizes are read: stays open in the failed state, no message; the
  // next close closes.
  {
    box_.Clear();
    // The old hook refers to a controller and a flag of the block that just ended, so it has to go
    // before another load can wait.
    server_.onWait = nullptr;
    auto controller = Make();
    controller->FormShow();
    server_.onWait = [&](char kind, const std::string& op) {
      // No flag this time: if the load went on to a further size query, a second question would
      // appear and the text check would fail.
      if (kind != 'D' || op != "QueryFileSize") return;
      box_.SetNextAnswer(IDYES);
      EXPECT_FALSE(controller->FormCloseQuery());
    };
    controller->FormActivate();
    server_.onWait = nullptr;
    EXPECT_EQ(Texts(), std::vector<std::string>{listQuestion});
    EXPECT_EQ(controller->State(), TDownFileState::Failed);
    EXPECT_EQ(view_.closes, 0);
    EXPECT_EQ(view_.entries.size(), 2u) << "the entry being sized and the one added after the abort";
    EXPECT_TRUE(view_.entries[1].ServerName.empty());
    EXPECT_EQ(server_.liveLinks, 0);
    EXPECT_TRUE(controller->FormCloseQuery());
  }
  // Loading, answered Yes while the statement connection connects: the window closes, no message.
  {
    box_.Clear();
    // The count of closes starts at 0 again, so the 1 expected below comes from this load alone.
    view_ = {};
    auto controller = Make();
    controller->FormShow();
    server_.onWait = [&](char kind, const std::string& op) {
      if (kind != 'S' || op != "Reconnect") return;
      box_.SetNextAnswer(IDYES);
      controller->FormCloseQuery();
    };
    controller->FormActivate();
    server_.onWait = nullptr;
    EXPECT_EQ(Texts(), std::vector<std::string>{listQuestion});
    EXPECT_EQ(view_.closes, 1);
  }
  // Downloading, answered No, then Yes: the run stops without a failure message, state failed.
  {
    box_.Clear();
    auto controller = Loaded();
    // two.doc is the second file, the one being fetched when Yes comes; its old content has to
    // outlast the stop.
    WriteFileBytes(folder_.Path() / "two.doc", "agreed to overwrite");
    int downloadsSeen = 0;
    server_.onWait = [&](char kind, const std::string& op) {
      if (kind != 'D' || op != "DownFile") return;
      ++downloadsSeen;
      // The question during one.txt gets No and that file arrives complete; the one during two.doc
      // gets Yes.
      box_.SetNextAnswer(downloadsSeen == 1 ? IDNO : IDYES);
      EXPECT_FALSE(controller->FormCloseQuery());
    };
    controller->DownClick();
    server_.onWait = nullptr;
    EXPECT_EQ(Texts(), (std::vector<std::string>{fileQuestion, fileQuestion}));
    EXPECT_EQ(controller->State(), TDownFileState::Failed);
    EXPECT_EQ(dialogFailures_, 0) << "a stop is no failure";
    EXPECT_EQ(ReadFileBytes(folder_.Path() / "one.txt"), server_.files["S1"]);
    EXPECT_EQ(ReadFileBytes(folder_.Path() / "two.doc"), "agreed to overwrite");
    EXPECT_FALSE(fs::exists(folder_.Path() / "three")) << "the run ended at the stop";
    // These are one.txt and the old two.doc; a temporary file left by the stop would be a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.Path()), {}), 2);
    EXPECT_FALSE(view_.meterRunning);
    box_.Clear();
    EXPECT_TRUE(controller->FormCloseQuery());
    EXPECT_TRUE(box_.Calls().empty());
  }
}

TEST_F(DownFileTest, DoubleClickOpensAFileWhoseServerNameIsKnown) {
  auto controller = Loaded();
  controller->DoubleClick(2);
  // Index 7 lies outside the three entries and is ignored.
  controller->DoubleClick(7);
  EXPECT_EQ(opened_, std::vector<std::string>{"S3"});
}

}  // namespace
}  // namespace arv::test
