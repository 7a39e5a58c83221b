#include "arv/platform/qt/cool_tray_icon.h"

#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

QIcon Coloured(Qt::GlobalColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

class CoolTrayIconTest : public ::testing::Test {
 protected:
  CoolTrayIconTest() {
    TestApp();
    icons_ = {Coloured(Qt::red), Coloured(Qt::green), Coloured(Qt::blue)};
  }
  QList<QIcon> icons_;
};

TEST_F(CoolTrayIconTest, CyclingStepsThroughTheListAndWraps) {
  TCoolTrayIcon tray;
  tray.SetIconList(icons_);
  tray.SetCycleInterval(350);
  EXPECT_EQ(tray.IconIndex(), 0);
  EXPECT_EQ(tray.CurrentIcon().cacheKey(), icons_[0].cacheKey());

  tray.SetCycleIcons(true);
  EXPECT_TRUE(tray.CycleIcons());
  EXPECT_EQ(tray.CycleInterval(), 350);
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
  tray.SetIconList({icons_[2]});
  EXPECT_EQ(tray.IconIndex(), 0) << "a new list starts at its first icon";
  EXPECT_EQ(tray.CurrentIcon().cacheKey(), icons_[2].cacheKey());

  tray.SetIconList({});
  tray.StepCycle();
  EXPECT_TRUE(tray.CurrentIcon().isNull());
}

TEST_F(CoolTrayIconTest, TheTimerDrivesCycling) {
  TCoolTrayIcon tray;
  tray.SetIconList(icons_);
  tray.SetCycleInterval(1);
  tray.SetCycleIcons(true);
  EXPECT_TRUE(ProcessEventsUntil([&] { return tray.IconIndex() == 2; }));
}

TEST_F(CoolTrayIconTest, MouseEventsFollowTheSwitches) {
  struct Case {
    const char* name;
    bool ignoreMouse;
    bool leftPopup;
    QSystemTrayIcon::ActivationReason reason;
    int clicks;
    int doubleClicks;
    bool menuShown;
  } cases[] = {
      {"left click", false, false, QSystemTrayIcon::Trigger, 1, 0, false},
      {"left click with left popup", false, true, QSystemTrayIcon::Trigger, 1, 0, true},
      {"double click", false, true, QSystemTrayIcon::DoubleClick, 0, 1, false},
      {"ignored left click", true, true, QSystemTrayIcon::Trigger, 0, 0, false},
      {"ignored double click", true, false, QSystemTrayIcon::DoubleClick, 0, 0, false},
      {"middle click", false, true, QSystemTrayIcon::MiddleClick, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCoolTrayIcon tray;
    QMenu menu;
    menu.addAction("x");
    tray.SetPopupMenu(&menu);
    tray.SetLeftPopup(c.leftPopup);
    tray.SetIgnoreMouse(c.ignoreMouse);
    QSignalSpy clicked(&tray, &TCoolTrayIcon::Clicked);
    QSignalSpy doubleClicked(&tray, &TCoolTrayIcon::DoubleClicked);
    tray.HandleActivation(c.reason);
    EXPECT_EQ(clicked.count(), c.clicks);
    EXPECT_EQ(doubleClicked.count(), c.doubleClicks);
    EXPECT_EQ(menu.isVisible(), c.menuShown);
    menu.hide();
  }
}

TEST_F(CoolTrayIconTest, StateHoldsWithoutANotificationArea) {
  TCoolTrayIcon tray;
  EXPECT_FALSE(tray.IconVisible());
  tray.SetHint(QString::fromUtf8("收到新消息"));
  tray.ShowIcon();
  EXPECT_TRUE(tray.IconVisible());
  EXPECT_EQ(tray.Hint(), QString::fromUtf8("收到新消息"));
  tray.HideIcon();
  EXPECT_FALSE(tray.IconVisible());
}

}  // namespace
}  // namespace arv::test
