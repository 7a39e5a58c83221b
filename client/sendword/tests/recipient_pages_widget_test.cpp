/*
 * Exercises the recipient pages through their real Qt controls: each test finds a control by
 * object name, changes it as a user would, then checks both the visible lists and the code string
 * the pages collect. The directory comes from the shared test helper, and a callback stores what
 * the pages report as recent contacts. Reset comes first in each test, because it fills the
 * controls from the directory and unlocks them.
 */
#include "arv/client/sendword/recipient_pages_widget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "arv/testsupport/qt_app.h"
#include "test_directory.h"

namespace arv {
namespace {

class RecipientPagesWidgetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  // Matches on both type and object name, so renaming a control in the widget breaks the tests
  // that look it up here.
  template <class T>
  T* Child(const char* name) {
    T* child = pages_.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QStringList Names(const char* list) {
    QStringList names;
    auto* widget = Child<QListWidget>(list);
    for (int i = 0; i < widget->count(); ++i) names << widget->item(i)->text();
    return names;
  }
  // Clears the old selection first, so that rows is the whole selection whatever an earlier step
  // left behind.
  void Select(const char* list, std::initializer_list<int> rows) {
    auto* widget = Child<QListWidget>(list);
    widget->clearSelection();
    for (int row : rows) widget->item(row)->setSelected(true);
  }

  // Declared before pages_, which keeps a raw pointer to it; members are destroyed in reverse
  // order, so the directory outlives the widget.
  std::unique_ptr<TAllSysInfo> dir_ = test::MakeDirectory();
  TStringList recent_;
  TRecipientPagesWidget pages_{dir_.get(), [this](const std::string& codes) { recent_.push_back(codes); }};
};

TEST_F(RecipientPagesWidgetTest, ResetShowsTheDirectory) {
  pages_.Reset();
  EXPECT_EQ(Child<QTabWidget>("PCword")->currentIndex(), rpDepartStaff);
  EXPECT_EQ(Child<QListWidget>("cb_depart1")->count(), 6);
  EXPECT_EQ(Child<QComboBox>("CB_Depart")->count(), 6);
  EXPECT_EQ(Child<QComboBox>("CB_Depart")->currentIndex(), -1);
  EXPECT_EQ(Names("cb_info"), (QStringList{"g1", "g2"}));
  EXPECT_EQ(Names("lb_l4"), (QStringList{"nA1", "nA2", "nC1", "nC2", "nD1", "nX1"}));
  EXPECT_TRUE(Names("LB_L").isEmpty());
}

TEST_F(RecipientPagesWidgetTest, ControlsDriveThePicker) {
  pages_.Reset();
  auto* tabs = Child<QTabWidget>("PCword");

  tabs->setCurrentIndex(rpDeparts);
  Child<QListWidget>("cb_depart1")->item(2)->setCheckState(Qt::Checked);  // A
  EXPECT_EQ(pages_.CollectRecipients(), ";A1;A2;");

  tabs->setCurrentIndex(rpGroups);
  Child<QListWidget>("cb_info")->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(pages_.CollectRecipients(), ";A2;C1;C2;");

  tabs->setCurrentIndex(rpDepartStaff);
  // Two special entries come before A and B in the list, which puts C at index 4.
  Child<QComboBox>("CB_Depart")->setCurrentIndex(4);  // C
  EXPECT_EQ(Names("LB_L"), (QStringList{"nC1", "nC2"}));
  Select("LB_L", {1});
  QTest::mouseClick(Child<QPushButton>("BtnAdd2"), Qt::LeftButton);
  EXPECT_EQ(Names("LB_R"), QStringList{"nC2"});
  EXPECT_EQ(pages_.CollectRecipients(), ";C2;");

  tabs->setCurrentIndex(rpAnyStaff);
  // Rows 4 and 0 are nD1 and nA1. They arrive as nA1, nD1, because a move follows list order and
  // not the order of selection.
  Select("lb_l4", {4, 0});
  QTest::mouseClick(Child<QPushButton>("BtnAdd4"), Qt::LeftButton);
  EXPECT_EQ(Names("lb_r4"), (QStringList{"nA1", "nD1"}));
  EXPECT_EQ(pages_.CollectRecipients(), ";A1;D1;");
  EXPECT_EQ(pages_.MakeTargets(pages_.CollectRecipients(), test::Sender), ";D1;");
  Select("lb_r4", {0});
  QTest::mouseClick(Child<QPushButton>("BtnRemove4"), Qt::LeftButton);
  EXPECT_EQ(Names("lb_l4").last(), "nA1");
  QTest::mouseClick(Child<QPushButton>("BtnAddAll4"), Qt::LeftButton);
  EXPECT_TRUE(Names("lb_l4").isEmpty());
  QTest::mouseClick(Child<QPushButton>("BtnRemoveAll4"), Qt::LeftButton);
  EXPECT_TRUE(Names("lb_r4").isEmpty());

  tabs->setCurrentIndex(rpAllStaff);
  // All staff is collected as a lone ";" and not as a list of codes.
  EXPECT_EQ(pages_.CollectRecipients(), ";");
}

TEST_F(RecipientPagesWidgetTest, ReplyLocksThePages) {
  pages_.Reset();
  pages_.PrepareReply("C1");
  EXPECT_EQ(Child<QTabWidget>("PCword")->currentIndex(), rpAnyStaff);
  EXPECT_FALSE(Child<QTabWidget>("PCword")->isEnabled());
  EXPECT_EQ(Names("lb_r4"), QStringList{"nC1"});
  pages_.Reset();
  EXPECT_TRUE(Child<QTabWidget>("PCword")->isEnabled());
  EXPECT_TRUE(Child<QListWidget>("lb_l4")->isEnabled());
}

TEST_F(RecipientPagesWidgetTest, RecentContactsAfterASendFromPage4) {
  pages_.Reset();
  Child<QTabWidget>("PCword")->setCurrentIndex(rpAnyStaff);
  // Only the first send is reported: rpAnyStaff counts as picking people one by one, rpGroups does
  // not.
  pages_.NoteSent(";C1;");
  Child<QTabWidget>("PCword")->setCurrentIndex(rpGroups);
  pages_.NoteSent(";C2;");
  EXPECT_EQ(recent_, TStringList{";C1;"});
}

}  // namespace
}  // namespace arv
