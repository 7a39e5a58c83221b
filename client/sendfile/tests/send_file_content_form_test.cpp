// The window offscreen: the file dialog seam, drops from the file manager, the list's columns, the
// Delete key, and closing.
#include "arv/client/sendfile/send_file_content_form.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/qt_app.h"
#include "sized_file.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>


namespace arv::test {
namespace {

namespace fs = std::filesystem;

// The window is built with the file dialog and the connections replaced, so a test drives real
// widgets without a user or a server.
class SendFileWindow : public ::testing::Test {
 public:
  static void SetUpTestSuite() { EnsureApplication(); }

 protected:
  SendFileWindow() {
    TSendFileWindowDeps deps;
    // Reads nextFiles_ when the dialog would open, so a test fills the list just before it clicks
    // the append button.
    deps.OpenFiles = [this](QWidget*) { return nextFiles_; };
    // Counts the attempts to connect and hands out no link. Both tests expect the count to stay 0.
    deps.Logic.LinkFactory = [this](const std::string&, int, char) -> std::shared_ptr<TSendFileLink> {
      ++links_;
      return nullptr;
    };
    form_ = std::make_unique<TFormSendFileContent>(TLoginIdentity{}, nullptr, deps);
  }
  QString File(const std::string& name, std::size_t size) {
    return QString::fromStdString(SizedFile(dir_, name, size).string());
  }
  QTreeWidget* List() const { return form_->findChild<QTreeWidget*>(QStringLiteral("LV_viewFile")); }
  std::vector<std::string> Texts() const { return test::BoxTexts(boxes_); }

  // Declared before dir_, which is initialised from it.
  TTempFolder temp_;
  fs::path dir_ = temp_.Path();
  TFakeMessageBox boxes_;
  QStringList nextFiles_;
  int links_ = 0;
  // Declared last and so destroyed first, while the fake boxes and the members used by the two
  // lambdas still exist.
  std::unique_ptr<TFormSendFileContent> form_;
};

TEST_F(SendFileWindow, AppendDropDeleteAndClose) {
  // Of the three files the empty one is refused with a warning, which leaves two rows. 1536 bytes
  // are 1.5 KB and 2560 are 2.5 KB; both show as "2 KB" because halves go to the even number.
  nextFiles_ = {File("a.bin", 1536), File("empty.txt", 0), File("b.bin", 2560)};
  form_->findChild<QPushButton*>(QStringLiteral("Button_append"))->click();
  ASSERT_EQ(List()->topLevelItemCount(), 2);
  EXPECT_EQ(List()->topLevelItem(0)->text(1), "2 KB");
  EXPECT_EQ(List()->topLevelItem(1)->text(1), "2 KB");
  EXPECT_EQ(List()->topLevelItem(1)->text(0).toStdString(), (dir_ / "b.bin").string());
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("不能发送大小为0字节的文件!")});

  // Must outlive both events below, which only point to it.
  QMimeData data;
  // Three addresses, of which one is new: c.txt joins the two listed files, a.bin is there already
  // and the third is no local file.
  data.setUrls({QUrl::fromLocalFile(File("c.txt", 10)), QUrl::fromLocalFile(File("a.bin", 1536)),
                QUrl(QStringLiteral("https://example.invalid/x"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  EXPECT_TRUE(enter.isAccepted()) << "file drops are welcome";
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  ASSERT_EQ(List()->topLevelItemCount(), 3) << "the listed file and the web address are left out ";
  EXPECT_TRUE(drop.isAccepted());

  // No row has been selected up to here, so the click must change nothing.
  form_->Button_deleteClick();
  EXPECT_EQ(List()->topLevelItemCount(), 3) << "nothing selected, nothing removed";
  // Row 0 is a.bin; once it is gone b.bin moves to the top.
  List()->setCurrentItem(List()->topLevelItem(0));
  List()->setFocus();
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  // The key press is delivered to the window, not to the list widget, so it is the window that has
  // to turn it into a removal.
  QApplication::sendEvent(form_.get(), &del);
  ASSERT_EQ(List()->topLevelItemCount(), 2);
  EXPECT_EQ(List()->topLevelItem(0)->text(0).toStdString(), (dir_ / "b.bin").string());

  // Nothing is being sent, so the close is accepted at once.
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(form_->HasFiles()) << "closing empties the list";
  EXPECT_EQ(links_, 0);
}

TEST_F(SendFileWindow, WithoutRecipientPagesASendStopsAtTheRecipientCheck) {
  ASSERT_TRUE(OpenSendFileWith(*form_, File("a.bin", 5).toStdString(), true));
  EXPECT_TRUE(form_->isVisible());
  form_->Button_SendClick();
  // Comparing the whole vector also proves that no second box followed the first.
  EXPECT_EQ(Texts(), std::vector<std::string>{Gbk("您没有选中发送人员!")});
  EXPECT_EQ(links_, 0);
  // The refused send must leave the buttons as they are when idle: Send shown, Stop hidden.
  EXPECT_TRUE(form_->findChild<QPushButton*>(QStringLiteral("Button_Send"))->isVisibleTo(form_.get()));
  EXPECT_FALSE(form_->findChild<QPushButton*>(QStringLiteral("Button_Stop"))->isVisibleTo(form_.get()));
}

}  // namespace
}  // namespace arv::test
