// TFormCheckNewVersion offscreen: the window as the product lays it out, invisible or visible as its
// caller asks, the check run by its timer, the stop button and dragging while a download waits.
#include "arv/client/update/check_new_version_form.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/signed_update.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Runs the real window on a scripted link whose transfer callback spins the event loop until the
// link is aborted, so timers, keys and mouse events reach the window in the middle of a download.
// The link comes into being only when the check asks the factory for it, so link_ stays null until
// the check timer has ticked. One test looks at the freshly built window, one lets the check run
// to its end, and one acts from a timer of its own while the updater's transfer waits.
class CheckNewVersionFormTest : public ::testing::Test {
 protected:
  // A QApplication has to exist before the first widget is built, so it is made before any test
  // body runs.
  static void SetUpTestSuite() { EnsureApplication(); }

  // The lambdas capture the fixture, so a window built from these must not outlive it; the tests
  // keep their windows as locals.
  TCheckNewVersionDeps Deps() {
    TCheckNewVersionDeps deps;
    deps.Identity = [] { return TLoginIdentity{}; };
    deps.ClientVersion = "2.3";
    deps.Links = [this](const std::string&, int, char) -> std::shared_ptr<TUpdateLink> {
      link_ = std::make_shared<TFakeUpdateLink>(script_);
      link_->DuringTransfer = [this] { ProcessEventsUntil([this] { return link_->aborted || release_; }); };
      return link_;
    };
    deps.DownloadFolder = dir_.Path();
    deps.Key = key_.PublicKey();
    deps.Wait = [](std::chrono::milliseconds) {};
    deps.StartUpdater = [](const fs::path&) { return false; };
    deps.Messenger = &messenger_;
    deps.CloseMainWindow = [] {};
    return deps;
  }

  TTempFolder dir_;
  TTestSigningKey key_;
  // In order: connects, login result 1, two version replies, the signed updater, no client
  // program. The client program can be left out because the one test that downloads stops during
  // the updater's transfer.
  TFakeUpdateLink::Script script_{true, 1, {{"2.4", 5000}, {"2.4", 5000}},
                                  SignedBytes(key_.File(), TUpdateRole::Updater, std::string(5000, 'u')),
                                  std::nullopt};
  std::shared_ptr<TFakeUpdateLink> link_;
  TFakeWindowMessenger messenger_;
  TFakeMessageBox boxes_;
  bool release_ = false;
};

TEST_F(CheckNewVersionFormTest, LayoutAndBlending) {
  TFormCheckNewVersion invisible(Deps(), true);
  EXPECT_EQ(invisible.windowTitle(), QString::fromUtf8("检查新版本"));
  EXPECT_EQ(invisible.size(), QSize(322, 83));
  EXPECT_TRUE(invisible.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(invisible.windowOpacity(), 0.0) << "the check after a login is not seen";
  EXPECT_EQ(invisible.btn_Stop->text(), QString::fromUtf8("中止"));
  EXPECT_FALSE(invisible.btn_Stop->isEnabled());
  EXPECT_FALSE(invisible.ProgressShow->isVisibleTo(&invisible));
  EXPECT_EQ(invisible.TimerPro->interval(), 500);
  EXPECT_EQ(invisible.TimerStart->interval(), 500);
  EXPECT_FALSE(invisible.TimerStart->isActive()) << "off until shown";

  TFormCheckNewVersion visible(Deps(), false);
  EXPECT_EQ(visible.windowOpacity(), 1.0) << "the tray item's check is seen";
}

TEST_F(CheckNewVersionFormTest, TheCheckRunsFromItsTimerAndClosesTheWindow) {
  // Equal to ClientVersion, so it does not sort after it and the check ends without a question or
  // a transfer.
  script_.versions = {{"2.3", 100}};
  TFormCheckNewVersion window(Deps(), true);
  window.show();
  EXPECT_EQ(window.lb_showing->text(), QString::fromUtf8("正在检测版本信息..."));
  EXPECT_TRUE(window.TimerStart->isActive());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.isVisible(); }));
  EXPECT_EQ(window.Controller().Outcome(), TCheckOutcome::UpToDate);
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatetext::UpToDate)});
  EXPECT_EQ(window.windowOpacity(), 0.0) << "never shown for an equal version";
}

TEST_F(CheckNewVersionFormTest, EscapeDoesNotCloseItButStopDoes) {
  TFormCheckNewVersion window(Deps(), true);
  boxes_.SetNextAnswer(IDYES);  // the update question
  bool checked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Before the tick of TimerStart there is no link, and before the last call is "updater" no
    // transfer waits. The watch goes on firing every 10 ms, so checked is set first to let the
    // body run once.
    if (checked || !link_ || link_->calls.empty() || link_->calls.back() != "updater") return;
    checked = true;
    // The download waits: the window shows, can be dragged and does not close on Escape.
    EXPECT_EQ(window.windowOpacity(), 1.0);
    EXPECT_TRUE(window.ProgressShow->isVisible());
    EXPECT_EQ(window.lb_showing->text(), QString::fromUtf8("正在下载升级文件,请稍候..."));
    EXPECT_TRUE(window.TimerPro->isActive());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    const QPoint before = window.pos();
    QTest::mousePress(window.Panel, Qt::LeftButton, {}, QPoint(5, 5));
    // Built by hand so that the left button counts as held during the move while no button changes
    // state. From the press at (5, 5) to (25, 15) gives the expected shift of (20, 10).
    QMouseEvent move(QEvent::MouseMove, QPointF(25, 15), window.Panel->mapToGlobal(QPointF(25, 15)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(window.Panel, &move);
    QTest::mouseRelease(window.Panel, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_EQ(window.pos() - before, QPoint(20, 10)) << "the panel drags the window";
    ASSERT_TRUE(window.btn_Stop->isEnabled());
    // The first answer went to the update question. This one must be set before the click, because
    // click() runs the stop handling at once.
    boxes_.SetNextAnswer(IDYES);  // "是否中止升级程序?"
    window.btn_Stop->click();
  });
  watch.start(10);
  window.show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !window.isVisible(); }));
  EXPECT_TRUE(checked);
  EXPECT_EQ(window.Controller().Outcome(), TCheckOutcome::Stopped);
  EXPECT_TRUE(link_->aborted);
  // Two boxes and no failure text: a transfer aborted by the user is not reported as failed.
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::StopQuestion)}));
}

}  // namespace
}  // namespace arv::test
