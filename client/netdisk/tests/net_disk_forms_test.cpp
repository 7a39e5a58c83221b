// The library window and the upload dialog offscreen, on fake connections: the tree's pictures and
// folding, the list's columns, sorting and keys, the dialogs it opens, and the upload dialog's
// editors and limits.
#include "arv/client/netdisk/down_net_disk_form.h"
#include "arv/client/netdisk/net_disk_form.h"
#include "arv/client/netdisk/net_disk_up_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "arv/client/core/all_sys_info.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/qt_app.h"
#include "arv/widgets/arv_base_tree.h"
#include "net_disk_fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Real forms on fake servers. Window() wires the library window to the fake connections and to
// callbacks that stand in for the desktop and the file dialogs. These callbacks hold the fixture
// by pointer, so the forms are locals of each test and end before it does. Waiting code runs
// inside the forms' own event handling, where the hooks can press keys and look at widgets.
class NetDiskFormsTest : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is created, and one serves the whole
  // suite.
  static void SetUpTestSuite() { EnsureApplication(); }
  NetDiskFormsTest() {
    // C3, the uploader of the second document, is left out on purpose: the list shows an empty
    // cell for a code without a name.
    directory_.AddMan("B2", Gbk("李四"), "", "1");
    library_.categories = {{"1", "2", Gbk("规章")}};
    library_.folders = {{"10", "0", "0", Gbk("人事"), "1", "f10", "B2", "Y", ";A1;"},
                        {"11", "10", "10", "sub", "1", "f11", "B2", "N", ";"}};
    library_.documents = {
        {"5", "n5", "beta", "txt", "2", "1", "10", "B2", "N", Gbk("说明"), "", "2005-03-05", "10:00:00"},
        {"4", "n4", "Alpha", "doc", "2", "1", "10", "C3", "N", "t4", "", "2005-03-04", "11:30:00"}};
    // The contents differ, so the bytes that reach the desktop or the target folder tell which
    // document was taken.
    library_.files = {{"f10/n5", "five"}, {"f10/n4", "four!"}};
  }

  std::unique_ptr<TFormNetDisk> Window() {
    TNetDiskWindowDeps deps;
    deps.Identity = [] {
      TLoginIdentity login;
      login.UserCode = "A1";
      login.ServerPort = 1;
      return login;
    };
    deps.Directory = [this] { return &directory_; };
    deps.TTempFolder = temp_.Path();
    deps.Links = FakeLibraryLinks(library_);
    deps.UploadLinks = [this](const std::string&, int, char kind) -> std::shared_ptr<TSendFileLink> {
      return std::make_shared<TFakeUploadLink>(upload_, kind);
    };
    deps.ShellOpen = [this](const fs::path& path) {
      // The file is read at the moment it is handed over, so the test compares exactly what the
      // desktop would have been given.
      opened_.push_back(ReadFileBytes(path));
      return true;
    };
    deps.PickFolder = [this](const std::vector<std::string>&) -> std::optional<fs::path> { return into_.Path(); };
    deps.ChooseFiles = [this](QWidget*) { return chosen_; };
    auto window = std::make_unique<TFormNetDisk>(std::move(deps));
    // The kind has to be set before the window is opened, since it chooses both the caption and
    // the library to load.
    window->SetMainId("2");
    return window;
  }
  static void Settle() {
    // Handling one event may post another, so several rounds are run. This does not wait for work
    // that needs time; ProcessEventsUntil is used for that.
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
  }
  static QModelIndex IndexOf(TFormNetDisk& window, const QString& caption) {
    for (TTreeNode* node : window.TypeTree->Nodes().ItemOrder())
      if (FromGbk(node->Rec().Name) == caption)
        return window.TypeTree->IndexOf(node);
    return {};
  }
  // Types the text as key presses, a character at a time (QTest's own key clicks take ASCII only).
  static void Type(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      // A character beyond the basic plane takes two UTF-16 units, which must arrive in one key
      // press. The last line of the loop then skips the second unit.
      const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
      QApplication::sendEvent(widget, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
      QApplication::sendEvent(widget, &release);
      i += n - 1;
    }
  }
  static QStringList Column(const QTreeWidget& list, int column) {
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i) texts << list.topLevelItem(i)->text(column);
    return texts;
  }

  TFakeMessageBox boxes_;
  TAllSysInfo directory_;
  TFakeLibrary library_;
  TFakeUploadServer upload_;
  TTempFolder temp_;
  TTempFolder into_;
  std::vector<fs::path> chosen_;
  std::vector<std::string> opened_;
};

TEST_F(NetDiskFormsTest, TheWindowShowsTheLibraryAndItsDocuments) {
  auto window = Window();
  window->OpenWindow();
  Settle();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("规章制度"));
  const QModelIndex category = IndexOf(*window, QStringLiteral("规章"));
  const QModelIndex folder = IndexOf(*window, QStringLiteral("人事"));
  ASSERT_TRUE(category.isValid());
  ASSERT_TRUE(folder.isValid());
  EXPECT_EQ(window->TypeTree->currentIndex(), category) << "the first node is selected";
  EXPECT_FALSE(window->TypeTree->isExpanded(category)) << "all folded";
  EXPECT_FALSE(window->ButtonSave->isEnabled());
  EXPECT_EQ(window->ListViewFile->topLevelItemCount(), 0);
  // A folder shows another picture once selected; a category the same.
  const auto pictures = [&](const QModelIndex& index) {
    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    // Pixmaps have no comparison by content, so both states are turned into images, which compare
    // by their pixels.
    return std::pair{icon.pixmap(16, QIcon::Normal).toImage(), icon.pixmap(16, QIcon::Selected).toImage()};
  };
  EXPECT_NE(pictures(folder).first, pictures(folder).second);
  EXPECT_EQ(pictures(category).first, pictures(category).second);

  window->TypeTree->setCurrentIndex(folder);  // as a click does
  ASSERT_EQ(window->ListViewFile->topLevelItemCount(), 2);
  EXPECT_EQ(Column(*window->ListViewFile, 0), (QStringList{"beta.txt", "Alpha.doc"}));
  // The second cell is empty because C3 is not in the directory.
  EXPECT_EQ(Column(*window->ListViewFile, 1), (QStringList{QStringLiteral("李四"), ""}));
  // The library holds seconds as well; the list cuts the time to minutes, 10:00:00 to 10:00.
  EXPECT_EQ(Column(*window->ListViewFile, 2), (QStringList{"2005-03-05 10:00", "2005-03-04 11:30"}));
  EXPECT_EQ(Column(*window->ListViewFile, 3), (QStringList{QStringLiteral("说明"), "t4"}));
  EXPECT_TRUE(window->ButtonSave->isEnabled());

  // A header click sorts, a second one turns the order round.
  window->ListViewFile->header()->sectionClicked(0);
  EXPECT_EQ(Column(*window->ListViewFile, 0), (QStringList{"Alpha.doc", "beta.txt"}));
  EXPECT_EQ(window->ListViewFile->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  // At this point row 1 is beta.txt. The next click moves it to row 0, and the selection has to
  // move with it.
  window->ListViewFile->topLevelItem(1)->setSelected(true);
  window->ListViewFile->header()->sectionClicked(0);
  EXPECT_EQ(Column(*window->ListViewFile, 0), (QStringList{"beta.txt", "Alpha.doc"}));
  EXPECT_EQ(window->ListViewFile->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_TRUE(window->ListViewFile->topLevelItem(0)->isSelected()) << "the selection follows its row";

  // Return on a row opens the document (the open dialog downloads it and hands it to the desktop).
  window->ListViewFile->setFocus();
  // After the descending sort row 1 is Alpha.doc, stored as f10/n4, hence the content "four!"
  // below.
  window->ListViewFile->setCurrentItem(window->ListViewFile->topLevelItem(1));
  QTest::keyClick(window->ListViewFile, Qt::Key_Return);
  // Opening goes through event processing, so the test waits for the callback and does not check
  // right after the key.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, (std::vector<std::string>{"four!"}));

  // "下载(&D)..." downloads the selected rows through the download dialog, which closes itself.
  window->ListViewFile->selectAll();
  window->N1->trigger();
  // No waiting is needed: the call above returns once the download dialog has closed.
  EXPECT_EQ(ReadFileBytes(into_.Path() / "beta.txt"), "five");
  EXPECT_EQ(ReadFileBytes(into_.Path() / "Alpha.doc"), "four!");
  EXPECT_TRUE(boxes_.Calls().empty());

  // Escape closes the window and lets go of the tree; showing it again loads anew.
  QTest::keyClick(window.get(), Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->TypeTree->Nodes().Empty());
  // A new caption in the library proves that the second showing reads again and does not bring
  // back the old tree.
  library_.categories[0][2] = "again";
  window->OpenWindow();
  Settle();
  EXPECT_TRUE(IndexOf(*window, QStringLiteral("again")).isValid());
}

TEST_F(NetDiskFormsTest, TheUploadDialogKeepsItsEditorsToTheirLimits) {
  chosen_ = {WriteFileBytes(temp_.Path() / "a.txt", "aaa"), WriteFileBytes(temp_.Path() / "b.txt", "bbbb")};
  TNetDiskUpWindowDeps deps;
  deps.Logic.Identity = [] { return TLoginIdentity{}; };
  deps.Logic.Links = [this](const std::string&, int, char kind) -> std::shared_ptr<TSendFileLink> {
    return std::make_shared<TFakeUploadLink>(upload_, kind);
  };
  deps.ChooseFiles = [this](QWidget*) { return chosen_; };
  TFormNetDiskUp dialog(std::move(deps));
  dialog.SetTarget({"2", "f10", "1", "10", Gbk("规章>人事")});
  dialog.show();
  Settle();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("网络硬盘: 规章>人事"));
  EXPECT_FALSE(dialog.EditTitle->isEnabled()) << "nothing selected";

  dialog.Button_append->click();
  ASSERT_EQ(dialog.LV_viewFile->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.LV_viewFile->topLevelItem(0)->text(0), QString::fromStdString(chosen_[0].string()));
  // Sizes are shown in whole KB, so 4 bytes round down to 0.
  EXPECT_EQ(dialog.LV_viewFile->topLevelItem(1)->text(1), QStringLiteral("0 KB"));
  EXPECT_TRUE(dialog.EditTitle->isEnabled());
  // The file appended last is selected, and its title starts out as the file name.
  EXPECT_EQ(dialog.EditTitle->text(), QStringLiteral("b.txt"));

  // Typing: 40 GBK bytes at most, and nothing GBK cannot hold.
  dialog.EditTitle->clear();
  // Twenty Chinese characters of two GBK bytes each fill the 40 bytes, so the x would be byte 41
  // and is refused.
  Type(dialog.EditTitle, QStringLiteral("规章制度规章制度规章制度规章制度规章制度x"));
  EXPECT_EQ(dialog.EditTitle->text(), QStringLiteral("规章制度规章制度规章制度规章制度规章制度"));
  dialog.EditTitle->clear();
  // The character in the middle lies outside GBK and is dropped alone; the letters around it are
  // kept.
  Type(dialog.EditTitle, QStringLiteral("ab") + QString::fromUtf8("\xF0\x9F\x98\x80") + "c");
  EXPECT_EQ(dialog.EditTitle->text(), QStringLiteral("abc"));
  EXPECT_EQ(dialog.Controller().Rows()[1].Title, "abc");
  Type(dialog.MemoText, QStringLiteral("第一行"));
  QTest::keyClick(dialog.MemoText, Qt::Key_Return);
  Type(dialog.MemoText, QStringLiteral("two"));
  // The stored text separates lines with CR LF, while the editor itself works with a single line
  // feed, as the check further down shows.
  EXPECT_EQ(dialog.Controller().Rows()[1].Text, Gbk("第一行") + "\r\ntwo");
  dialog.ComboBoxChange->setCurrentIndex(1);
  // The second entry of the box stands for Y in the row.
  EXPECT_EQ(dialog.Controller().Rows()[1].Flag, "Y");

  // Selecting the other row shows its texts; what was typed stays with its row.
  dialog.LV_viewFile->setCurrentItem(dialog.LV_viewFile->topLevelItem(0));
  // Row 0 still has its initial values, which shows that the edits went to row 1 alone and that
  // the editors were reloaded.
  EXPECT_EQ(dialog.EditTitle->text(), QStringLiteral("a.txt"));
  EXPECT_EQ(dialog.MemoText->toPlainText(), QString());
  EXPECT_EQ(dialog.ComboBoxChange->currentIndex(), 0);
  dialog.LV_viewFile->setCurrentItem(dialog.LV_viewFile->topLevelItem(1));
  EXPECT_EQ(dialog.EditTitle->text(), QStringLiteral("abc"));
  EXPECT_EQ(dialog.MemoText->toPlainText(), QStringLiteral("第一行\ntwo"));

  // While the upload runs "中止" stands where "发送" was and the list cannot change.
  bool sawBusy = false;
  upload_.onWait = [&](int n) {
    // The hook also runs for later uploads and, with 0, for the insert. The widgets are examined
    // during the first upload, because click() returns only after the dialog has finished.
    if (n != 1) return;
    // isVisible() is true only if the parents are visible too, so this depends on the dialog
    // having been shown above.
    sawBusy = !dialog.Button_Send->isVisible() && dialog.Button_Stop->isVisible() && dialog.Button_Stop->isEnabled() &&
              !dialog.Button_append->isEnabled() && !dialog.Button_delete->isEnabled() &&
              !dialog.EditTitle->isEnabled();
  };
  dialog.Button_Send->click();
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(dialog.Uploaded());
  EXPECT_FALSE(dialog.isVisible()) << "closed after the success";
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("文件上传成功！")}));
}

TEST_F(NetDiskFormsTest, EscapeInTheDownloadDialogAsksToStop) {
  TFormDownNetDisk dialog([] { return TLoginIdentity{}; }, FakeLibraryLinks(library_));
  dialog.AddFile("f10/n5", into_.Path() / "beta.txt", "beta.txt");
  dialog.AddFile("f10/n4", into_.Path() / "Alpha.doc", "Alpha.doc");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("网络硬盘..."));
  boxes_.SetNextAnswer(IDYES);
  library_.onWait = [&](const std::string& op) {
    // Escape is pressed in the first transfer, when 2 of the 4 bytes are written. The check for
    // earlier boxes keeps it to one press, so the question is asked once.
    if (op == "download" && boxes_.Calls().empty()) QTest::keyClick(&dialog, Qt::Key_Escape);
  };
  // Returns when the dialog closes itself after the stop, so the checks below see the final state.
  dialog.exec();
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{Gbk("正在下载文件, 是否中止?")}));
  // The first file was cut off in the middle and the second not fetched, and neither may leave a
  // file under its name.
  EXPECT_FALSE(fs::exists(into_.Path() / "beta.txt"));
  EXPECT_FALSE(fs::exists(into_.Path() / "Alpha.doc"));
  EXPECT_NE(dialog.ListViewFile->topLevelItem(0)->text(1), QStringLiteral("100%"));
  EXPECT_TRUE(dialog.Controller().Finished());
}

}  // namespace
}  // namespace arv::test
