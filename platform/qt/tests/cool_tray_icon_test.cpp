#include "arv/platform/qt/cool_tray_icon.h"

#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <vector>

#include <gtest/gtest.h>

#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

// Copies of a QIcon share its cacheKey and separately made icons have different ones, so the tests
// can tell by the key which icon is current.
QIcon Coloured(Qt::GlobalColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

class CoolTrayIconTest : public ::testing::Test {
 protected:
  CoolTrayIconTest() {
    // Comes before the icons, because a QPixmap needs a running application object.
    TestApp();
    icons_ = {Coloured(Qt::red), Coloured(Qt::green), Coloured(Qt::blue)};
  }
  QList<QIcon> icons_;
};

TEST_F(CoolTrayIconTest, CyclingStepsThroughTheListAndWraps) {
  TCoolTrayIcon tray;
  tray.SetIconList(icons_);
  // No events are processed in this test, so the timer does not fire and the index moves just by
  // the direct StepCycle calls.
  tray.SetCycleInterval(350);
  EXPECT_EQ(tray.IconIndex(), 0);
  EXPECT_EQ(tray.CurrentIcon().cacheKey(), icons_[0].cacheKey());

  tray.SetCycleIcons(true);
  EXPECT_TRUE(tray.CycleIcons());
  EXPECT_EQ(tray.CycleInterval(), 350);
  // Four steps over three icons: the third wraps from 2 to 0, and the fourth leaves the index at
  // 1, away from the start, for the checks below.
  for (int expected : {1, 2, 0, 1}) {
    tray.StepCycle();
    EXPECT_EQ(tray.IconIndex(), expected);
    EXPECT_EQ(tray.CurrentIcon().cacheKey(), icons_[expected].cacheKey());
  }
  tray.SetCycleIcons(false);
  EXPECT_FALSE(tray.CycleIcons());
  EXPECT_EQ(tray.IconIndex(), 1) << "stopping keeps the icon shown";

  tray.SetIconIndex(7);
  EXPECT_EQ(tray.IconIndex(), 1) << "an index outside the list is ignored";
  // Index 1 would lie outside this list of one, so the reset to 0 matters here.
  tray.SetIconList({icons_[2]});
  EXPECT_EQ(tray.IconIndex(), 0) << "a new list starts at its first icon";
  EXPECT_EQ(tray.CurrentIcon().cacheKey(), icons_[2].cacheKey());

  tray.SetIconList({});
  // Must return before taking the remainder by a count of zero.
  tray.StepCycle();
  EXPECT_TRUE(tray.CurrentIcon().isNull());
}

TEST_F(CoolTrayIconTest, TheTimerDrivesCycling) {
  TCoolTrayIcon tray;
  tray.SetIconList(icons_);
  tray.SetCycleInterval(1);
  tray.SetCycleIcons(true);
  // Index 2 takes two timeouts from index 0, so a timer that fired once would not be enough.
  EXPECT_TRUE(ProcessEventsUntil([&] { return tray.IconIndex() == 2; }));
}

TEST_F(CoolTrayIconTest, MouseEventsFollowTheSwitches) {
  using Reason = QSystemTrayIcon::ActivationReason;
  // Each row gives the switches, the reported activations and what should follow: the number of
  // each signal, and whether the menu ends up open.
  struct Case {
    const char* name;
    bool ignoreMouse;
    bool leftPopup;
    std::vector<Reason> reasons;  // as the notification area reports them
    int clicks;
    int doubleClicks;
    bool menuShown;  // once the double-click interval has passed
  } cases[] = {
      {"left click", false, false, {QSystemTrayIcon::Trigger}, 1, 0, false},
      {"left click with left popup", false, true, {QSystemTrayIcon::Trigger}, 1, 0, true},
      {"double click", false, true, {QSystemTrayIcon::DoubleClick}, 0, 1, false},
      // A double-click arrives as a click and then the double-click: the held popup never opens.
      {"click then double click", false, true, {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}, 1, 1, false},
      {"ignored left click", true, true, {QSystemTrayIcon::Trigger}, 0, 0, false},
      {"ignored double click", true, false, {QSystemTrayIcon::DoubleClick}, 0, 0, false},
      {"middle click", false, true, {QSystemTrayIcon::MiddleClick}, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCoolTrayIcon tray;
    tray.SetDoubleClickWait(30);
    // Declared after the tray, so it is destroyed first; the tray's QPointer then turns null and
    // does not dangle.
    QMenu menu;
    menu.addAction("x");
    tray.SetPopupMenu(&menu);
    tray.SetLeftPopup(c.leftPopup);
    tray.SetIgnoreMouse(c.ignoreMouse);
    // The spies are connected before the first activation, since Clicked is emitted inside
    // HandleActivation itself.
    QSignalSpy clicked(&tray, &TCoolTrayIcon::Clicked);
    QSignalSpy doubleClicked(&tray, &TCoolTrayIcon::DoubleClicked);
    for (Reason reason : c.reasons) {
      tray.HandleActivation(reason);
      EXPECT_FALSE(menu.isVisible()) << "no popup inside the double-click interval";
    }
    // Returns at once for rows that start no delay, such as the ignored clicks.
    ProcessEventsUntil([&] { return !tray.PopupPending(); });
    EXPECT_FALSE(tray.PopupPending());
    // Longer than the 30 ms wait, so a popup that should have been cancelled would have opened by
    // now and be caught below.
    QTest::qWait(40);
    EXPECT_EQ(clicked.count(), c.clicks);
    EXPECT_EQ(doubleClicked.count(), c.doubleClicks);
    EXPECT_EQ(menu.isVisible(), c.menuShown);
    menu.hide();
  }
}

TEST_F(CoolTrayIconTest, StandInWindowActsAsTheIcon) {
  TCoolTrayIcon tray;
  tray.SetDoubleClickWait(30);
  tray.SetIconList(icons_);
  tray.SetHint(QString::fromUtf8("KelvaroOA 客户端 - 张三"));
  QMenu menu;
  menu.addAction("x");
  tray.SetPopupMenu(&menu);
  tray.SetLeftPopup(true);
  tray.ShowIcon();
  EXPECT_EQ(tray.StandIn(), nullptr) << "made only when asked for";
  tray.ShowStandIn(QString::fromUtf8("KelvaroOA 客户端"));
  QWidget* standIn = tray.StandIn();
  ASSERT_NE(standIn, nullptr);
  EXPECT_TRUE(standIn->isVisible());
  EXPECT_EQ(standIn->windowTitle(), QString::fromUtf8("KelvaroOA 客户端"));
  EXPECT_EQ(standIn->toolTip(), QString::fromUtf8("KelvaroOA 客户端 - 张三"));
  tray.SetHint(QString::fromUtf8("收到新消息"));
  EXPECT_EQ(standIn->toolTip(), QString::fromUtf8("收到新消息")) << "the hint follows";

  QSignalSpy doubleClicked(&tray, &TCoolTrayIcon::DoubleClicked);
  QTest::mouseDClick(standIn, Qt::LeftButton);
  EXPECT_EQ(doubleClicked.count(), 1);
  // Twice the 30 ms wait, enough for a popup left pending to show itself.
  QTest::qWait(60);
  EXPECT_FALSE(menu.isVisible()) << "a double-click opens no menu";
  QTest::mouseClick(standIn, Qt::LeftButton);
  // The menu needs the event loop here, because it opens when the delay timer fires.
  EXPECT_TRUE(ProcessEventsUntil([&] { return menu.isVisible(); }, 2000)) << "a click opens the menu";
  menu.hide();
  QTest::keyClick(standIn, Qt::Key_Menu);
  // Checked without running events: the key goes straight to OpenContextMenu, past the delay.
  EXPECT_TRUE(menu.isVisible()) << "the menu key opens it at once";
  menu.hide();

  QSignalSpy closed(&tray, &TCoolTrayIcon::StandInClosed);
  standIn->close();
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(standIn->isVisible()) << "the owner decides what closing means";
  // Hiding sends no close event, so the refusal to close does not hold the window open.
  tray.HideIcon();
  EXPECT_FALSE(standIn->isVisible()) << "the stand-in leaves with the icon";
}

TEST_F(CoolTrayIconTest, StateHoldsWithoutANotificationArea) {
  TCoolTrayIcon tray;
  EXPECT_FALSE(tray.IconVisible());
  tray.SetHint(QString::fromUtf8("收到新消息"));
  tray.ShowIcon();
  // IconVisible reports what ShowIcon and HideIcon last set, not what the desktop shows, so it
  // holds on an offscreen platform too.
  EXPECT_TRUE(tray.IconVisible());
  EXPECT_EQ(tray.Hint(), QString::fromUtf8("收到新消息"));
  tray.HideIcon();
  EXPECT_FALSE(tray.IconVisible());
}

}  // namespace
}  // namespace arv::test
