// The folder picker's dialog: the tree sets the text and the OK button, OK accepts or keeps the
// dialog open with the text selected.
#include "arv/widgets/dir_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "arv/platform/core/message_box.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

class FormDirTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  TTempFolder folder_;
  TFakeMessageBox box_;
};

TEST_F(FormDirTest, TreeSelectionSetsTextAndEnablesOk) {
  for (const auto& options : {TDirPickerOptions::Client(), TDirPickerOptions::Controller()}) {
    TFormDir dialog(options);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录"));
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
  const std::string typed = folder_.Path().string() + "/New/Sub";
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
  WriteFileBytes(folder_.Path() / "file", "x");
  dialog.edit_Dir->setText(QString::fromStdString(folder_.Path().string() + "/file/sub"));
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
