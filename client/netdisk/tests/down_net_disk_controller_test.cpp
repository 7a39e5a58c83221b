// The download dialog's logic against a fake library: the queue in order, each way it can end,
// and a target file that only a complete download creates.
#include "net_disk_fakes.h"

#include <gtest/gtest.h>

#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Drives the controller without an event loop. Down() builds it on first use with three queued
// files, and Run() shows it and then fires the begin timer by hand. The fake library answers on
// the caller's stack, so the queue has ended when Run() returns, and library_.onWait is where a
// test acts in the middle of a transfer.
class DownNetDiskControllerTest : public ::testing::Test {
 protected:
  DownNetDiskControllerTest() {
    library_.files = {{"f/n1", std::string(3000, '1')}, {"f/n2", std::string(5000, '2')}, {"f/n3", "333"}};
  }
  // After down_.reset() the next call builds a new controller and queues the same three files
  // again. AddFile also adds rows to the view, so view_ has to be reset as well or its names would
  // add up to six.
  TDownNetDiskController& Down() {
    if (!down_) {
      TDownNetDiskDeps deps;
      deps.Identity = [] { return TLoginIdentity{}; };
      deps.Links = FakeLibraryLinks(library_);
      down_ = std::make_unique<TDownNetDiskController>(std::move(deps), view_);
      for (int i = 1; i <= 3; ++i) {
        const std::string name = "doc" + std::to_string(i) + ".txt";
        down_->AddFile("f/n" + std::to_string(i), dir_.Path() / name, name);
      }
    }
    return *down_;
  }
  void Run() {
    Down().FormShow();
    EXPECT_EQ(view_.beginTimers, 1);
    Down().TimerBeginTimer();
  }
  // The folder's entries, hidden ones included.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) names.push_back(entry.path().filename().string());
    // A directory_iterator gives its entries in no fixed order. Once sorted, a name with a leading
    // dot comes before the doc names.
    std::sort(names.begin(), names.end());
    return names;
  }

  TTempFolder dir_;
  TFakeMessageBox boxes_;
  TFakeLibrary library_;
  TFakeDownView view_;
  // Declared last, so it is destroyed first, while the view and the library it works on still
  // exist.
  std::unique_ptr<TDownNetDiskController> down_;
};

TEST_F(DownNetDiskControllerTest, DownloadsTheQueueInOrderAndCloses) {
  Down();
  EXPECT_EQ(view_.names, (std::vector<std::string>{"doc1.txt", "doc2.txt", "doc3.txt"}));
  EXPECT_TRUE(Down().FormCloseQuery()) << "before the start the dialog may close";
  // A file of that name already there is replaced, but only by the complete download.
  WriteFileBytes(dir_.Path() / "doc2.txt", "old");
  std::vector<std::string> seen;
  library_.onWait = [&](const std::string& op) {
    // The fake notes the remote path before it waits, so a count of 2 means that doc2.txt is the
    // one in transfer.
    if (op == "download" && library_.downloads.size() == 2) seen.push_back(ReadFileBytes(dir_.Path() / "doc2.txt"));
  };
  Run();
  EXPECT_EQ(library_.downloads, (std::vector<std::string>{"f/n1", "f/n2", "f/n3"}));
  EXPECT_EQ(library_.made, 1) << "one connection for the queue";
  EXPECT_EQ(seen, (std::vector<std::string>{"old"})) << "while its download runs";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"doc1.txt", "doc2.txt", "doc3.txt"})) << "no temporary file stays";
  EXPECT_EQ(ReadFileBytes(dir_.Path() / "doc2.txt"), std::string(5000, '2'));
  EXPECT_EQ(view_.done, (std::vector<std::string>{"100%", "100%", "100%"}));
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(view_.closes, 1);
  EXPECT_TRUE(Down().Finished());
  EXPECT_FALSE(view_.progressTimer);
  // The begin timer runs the queue once.
  Down().TimerBeginTimer();
  EXPECT_EQ(library_.downloads.size(), 3u);
}

TEST_F(DownNetDiskControllerTest, ThePercentageIsTruncated) {
  // Half of 3000 bytes, then 1000 of 3000: 50% and 33%.
  std::vector<std::string> shown;
  library_.onWait = [&](const std::string& op) {
    if (op != "download" || !shown.empty()) return;
    Down().TimerProgressTimer();
    shown.push_back(view_.done[0]);
  };
  Run();
  EXPECT_EQ(shown, (std::vector<std::string>{"50%"}));
  // A new library also drops the old onWait. Resetting view_ below takes beginTimers back to 0,
  // because Run() expects it to be exactly 1.
  library_ = {};
  library_.files = {{"f/n1", std::string(3000, '1')}};
  library_.failAfterBytes = 1000;
  down_.reset();
  view_ = {};
  shown.clear();
  library_.onWait = [&](const std::string& op) {
    // No guard against a second sample is needed: the failure of the first file ends the queue, so
    // a single download waits.
    if (op == "download") {
      Down().TimerProgressTimer();
      shown.push_back(view_.done[0]);
    }
  };
  Run();
  EXPECT_EQ(shown, (std::vector<std::string>{"33%"}));
}

TEST_F(DownNetDiskControllerTest, AFailureEndsTheQueueAndLeavesNoPartialFile) {
  // The second fails half way: the first is complete, the second and third are not there.
  int downloads = 0;
  std::vector<std::string> during;
  library_.onWait = [&](const std::string& op) {
    // The left side of the || returns first for other operations, so the counter moves for
    // downloads only.
    if (op != "download" || ++downloads != 2) return;
    // The fake has already written half of the 5000 bytes when this is set. Its check after the
    // wait sees a nonzero limit and fails, which leaves 2500 bytes on disk for the controller to
    // remove.
    library_.failAfterBytes = 2500;
    during = Entries();
  };
  Run();
  EXPECT_EQ(library_.downloads, (std::vector<std::string>{"f/n1", "f/n2"}));
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(during[0].starts_with(".oadown-")) << "the second file is written under a hidden name";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"doc1.txt"}));
  EXPECT_EQ(view_.done, (std::vector<std::string>{"100%", "0%", "0%"}));
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("文件下载失败!")}));
  EXPECT_EQ(view_.closes, 1);
}

TEST_F(DownNetDiskControllerTest, AStopAsksAndLeavesNoPartialFile) {
  struct TCase {
    const char* name;
    int answer;
    std::vector<std::string> entries;
    std::size_t downloads;
  } cases[] = {
      {"stopped in the second file", IDYES, {"doc1.txt"}, 2},
      {"the stop declined", IDNO, {"doc1.txt", "doc2.txt", "doc3.txt"}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries() returns a list of its own, so removing the files does not disturb a running
    // directory iteration.
    for (const std::string& name : Entries()) fs::remove(dir_.Path() / name);
    library_.downloads.clear();
    boxes_.Clear();
    down_.reset();
    view_ = {};
    bool closeAllowed = true;
    library_.onWait = [&](const std::string& op) {
      if (op == "download" && library_.downloads.size() == 2) {
        boxes_.SetNextAnswer(c.answer);
        closeAllowed = Down().FormCloseQuery();  // the close request asks to stop
      }
    };
    Run();
    // The close request is refused whichever answer is given. After a yes the dialog is closed by
    // the end of the queue instead, which is why closes is 1 in both cases.
    EXPECT_FALSE(closeAllowed);
    EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("正在下载文件, 是否中止?")})) << "no failure shown";
    EXPECT_EQ(Entries(), c.entries);
    EXPECT_EQ(library_.downloads.size(), c.downloads);
    EXPECT_EQ(view_.closes, 1);
    EXPECT_TRUE(Down().FormCloseQuery());
  }
}

TEST_F(DownNetDiskControllerTest, NoConnectionNoDownload) {
  library_.connectFails = true;
  Run();
  EXPECT_TRUE(library_.downloads.empty());
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("文件下载失败!")}));
  EXPECT_EQ(view_.closes, 1);
  EXPECT_TRUE(Down().Finished());
  EXPECT_TRUE(Entries().empty());
}

}  // namespace
}  // namespace arv::test
