// The seal-file maker's dialog offscreen: start state, the create button's rule, the file
// questions, the keys, and every way a create ends, with its box.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QListView>
#include <QTest>

#include <filesystem>
#include <memory>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/sealmaker/seal_tool_form.h"
#include "arv/sealmaker/seal_writer.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/temp_folder.h"
#include "fake_file_dialogs.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Drives the dialog by clicking its buttons and typing into its fields, then checks the controls,
// the files on disk and the message boxes. The fixture hands the dialog a fake that answers file
// questions from a queue, so an answer has to be queued before the click that asks for it. A
// create is judged by its box, read through OnlyBox, and by whether the target exists. The failure
// rows reuse the fixture and arrange one fault each before clicking create. The last two tests
// take a recorded request and build the real Qt file dialog from it.
constexpr unsigned kErrorBox = 0x10;
constexpr unsigned kInformationBox = 0x40;

QString Ui(const char* utf8) { return QString::fromUtf8(utf8); }
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }
std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value(); }

// As 37 is odd, the pattern runs through all 256 byte values before it repeats, zero bytes
// included.
std::string Picture(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37) & 0xFF);
  return bytes;
}

// Gives each test its own temporary folder, a 3000-byte picture and a new dialog. The paths are
// built from dir_, so dir_ has to be declared before them.
class SealToolDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is made, so this comes before the
    // dialog.
    EnsureApplication();
    WriteFileBytes(picture_, Picture(3000));
    dlg_ = std::make_unique<CSealToolDlg>(files_);
  }

  // The click runs the question at once and takes the queued answer. Clicked without one, the fake
  // would report a cancel and the path would stay as it was.
  void ChoosePicture(const fs::path& path) {
    files_.SetNextFileName(Q(path));
    dlg_->ButtonSource->click();
  }
  void ChooseTarget(const fs::path& path) {
    files_.SetNextFileName(Q(path));
    dlg_->ButtonTarget->click();
  }
  void Fill(const char* name, const char* user, const char* password) {
    dlg_->EditSealName->setText(Ui(name));
    dlg_->EditUserName->setText(Ui(user));
    dlg_->EditPassword->setText(Ui(password));
  }
  // Leaves the dialog one click away from a successful create. The target is just a path so far;
  // no file exists there yet.
  void ReadyToCreate() {
    ChoosePicture(picture_);
    ChooseTarget(target_);
    Fill("合同专用章", "李明", "seal-pass");
  }
  // Focus and key tests need an active window, since QApplication::focusWidget() is null without
  // one. A failed assertion here leaves this helper only, and the calling test goes on.
  void ShowAndActivate() {
    dlg_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg_.get()));
  }
  // The one box the last create showed.
  TFakeMessageBox::Call OnlyBox() const {
    // Counts the boxes since the test began, so a test that creates twice cannot use this. EXPECT
    // is used because ASSERT cannot return from a function with a result; with no box, an empty
    // Call is returned instead of calling back() on an empty list.
    const auto calls = boxes_.Calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? TFakeMessageBox::Call{} : calls.back();
  }

  TTempFolder dir_;
  fs::path picture_ = dir_.Path() / "seal.bmp";
  fs::path target_ = dir_.Path() / "seal.bmp.esp";
  TFakeMessageBox boxes_;
  TFakeFileDialogs files_;
  // Declared after files_ so that it is destroyed first: the dialog puts its questions to that
  // object for as long as it lives.
  std::unique_ptr<CSealToolDlg> dlg_;
};

TEST_F(SealToolDlgTest, StartsEmptyWithCreateDisabled) {
  EXPECT_EQ(dlg_->windowTitle(), Ui("Zemk Office文档控件印章文件产生工具"));
  EXPECT_EQ(dlg_->ButtonClose->text(), Ui("关闭(&E)"));
  EXPECT_EQ(dlg_->ButtonCreate->text(), Ui("创建印章文件(&C)"));
  EXPECT_EQ(dlg_->ButtonSource->text(), Ui("选择原始印章文件:"));
  EXPECT_EQ(dlg_->ButtonTarget->text(), Ui("选择目标印章文件:"));
  EXPECT_EQ(dlg_->LabelSealName->text(), Ui("印章名称："));
  EXPECT_EQ(dlg_->LabelUserName->text(), Ui("使用人："));
  EXPECT_EQ(dlg_->LabelPassword->text(), Ui("印章口令(至少6位)："));
  EXPECT_FALSE(dlg_->ButtonCreate->isEnabled());
  for (QLineEdit* edit : {dlg_->EditTarget, dlg_->EditSealName, dlg_->EditUserName, dlg_->EditPassword})
    EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
  EXPECT_TRUE(dlg_->LabelSource->text().isEmpty());
  // These limits count characters, while the stored fields are cut by bytes, at 99, 49 and 31. A
  // full line can therefore still be shortened when written: 100 Chinese characters are 200 bytes
  // in GBK.
  EXPECT_EQ(dlg_->EditSealName->maxLength(), 100);
  EXPECT_EQ(dlg_->EditUserName->maxLength(), 50);
  EXPECT_EQ(dlg_->EditPassword->maxLength(), 32);
  EXPECT_EQ(dlg_->EditPassword->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(files_.Calls().empty());
}

TEST_F(SealToolDlgTest, TextsFitTheirControlsWhole) {
  // The controls stand where the dialog template puts them; the CJK texts must not be cut.
  for (QPushButton* button : {dlg_->ButtonClose, dlg_->ButtonCreate, dlg_->ButtonSource, dlg_->ButtonTarget}) {
    // The ampersand marks the shortcut letter and is not drawn as a character, so it is left out
    // of the width. The removal works on a copy and does not change the button.
    const int text = button->fontMetrics().horizontalAdvance(button->text().remove('&'));
    EXPECT_LE(text + 6, button->width()) << button->text().toStdString();
    EXPECT_LE(button->fontMetrics().height(), button->height()) << button->text().toStdString();
  }
  for (QLabel* label : {dlg_->LabelSealName, dlg_->LabelUserName, dlg_->LabelPassword}) {
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
        << label->text().toStdString();
  }
  // geometry() is relative to the parent, so it can be compared with the dialog's rectangle for
  // direct children only.
  for (QWidget* child : dlg_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    EXPECT_TRUE(dlg_->rect().contains(child->geometry())) << child->metaObject()->className();
}

// Each row after the first two leaves out one thing or varies the password, which shows that no
// single condition is enough on its own. The part after the loop checks that the button follows
// each keystroke in both directions.
TEST_F(SealToolDlgTest, CreateNeedsAllFourTextsAndSixPasswordCharacters) {
  struct TRow {
    const char* label;
    bool picture, target;
    const char* name;
    const char* user;
    const char* password;
    bool enabled;
  };
  for (const TRow& row : {
           TRow{"all", true, true, "章", "李", "123456", true},
           TRow{"five_character_password", true, true, "章", "李", "12345", false},
           TRow{"six_cjk_characters", true, true, "章", "李", "印章口令密码", true},
           TRow{"no_picture", false, true, "章", "李", "123456", false},
           TRow{"no_target", true, false, "章", "李", "123456", false},
           TRow{"no_name", true, true, "", "李", "123456", false},
           TRow{"no_user", true, true, "章", "", "123456", false},
       }) {
    // A new dialog for each row: a picture or target chosen earlier would carry over into the rows
    // that must lack it.
    dlg_ = std::make_unique<CSealToolDlg>(files_);
    if (row.picture) ChoosePicture(picture_);
    if (row.target) ChooseTarget(target_);
    Fill(row.name, row.user, row.password);
    EXPECT_EQ(dlg_->ButtonCreate->isEnabled(), row.enabled) << row.label;
  }
  // The sixth character enables, as it is typed.
  Fill("章", "李", "12345");
  ChoosePicture(picture_);
  ChooseTarget(target_);
  EXPECT_FALSE(dlg_->ButtonCreate->isEnabled());
  // setText left the cursor at the end, so the key makes 123456; the backspace below goes back to
  // five characters and must disable the button again.
  QTest::keyClick(dlg_->EditPassword, Qt::Key_6);
  EXPECT_TRUE(dlg_->ButtonCreate->isEnabled());
  QTest::keyClick(dlg_->EditPassword, Qt::Key_Backspace);
  EXPECT_FALSE(dlg_->ButtonCreate->isEnabled());
}

// The request is what the dialog asked for, and the label, PicturePath and PictureName are what it
// made of the answer. PictureName holds the file name without its folder.
TEST_F(SealToolDlgTest, PictureQuestionAndItsAnswer) {
  ChoosePicture(picture_);
  ASSERT_EQ(files_.Calls().size(), 1u);
  const TFileDialogRequest& asked = files_.Calls()[0];
  EXPECT_EQ(asked.kind, TFileDialogRequest::TKind::Open);
  EXPECT_EQ(asked.filterName, Ui("支持的图片类型(*.bmp,*.gif,*.jpg,*.jpeg)"));
  EXPECT_TRUE(asked.initialName.isEmpty());
  EXPECT_EQ(dlg_->LabelSource->text(), Q(picture_));
  EXPECT_EQ(dlg_->PicturePath(), Q(picture_));
  EXPECT_EQ(dlg_->PictureName(), "seal.bmp");

  files_.SetNextCancel();
  dlg_->ButtonSource->click();
  EXPECT_EQ(dlg_->PicturePath(), Q(picture_)) << "a cancelled question changes nothing";
  EXPECT_EQ(dlg_->LabelSource->text(), Q(picture_));
}

// The suggested name is the picture's full file name with .esp added, so seal.bmp gives
// seal.bmp.esp, and with no picture just the suffix remains. Calls 0 and 2 are the target
// questions; call 1 is the picture question between them.
TEST_F(SealToolDlgTest, TargetQuestionOffersThePictureNameWithEsp) {
  ChooseTarget(dir_.Path() / "first.esp");
  ChoosePicture(picture_);
  ChooseTarget(target_);
  ASSERT_EQ(files_.Calls().size(), 3u);
  EXPECT_EQ(files_.Calls()[0].initialName, ".esp") << "no picture chosen yet";
  EXPECT_EQ(files_.Calls()[2].initialName, "seal.bmp.esp");
  for (int i : {0, 2}) {
    const TFileDialogRequest& asked = files_.Calls()[static_cast<std::size_t>(i)];
    EXPECT_EQ(asked.kind, TFileDialogRequest::TKind::Save);
    EXPECT_EQ(asked.defaultSuffix, "esp");
    EXPECT_EQ(asked.filterName, Ui("Zemk加密的印章文件类型(*.esp)"));
    EXPECT_EQ(asked.patterns, QStringList{"*.esp"});
  }
  EXPECT_EQ(dlg_->EditTarget->text(), Q(target_));

  files_.SetNextCancel();
  dlg_->ButtonTarget->click();
  EXPECT_EQ(dlg_->EditTarget->text(), Q(target_)) << "a cancelled question changes nothing";
  // No such file exists on disk; the fake dialog hands back whatever path was queued.
  ChoosePicture(dir_.Path() / "other.gif");
  EXPECT_EQ(dlg_->EditTarget->text(), Q(target_)) << "another picture keeps the target";
}

TEST_F(SealToolDlgTest, CreateWritesWhatTheWriterWritesAndKeepsTheFields) {
  ReadyToCreate();
  ASSERT_TRUE(dlg_->ButtonCreate->isEnabled());
  dlg_->ButtonCreate->click();

  const fs::path reference = dir_.Path() / "reference.esp";
  // The same inputs go straight to the writer, with the two Chinese texts in GBK. The password is
  // plain ASCII and has the same bytes in either encoding.
  ASSERT_EQ(WriteSealFile(picture_, {Gbk("合同专用章"), Gbk("李明"), "seal-pass"}, reference), TSealStatus::Created);
  ASSERT_TRUE(fs::exists(target_));
  // Compared as a bool so that a mismatch does not print the binary contents of both files.
  EXPECT_TRUE(ReadFileBytes(target_) == ReadFileBytes(reference)) << "the dialog's seal file differs";

  const TFakeMessageBox::Call box = OnlyBox();
  // Boxes hold GBK text, so the whole message, path included, is converted before comparing.
  EXPECT_EQ(box.text, Gbk("创建印章文件：\n\n" + target_.string() + "\n\n成功！"));
  EXPECT_EQ(box.caption, Gbk("提示"));
  EXPECT_EQ(box.flags, kInformationBox);
  EXPECT_EQ(dlg_->EditSealName->text(), Ui("合同专用章"));
  EXPECT_EQ(dlg_->EditUserName->text(), Ui("李明"));
  EXPECT_EQ(dlg_->EditPassword->text(), "seal-pass");
  EXPECT_EQ(dlg_->EditTarget->text(), Q(target_));
  EXPECT_TRUE(dlg_->ButtonCreate->isEnabled()) << "another seal file can be made";
}

TEST_F(SealToolDlgTest, TypedTargetIsTheFileWritten) {
  ReadyToCreate();
  const fs::path typed = dir_.Path() / "typed.esp";
  // keyClicks adds to what is there, so without the clear the typed path would be appended to the
  // chosen one.
  dlg_->EditTarget->clear();
  QTest::keyClicks(dlg_->EditTarget, Q(typed));
  dlg_->ButtonCreate->click();
  EXPECT_TRUE(fs::exists(typed));
  EXPECT_FALSE(fs::exists(target_)) << "the path from the save dialog was overtyped";
  EXPECT_EQ(OnlyBox().text, Gbk("创建印章文件：\n\n" + typed.string() + "\n\n成功！"));
}

// insert() runs the field's input check and is refused as a whole if the result does not pass. The
// password field therefore stays empty, although GBK could hold the four letters before the won
// sign.
TEST_F(SealToolDlgTest, FieldsTakeOnlyWhatGbkHolds) {
  dlg_->EditSealName->insert(Ui("合同章"));
  dlg_->EditSealName->insert(Ui("\xF0\x9F\x98\x80"));
  EXPECT_EQ(dlg_->EditSealName->text(), Ui("合同章"));
  dlg_->EditPassword->insert(Ui("pass\xE2\x82\xA9"));  // the won sign: not in GBK
  EXPECT_TRUE(dlg_->EditPassword->text().isEmpty());
}

// The label does more than name the row: the test compares it to pick the fault to arrange. A
// renamed label without the same change there would run with no fault at all.
struct TFailureCase {
  const char* label;
  const char* utf8Message;  // followed by the path it names
  bool namesPicture;
};
void PrintTo(const TFailureCase& row, std::ostream* out) { *out << row.label; }

// The fixture already brings GoogleTest's Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second such base.
class SealToolFailures : public SealToolDlgTest, public ::testing::WithParamInterface<TFailureCase> {};

// Goes through the same steps for each row: arrange the fault, choose and fill in, create, undo
// process-wide limits, then check the box and fields. The create button has to be enabled despite
// the fault, which means the fault comes to light during the create itself.
TEST_P(SealToolFailures, ShowTheirMessageAndKeepTheFields) {
  const std::string label = GetParam().label;
  fs::path picture = picture_;
  fs::path target = target_;
  rlimit saved{};
  struct sigaction savedXfsz {};
  bool limited = false;
  if (label == "picture_gone") {
    // Chosen, then removed before the create.
  } else if (label == "picture_ends_early") {
    picture = "/sys/devices/system/cpu/online";  // says 4096 bytes, holds a few
    if (!fs::exists(picture)) GTEST_SKIP() << "no sysfs file that ends before its size";
  } else if (label == "picture_too_large") {
    picture = dir_.Path() / "huge.bmp";
    WriteFileBytes(picture, "");
    // Extends the empty file to 4294967296 bytes without writing them, one more than an unsigned
    // 32-bit size can hold.
    fs::resize_file(picture, std::uint64_t{1} << 32);
  } else if (label == "target_folder_missing") {
    target = dir_.Path() / "missing" / "seal.esp";
  } else if (label == "target_write_fails") {
    struct sigaction ignore {};
    // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit returns an
    // error that the writer can report.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &savedXfsz), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    // The seal file would take 308 + 3000 = 3308 bytes, so 1024 stops it part way. Just the soft
    // limit is lowered, which allows it to be raised again afterwards.
    limit.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    limited = true;
  }
  ChoosePicture(picture);
  ChooseTarget(target);
  Fill("合同专用章", "李明", "seal-pass");
  if (label == "picture_gone") fs::remove(picture);
  ASSERT_TRUE(dlg_->ButtonCreate->isEnabled());
  dlg_->ButtonCreate->click();
  // Undone before the checks, because the limit and the ignored signal apply to the whole process
  // and would reach later tests.
  if (limited) {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &savedXfsz, nullptr);
  }

  const TFakeMessageBox::Call box = OnlyBox();
  // Picture faults name the picture and target faults name the target, so a message with the wrong
  // path fails here.
  const fs::path named = GetParam().namesPicture ? picture : target;
  EXPECT_EQ(box.text, Gbk(GetParam().utf8Message + named.string()));
  EXPECT_EQ(box.caption, Gbk("提示"));
  EXPECT_EQ(box.flags, kErrorBox);
  EXPECT_FALSE(fs::exists(target)) << "no seal file, not even a partial one";
  EXPECT_EQ(dlg_->EditSealName->text(), Ui("合同专用章"));
  EXPECT_EQ(dlg_->EditPassword->text(), "seal-pass");
  EXPECT_EQ(dlg_->EditTarget->text(), Q(target));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SealToolFailures,
    ::testing::Values(TFailureCase{"picture_gone", "打开文件错误。\n\n", true},
                      TFailureCase{"picture_ends_early", "读取文件错误。\n\n", true},
                      TFailureCase{"picture_too_large", "图片文件过大。\n\n", true},
                      TFailureCase{"target_folder_missing", "打开目标文件错误。\n\n", false},
                      TFailureCase{"target_write_fails", "写入目标文件错误。\n\n", false}),
    [](const auto& row) { return std::string(row.param.label); });

// The list starts at the stop after the close button and ends with that button, so the loop makes
// one full round.
TEST_F(SealToolDlgTest, TabWalksTheControlsInTemplateOrder) {
  ShowAndActivate();
  EXPECT_EQ(QApplication::focusWidget(), dlg_->ButtonClose) << "the first tab stop has the focus";
  // The create button is disabled at start and so left out.
  const std::vector<QWidget*> expected{dlg_->ButtonSource, dlg_->ButtonTarget, dlg_->EditTarget, dlg_->EditSealName,
                                       dlg_->EditUserName, dlg_->EditPassword, dlg_->ButtonClose};
  for (QWidget* next : expected) {
    // The key goes to whichever widget has the focus now, so each step starts where the previous
    // one ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
  }
  // Filling in the dialog enables the create button without moving the focus from the close
  // button, so the next Tab shows where create stands in the order: between close and the picture
  // button.
  ReadyToCreate();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), dlg_->ButtonCreate);
}

// A QDialog normally passes Enter in a line edit on to its default button, which could close the
// dialog or start a create. Both effects are ruled out: the dialog stays visible, and there is
// neither a file nor a box.
TEST_F(SealToolDlgTest, EnterInAFieldKeepsTheDialogAndItsEntries) {
  ReadyToCreate();
  ShowAndActivate();
  for (QLineEdit* edit : {dlg_->EditTarget, dlg_->EditSealName, dlg_->EditUserName, dlg_->EditPassword}) {
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // The keypad's Enter has a key code of its own, so it is tried separately from Return.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(dlg_->isVisible()) << "closed by Enter in " << edit->text().toStdString();
  }
  EXPECT_EQ(dlg_->EditSealName->text(), Ui("合同专用章"));
  EXPECT_FALSE(fs::exists(target_)) << "Enter in a field creates nothing";
  EXPECT_TRUE(boxes_.Calls().empty());
}

// Enter acts on the button that has the focus: on create it writes the file and leaves the dialog
// open, on close it ends the dialog as rejected.
TEST_F(SealToolDlgTest, EnterPressesTheFocusedButton) {
  ReadyToCreate();
  ShowAndActivate();
  dlg_->ButtonCreate->setFocus();
  QTest::keyClick(dlg_->ButtonCreate, Qt::Key_Return);
  EXPECT_TRUE(fs::exists(target_));
  EXPECT_EQ(OnlyBox().flags, kInformationBox);
  EXPECT_TRUE(dlg_->isVisible());
  dlg_->ButtonClose->setFocus();
  QTest::keyClick(dlg_->ButtonClose, Qt::Key_Return);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(dlg_->result(), QDialog::Rejected);
}

TEST_F(SealToolDlgTest, EscapeAndTheCloseMnemonicEndTheDialog) {
  ReadyToCreate();
  ShowAndActivate();
  dlg_->EditSealName->setFocus();
  QTest::keyClick(dlg_->EditSealName, Qt::Key_Escape);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_FALSE(fs::exists(target_));

  // Escape has ended the first dialog, so the shortcut is tried on a new one. Nothing is filled
  // in, as closing does not depend on the entries.
  dlg_ = std::make_unique<CSealToolDlg>(files_);
  ShowAndActivate();
  dlg_->EditUserName->setFocus();
  QTest::keyClick(dlg_->EditUserName, Qt::Key_E, Qt::AltModifier);
  // A mnemonic clicks with the button's short animation.
  EXPECT_TRUE(arv::test::ProcessEventsUntil([&] { return !dlg_->isVisible(); })) << "Alt+E is the close button's";
}

// The real open dialog: every case of the picture types gets through, other files do not.
TEST(PictureFilterTest, RealOpenDialogListsPictureTypesInAnyCase) {
  EnsureApplication();
  TTempFolder dir;
  const QStringList pictures{"a.bmp", "b.GIF", "c.jpg", "d.JPG", "e.jpeg", "f.JPEG", "g.Bmp"};
  // The three extra names must stay hidden. The last, jpg, has no dot and would slip through a
  // pattern that compared just the ending letters.
  for (const QString& name : pictures + QStringList{"h.png", "i.esp", "jpg"})
    WriteFileBytes(dir.Path() / name.toStdString(), "x");

  TFakeFileDialogs asked;
  CSealToolDlg dlg(asked);
  // No answer is queued, so the dialog sees a cancel, but its request is recorded. The real dialog
  // below is then built from the very filter that the form asks for.
  dlg.ButtonSource->click();
  ASSERT_EQ(asked.Calls().size(), 1u);
  const std::unique_ptr<QFileDialog> dialog = PrepareFileDialog(asked.Calls()[0], nullptr, Q(dir.Path()));
  // Only Qt's own dialog has child widgets to search; listView is the object name of its file
  // list.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->show();
  auto* list = dialog->findChild<QListView*>("listView");
  ASSERT_NE(list, nullptr);
  // Reads the rows below the list's root, which is the folder shown, and sorts them so that the
  // view's order does not matter.
  auto listed = [&] {
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
      names << list->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
  };
  QStringList expected = pictures;
  expected.sort();
  // Qt's file model loads a folder in the background, so the list is read again until it matches
  // or the wait gives up.
  EXPECT_TRUE(arv::test::ProcessEventsUntil([&] { return listed() == expected; }))
      << listed().join(' ').toStdString();
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
}

// Builds the real save dialog from the form's recorded request, as above. The option is worded
// negatively: false means that the user is asked before an existing file is replaced.
TEST(PictureFilterTest, RealSaveDialogAsksBeforeOverwriting) {
  EnsureApplication();
  TTempFolder dir;
  TFakeFileDialogs asked;
  CSealToolDlg dlg(asked);
  dlg.ButtonTarget->click();
  ASSERT_EQ(asked.Calls().size(), 1u);
  const std::unique_ptr<QFileDialog> dialog = PrepareFileDialog(asked.Calls()[0], nullptr, Q(dir.Path()));
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
  EXPECT_EQ(dialog->defaultSuffix(), "esp");
  EXPECT_EQ(dialog->nameFilters().size(), 1);
}

}  // namespace
}  // namespace arv::test
