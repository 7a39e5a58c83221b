// The folder picker's dialog: the tree sets the text and the OK button, OK accepts or keeps the
// dialog open with the text selected.
#include "arv/widgets/dir_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "arv/platform/core/message_box.h"
#include "temp_tree.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

class FormDirTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "formdir_ui_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  TTempFolder folder_;
  TFakeMessageBox box_;
};

TEST_F(FormDirTest, TreeSelectionSetsTextAndEnablesOk) {
  for (const auto& options : {TDirPickerOptions::Client(), TDirPickerOptions::Controller()}) {
    TFormDir dialog(options);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录"));
    EXPECT_FALSE(dialog.btn_ok->isEnabled());
    dialog.SelectFolder(QString::fromStdString(folder_.Text()));
    EXPECT_EQ(dialog.edit_Dir->text().toStdString(), folder_.Text());
    EXPECT_TRUE(dialog.btn_ok->isEnabled());
  }
}

TEST_F(FormDirTest, OkCreatesTheTypedFolderAndAccepts) {
  TFormDir dialog(TDirPickerOptions::Client());
  dialog.SetFileNames({"a.txt"});
  dialog.show();
  const std::string typed = folder_.Text() + "/New/Sub";
  dialog.edit_Dir->setText(QString::fromStdString(typed));
  emit dialog.edit_Dir->textEdited(dialog.edit_Dir->text());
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
  folder_.Touch("file");
  dialog.edit_Dir->setText(QString::fromStdString(folder_.Text() + "/file/sub"));
  emit dialog.edit_Dir->textEdited(dialog.edit_Dir->text());
  dialog.btn_ok->setEnabled(true);
  dialog.btn_ok->click();
  EXPECT_FALSE(dialog.Accepted());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.edit_Dir->selectedText(), dialog.edit_Dir->text());
  EXPECT_EQ(box_.Calls().size(), 1u);
  dialog.btn_Cancel->click();
  EXPECT_FALSE(dialog.Accepted());
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace arv::test
