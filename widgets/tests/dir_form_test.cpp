// The folder picker's dialog: the tree sets the text and the OK button, OK accepts or keeps the
// dialog open with the text selected.
#include "arv/widgets/dir_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "arv/platform/core/message_box.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder and a fake message box, which keeps the calls for
// counting.
class FormDirTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  TTempFolder folder_;
  TFakeMessageBox box_;
};

TEST_F(FormDirTest, TreeSelectionSetsTextAndEnablesOk) {
  // Both presets have to act alike here, although their trees start at different roots.
  for (const auto& options : {TDirPickerOptions::Client(), TDirPickerOptions::Controller()}) {
    TFormDir dialog(options);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录"));
    // Before the dialog is shown nothing is chosen, so the text is empty and OK is off.
    EXPECT_FALSE(dialog.btn_ok->isEnabled());
    dialog.SelectFolder(QString::fromStdString(folder_.Path().string()));
    EXPECT_EQ(dialog.edit_Dir->text().toStdString(), folder_.Path().string());
    EXPECT_TRUE(dialog.btn_ok->isEnabled());
  }
}

TEST_F(FormDirTest, OkCreatesTheTypedFolderAndAccepts) {
  TFormDir dialog(TDirPickerOptions::Client());
  dialog.SetFileNames({"a.txt"});
  dialog.show();
  // Neither New nor Sub exists, so OK has to create two levels.
  const std::string typed = folder_.Path().string() + "/New/Sub";
  dialog.edit_Dir->setText(QString::fromStdString(typed));
  // QLineEdit sends textEdited only for input by the user, not for setText, so the test sends it
  // by hand.
  emit dialog.edit_Dir->textEdited(dialog.edit_Dir->text());
  // Typing enables OK only for a folder that exists, and click() does nothing on a disabled
  // button, so the button is switched on here.
  dialog.btn_ok->setEnabled(true);
  dialog.btn_ok->click();
  EXPECT_TRUE(dialog.Accepted());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Directory(), typed + "/");
  EXPECT_EQ(dialog.edit_Dir->text().toStdString(), typed + "/") << "the field shows the slash";
  EXPECT_TRUE(fs::is_directory(typed));
}

TEST_F(FormDirTest, InvalidTextKeepsTheDialogOpenWithTheTextSelected) {
  TFormDir dialog(TDirPickerOptions::Client());
  dialog.show();
  WriteFileBytes(folder_.Path() / "file", "x");
  // The parent of "sub" is a regular file, so the folder cannot be created and OK ends in the
  // warning.
  dialog.edit_Dir->setText(QString::fromStdString(folder_.Path().string() + "/file/sub"));
  emit dialog.edit_Dir->textEdited(dialog.edit_Dir->text());
  dialog.btn_ok->setEnabled(true);
  dialog.btn_ok->click();
  EXPECT_FALSE(dialog.Accepted());
  EXPECT_TRUE(dialog.isVisible());
  // With the whole text selected, the next key replaces it.
  EXPECT_EQ(dialog.edit_Dir->selectedText(), dialog.edit_Dir->text());
  EXPECT_EQ(box_.Calls().size(), 1u);
  dialog.btn_Cancel->click();
  EXPECT_FALSE(dialog.Accepted());
  EXPECT_FALSE(dialog.isVisible());
}

// A user whose home holds only hidden folders: the tree still offers the home folder itself, chosen
// at the start, and the whole file system below "/"; OK works at once.
TEST_F(FormDirTest, TreeStartsAtHomeWithTheWholeFileSystemBelowIt) {
  const fs::path home = folder_.Path() / "home";
  fs::create_directories(home / ".cache");
  // Set before the dialog is built, so that its tree starts from this home.
  TScopedEnv homeEnv("HOME", home.string());
  TFormDir dialog(TDirPickerOptions::Client());
  const TFolderRootsModel& folders = dialog.Folders();
  // The client's tree has two roots, home and "/"; the controller's, checked at the end, has "/"
  // alone.
  ASSERT_EQ(folders.RootCount(), 2);
  EXPECT_EQ(folders.FilePath(folders.index(0, 0)).toStdString(), home.string()) << "home first";
  EXPECT_EQ(folders.FilePath(folders.index(1, 0)).toStdString(), "/") << "then the root of everything";
  EXPECT_FALSE(folders.index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << "folder icons";
  EXPECT_TRUE(dialog.ShellTreeView1->rootIsDecorated()) << "the roots have their expand arrows";
  EXPECT_TRUE(folders.hasChildren(folders.index(1, 0)));

  dialog.show();
  // The first choice is made by the time the dialog is shown, and it enables OK without any click
  // in the tree.
  EXPECT_EQ(dialog.edit_Dir->text().toStdString(), home.string()) << "a folder is chosen at the start";
  EXPECT_TRUE(dialog.btn_ok->isEnabled());
  dialog.btn_ok->click();
  EXPECT_TRUE(dialog.Accepted());
  EXPECT_EQ(dialog.Directory(), home.string() + "/");

  TFormDir controller(TDirPickerOptions::Controller());
  ASSERT_EQ(controller.Folders().RootCount(), 1);
  EXPECT_EQ(controller.Folders().FilePath(controller.Folders().index(0, 0)).toStdString(), "/");
}

TEST_F(FormDirTest, FolderOutsideHomeHangsUnderTheRoot) {
  TScopedEnv homeEnv("HOME", (folder_.Path() / "home").string());
  fs::create_directories(folder_.Path() / "home");
  // Beside home and not inside it, so the way to it leads through the second root.
  const fs::path outside = folder_.Path() / "elsewhere" / "target";
  fs::create_directories(outside);
  TFormDir dialog(TDirPickerOptions::Client());
  dialog.show();
  dialog.SelectFolder(QString::fromStdString(outside.string()));
  EXPECT_EQ(dialog.edit_Dir->text().toStdString(), outside.string());
  const TFolderRootsModel& folders = dialog.Folders();
  QModelIndex top = dialog.ShellTreeView1->currentIndex();
  ASSERT_TRUE(top.isValid());
  std::vector<std::string> chain;
  // Climbs from the chosen folder and collects every level except the top one, which stays in top
  // for the check that follows.
  for (; top.parent().isValid(); top = top.parent()) chain.push_back(folders.FilePath(top).toStdString());
  EXPECT_EQ(folders.FilePath(top).toStdString(), "/") << "reached by opening folders from the top";
  // A path iterates as its root plus one part for each name: "/tmp/x/elsewhere/target" gives 5,
  // less 1 for "/" is 4, the same number as the folders collected.
  EXPECT_EQ(chain.size(), static_cast<std::size_t>(std::distance(outside.begin(), outside.end()) - 1));
  EXPECT_TRUE(dialog.ShellTreeView1->isExpanded(dialog.ShellTreeView1->currentIndex().parent()));
}

TEST_F(FormDirTest, TypedFolderIsAcceptedWithEnter) {
  const fs::path typed = folder_.Path() / "typed";
  fs::create_directories(typed);
  TFormDir dialog(TDirPickerOptions::Client());
  dialog.show();
  // Clearing the selection empties the text and turns OK off, so the typing below has to enable
  // it.
  dialog.ShellTreeView1->setCurrentIndex({});  // nothing chosen in the tree
  EXPECT_FALSE(dialog.btn_ok->isEnabled());
  dialog.edit_Dir->setFocus();
  dialog.edit_Dir->clear();
  // Real key presses send textEdited by themselves, so OK comes on once the text names an existing
  // folder, without the help the tests with setText need.
  QTest::keyClicks(dialog.edit_Dir, QString::fromStdString(typed.string()));
  QTest::keyClick(dialog.edit_Dir, Qt::Key_Return);
  EXPECT_TRUE(dialog.Accepted());
  EXPECT_EQ(dialog.Directory(), typed.string() + "/");
}

}  // namespace
}  // namespace arv::test
