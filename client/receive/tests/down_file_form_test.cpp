// The receive and open windows offscreen, on fake connections: the list's check boxes and buttons
// follow the logic, a failed window refuses changes, the open window closes by itself.
#include "arv/client/receive/down_file_form.h"
#include "arv/client/receive/file_open_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/qt_app.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Drives the real windows against an in-memory server, so clicks and keys run through the same
// signals as in the program. Window() wires the fakes into the dependencies, OpenReceiveWindow()
// shows the window and queues the load, and Settle() must run before a test reads the list. The
// callbacks refer to the fixture's members, so a window may not outlive the fixture; a local
// variable in the test body keeps to that.
class ReceiveWindowTest : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget is constructed.
  static void SetUpTestSuite() { EnsureApplication(); }
  ReceiveWindowTest() {
    server_.files = {{"S1", "one"}, {"S2", "two!"}};
    // The last two fields are lists framed by colons and paired by position: S1 is saved as
    // one.txt, S2 as two.txt.
    server_.bundleRows = {{"t", "x", "2005-03-07", "09:05:03", ":S1:S2:", ":one.txt:two.txt:"}};
  }

  std::unique_ptr<TFormDownFile> Window() {
    TReceiveWindowDeps deps;
    deps.Identity = [] { return TLoginIdentity{}; };
    deps.Links = FakeLinks(server_);
    deps.PollNow = [] {};
    deps.DialogFailed = [] {};
    deps.ShellOpen = [this](const fs::path& p) {
      opened_.push_back(p);
      return true;
    };
    // Answers with the temporary folder at once, so a click on Button_Down saves there without a
    // dialog to wait for.
    deps.PickFolder = [this](const std::vector<std::string>&) -> std::optional<fs::path> { return folder_.Path(); };
    return std::make_unique<TFormDownFile>(deps);
  }

  // Runs the queued load.
  static void Settle() {
    // Several passes, because handling one event can post another that a single pass may leave in
    // the queue.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  TFakeReceiveServer server_;
  TFakeMessageBox box_;
  TTempFolder folder_;
  std::vector<fs::path> opened_;
};

TEST_F(ReceiveWindowTest, OpensCentredWithIconsAndEscapeCloses) {
  auto window = Window();
  // Put in the corner first, so that a centred position later can only come from opening the
  // window.
  window->move(0, 0);
  ASSERT_TRUE(window->OpenReceiveWindow({"7", "42", "n", ""}));
  // The frame's geometry is reliable only once the window system has exposed the window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  Settle();
  const QPoint middle = window->screen()->availableGeometry().center();
  // The distance is the sum of both offsets: 6 across and 4 down still passes, 6 and 5 does not.
  EXPECT_LE((window->frameGeometry().center() - middle).manhattanLength(), 10) << "centred on the screen";
  ASSERT_EQ(window->LV_viewFile->topLevelItemCount(), 2);
  EXPECT_FALSE(window->LV_viewFile->topLevelItem(0)->icon(0).isNull()) << "each row shows its file type";
  // Sent to the list rather than the window, so the list must not swallow the key.
  QTest::keyClick(window->LV_viewFile, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible()) << "Escape closes the idle window";
}

TEST_F(ReceiveWindowTest, ShownForAMessageLoadsAndTheListFollowsTheChecks) {
  auto window = Window();
  EXPECT_TRUE(window->OpenReceiveWindow({"7", "42", "n", ""}));
  EXPECT_FALSE(window->OpenReceiveWindow({"8", "43", "n", ""})) << "showing already";
  Settle();
  ASSERT_EQ(window->Controller().State(), TDownFileState::Idle);
  ASSERT_EQ(window->LV_viewFile->topLevelItemCount(), 2);
  QTreeWidgetItem* first = window->LV_viewFile->topLevelItem(0);
  EXPECT_EQ(first->text(0), QStringLiteral("one.txt"));
  // "one" has 3 bytes; a size below 1 KB is shown as 0, not raised to 1.
  EXPECT_EQ(first->text(1), QStringLiteral("0 KB"));
  EXPECT_EQ(first->checkState(0), Qt::Checked);
  // isVisibleTo looks at the button's own shown or hidden state, whether or not the window itself
  // is on the screen.
  EXPECT_TRUE(window->Button_SelNone->isVisibleTo(window.get()));
  EXPECT_FALSE(window->Button_SelAll->isVisibleTo(window.get()));

  // A change made in code emits the same item signal as a click, which carries it to the
  // controller. two.txt stays checked, so the download remains possible.
  first->setCheckState(0, Qt::Unchecked);
  EXPECT_FALSE(window->Controller().Entries()[0].Checked);
  EXPECT_TRUE(window->Button_Down->isEnabled());
  window->Button_SelNone->click();
  EXPECT_FALSE(window->Button_Down->isEnabled());
  EXPECT_TRUE(window->Button_SelAll->isVisibleTo(window.get()));
  EXPECT_EQ(window->LV_viewFile->topLevelItem(1)->checkState(0), Qt::Unchecked);
  window->Button_SelAll->click();
  EXPECT_EQ(window->LV_viewFile->topLevelItem(1)->checkState(0), Qt::Checked);

  // The fakes answer within the call, so the file is complete when click() returns and no Settle()
  // is needed.
  window->Button_Down->click();
  EXPECT_EQ(ReadFileBytes(folder_.Path() / "two.txt"), "two!");
  EXPECT_EQ(window->Controller().State(), TDownFileState::Idle);
  window->Btn_Close->click();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ReceiveWindowTest, AFailedWindowRefusesCheckChanges) {
  // The bundle row still names S2, so the file is listed although the server no longer has its
  // bytes.
  server_.files.erase("S2");
  auto window = Window();
  window->OpenReceiveWindow({"7", "42", "n", ""});
  Settle();
  window->Button_Down->click();
  ASSERT_EQ(window->Controller().State(), TDownFileState::Failed);
  QTreeWidgetItem* item = window->LV_viewFile->topLevelItem(0);
  EXPECT_FALSE(item->flags() & Qt::ItemIsUserCheckable);
  // The missing flag stops only the user's clicks; setCheckState gets past it, so the window
  // itself has to put the old state back.
  item->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(item->checkState(0), Qt::Checked) << "the change is undone";
  EXPECT_TRUE(window->Controller().Entries()[0].Checked);
  EXPECT_FALSE(window->Button_Down->isEnabled());
}

TEST_F(ReceiveWindowTest, ServerUnreachableClosesTheWindowWithOneMessage) {
  // Connections are failed by kind: the receive window's load uses 'S', while opening a single
  // file uses 'D'.
  server_.connectFails['S'] = true;
  auto window = Window();
  window->OpenReceiveWindow({"7", "42", "n", ""});
  Settle();
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(box_.Calls().size(), 1u);
  // Box texts are GBK and this source is UTF-8, so the expected text is converted before
  // comparing.
  EXPECT_EQ(box_.Calls()[0].text, Utf8ToGbk("打开文件失败!").value());
}

TEST_F(ReceiveWindowTest, FileOpenWindowDownloadsOpensAndCloses) {
  TFormFileOpen dialog([] { return TLoginIdentity{}; }, FakeLinks(server_), [this](const fs::path& p) {
    opened_.push_back(p);
    return true;
  });
  const fs::path local = folder_.Path() / "OATEMP1";
  dialog.Prepare("S1", local, FileOpenSentFile);
  // exec() returns only when the dialog ends. No button is pressed here, so Accepted shows that it
  // closed by itself after the download.
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(ReadFileBytes(local), "one");
  EXPECT_EQ(opened_, std::vector<fs::path>{local});
  EXPECT_FALSE(dialog.ButtonClose->isEnabled());
}

}  // namespace
}  // namespace arv::test
