/*
 * Runs the whole composer window against a link that only records SQL, so a test can type, click
 * Send and then read the statements that would have gone to the server. The fixture builds the
 * form with its link factory and callbacks, then logs in as the sender with the test directory.
 * Opening the window comes next, and whether it was hidden or already visible decides if its
 * contents are reset or kept. Message boxes are captured too, and their texts show how a send
 * ended.
 */
#include "arv/client/sendword/send_word_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QScreen>
#include <QTest>

#include "arv/client/sendword/recipient_pages_widget.h"
#include "arv/client/sendword/send_word_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/qt_app.h"
#include "test_directory.h"

namespace arv {
namespace {

// Lives in the fixture and not in the link, so the statements can still be read once the form has
// let go of its link.
struct TRecorded {
  std::vector<std::string> statements;
  int failures = 0;
};

// A link on which every step succeeds: Reconnect and Login report success and ExecSQL accepts any
// statement, so the form's own checks decide whether a send goes through.
class TRecordingLink : public TSendWordLink {
 public:
  explicit TRecordingLink(TRecorded& recorded) : recorded_(recorded) {}
  void SetOnError(std::function<void()>) override {}
  bool Reconnect() override { return true; }
  int Login(std::string_view, std::string_view) override { return 1; }
  bool ExecSQL(std::string_view sql) override {
    // Copies the text, because a string_view does not keep the caller's buffer alive after the
    // call.
    recorded_.statements.emplace_back(sql);
    return true;
  }

 private:
  TRecorded& recorded_;
};

class FormSendWordTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  // The callbacks capture this and write into recorded_ and recent_, so both members must be
  // constructed before the form and outlive it.
  FormSendWordTest() {
    TSendWordDeps deps;
    deps.LinkFactory = [this](const std::string&, int) { return std::make_shared<TRecordingLink>(recorded_); };
    deps.OnLinkFailure = [this] { ++recorded_.failures; };
    deps.AddRecentContacts = [this](const std::string& codes) { recent_.push_back(codes); };
    form_ = std::make_unique<TFormSendWord>(std::move(deps));
    TLoginIdentity login;
    login.UserCode = test::Sender;
    login.UserDepartCode = "A";
    login.ServerPort = 1;
    form_->SetLogin(login, dir_.get());
  }

  template <class T>
  T* Child(const char* name) {
    T* child = form_->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  std::unique_ptr<TAllSysInfo> dir_ = test::MakeDirectory();
  TRecorded recorded_;
  TStringList recent_;
  TFakeMessageBox boxes_;
  // Declared last so that it is destroyed first, while the directory, the records and the message
  // box fake it uses still exist.
  std::unique_ptr<TFormSendWord> form_;
};

TEST_F(FormSendWordTest, ShowingResetsAndSendGoesOut) {
  form_->OpenSendWord();
  auto* title = Child<QLineEdit>("edit_title");
  QTest::keyClicks(title, "hello");
  Child<QTabWidget>("PCword")->setCurrentIndex(rpAnyStaff);
  auto* candidates = Child<QListWidget>("lb_l4");
  candidates->item(2)->setSelected(true);  // C1
  // Raises the signal directly instead of simulating mouse events; the row was selected
  // beforehand, as a real double click would do.
  emit candidates->itemDoubleClicked(candidates->item(2));
  ASSERT_EQ(Child<QListWidget>("lb_r4")->count(), 1);
  QTest::keyClicks(Child<QPlainTextEdit>("mem_content"), "line");
  Child<QCheckBox>("CheckBoxReturn")->setChecked(true);

  QTest::mouseClick(Child<QPushButton>("ButtonSend"), Qt::LeftButton);
  // One send makes two statements: the first holds the title and text, the second the targets and
  // the receipt flag. The typed "line" goes out with a CR LF added at its end.
  ASSERT_EQ(recorded_.statements.size(), 2u);
  EXPECT_NE(recorded_.statements[0].find("'hello', 'line\r\n')"), std::string::npos) << recorded_.statements[0];
  EXPECT_NE(recorded_.statements[1].find("';C1;'"), std::string::npos);
  EXPECT_NE(recorded_.statements[1].find("'Y', 'INFO'"), std::string::npos) << "the receipt flag";
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, sendword_texts::SendDone());
  EXPECT_EQ(recent_, TStringList{";C1;"});
  EXPECT_TRUE(title->text().isEmpty());
  EXPECT_FALSE(Child<QCheckBox>("CheckBoxReturn")->isChecked());
  EXPECT_TRUE(Child<QPushButton>("ButtonSend")->isEnabled());
  EXPECT_EQ(Child<QListWidget>("lb_r4")->count(), 1) << "the choice stays";

  form_->hide();
  form_->OpenSendWord();
  EXPECT_EQ(Child<QListWidget>("lb_r4")->count(), 0) << "a new showing resets the pages";
  EXPECT_EQ(Child<QTabWidget>("PCword")->currentIndex(), rpDepartStaff);
}

TEST_F(FormSendWordTest, TypingStopsAtTheByteLimits) {
  form_->OpenSendWord();
  auto* title = Child<QLineEdit>("edit_title");
  // 38 bytes leave room for one two-byte GBK character under the limit of 40; a second would make
  // 42 and is refused whole.
  QTest::keyClicks(title, QString(38, 'x'));
  // Typed one character at a time: the first fits (40 bytes), the second not.
  title->insert(QString::fromUtf8("汉"));
  title->insert(QString::fromUtf8("字"));
  EXPECT_EQ(title->text(), QString(38, 'x') + QString::fromUtf8("汉"));
  title->clear();
  title->insert("a");
  // The character is dropped by itself, without blocking the "b" that follows.
  title->insert(QString::fromUtf8("\U0001F600"));  // GBK cannot hold the emoji
  title->insert("b");
  EXPECT_EQ(title->text(), "ab");

  auto* memo = Child<QPlainTextEdit>("mem_content");
  memo->setPlainText(QString(3996, 'y'));
  // setPlainText leaves the cursor at the start, so it is moved to the end before typing.
  QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(memo, "zz");  // the line's CR LF counts: 3996 + 2 + 2 is the limit
  QTest::keyClicks(memo, "w");
  EXPECT_EQ(memo->toPlainText(), QString(3996, 'y') + "zz");
}

TEST_F(FormSendWordTest, ReplyKeepsTheDraftOfAnOpenComposer) {
  form_->OpenSendWord();
  Child<QTabWidget>("PCword")->setCurrentIndex(rpAnyStaff);
  // Row 1 is A2. The picker is changed behind the widget's back, so Refresh is needed to bring the
  // lists into line.
  form_->Pages()->Picker().MoveToRecipients(rpAnyStaff, {1});
  form_->Pages()->Refresh();
  QTest::keyClicks(Child<QLineEdit>("edit_title"), "draft");
  QTest::keyClicks(Child<QPlainTextEdit>("mem_content"), "half a text");
  const auto radios = form_->findChildren<QRadioButton*>();
  ASSERT_EQ(radios.size(), 2);
  radios[0]->setChecked(true);  // 重要
  Child<QCheckBox>("CheckBoxReturn")->setChecked(true);

  // The window is visible, so the draft, importance and receipt choices stay and the title "T" is
  // not used. Only the recipients change: A2 gives way to D1.
  form_->OpenReplyTo("D1", "T");
  EXPECT_EQ(Child<QLineEdit>("edit_title")->text(), "draft");
  EXPECT_EQ(Child<QPlainTextEdit>("mem_content")->toPlainText(), "half a text");
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_TRUE(Child<QCheckBox>("CheckBoxReturn")->isChecked());
  ASSERT_EQ(Child<QListWidget>("lb_r4")->count(), 1) << "the recipients are the sender alone";
  EXPECT_EQ(Child<QListWidget>("lb_r4")->item(0)->text(), "nD1");
  EXPECT_FALSE(Child<QTabWidget>("PCword")->isEnabled());
}

TEST_F(FormSendWordTest, ReplyOpensFreshWithTheSender) {
  const std::string longTitle(40, 't');
  form_->OpenReplyTo("D1", longTitle);  // the window was hidden: fresh
  // The prefix is held in GBK, while the line edit's text is compared as UTF-8, hence the
  // conversion.
  EXPECT_EQ(Child<QLineEdit>("edit_title")->text().toStdString(),
            GbkToUtf8(sendword_texts::ReplyPrefix()).value() + longTitle);
  EXPECT_FALSE(Child<QTabWidget>("PCword")->isEnabled());
  ASSERT_EQ(Child<QListWidget>("lb_r4")->count(), 1);
  EXPECT_EQ(Child<QListWidget>("lb_r4")->item(0)->text(), "nD1");

  // 46 bytes: refused at the send, shortened by hand, then sent.
  QTest::mouseClick(Child<QPushButton>("ButtonSend"), Qt::LeftButton);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, sendword_texts::TitleTooLong());
  EXPECT_TRUE(recorded_.statements.empty());
  auto* title = Child<QLineEdit>("edit_title");
  title->setFocus();
  QTest::keyClick(title, Qt::Key_End);
  // The title is 46 bytes, a 6-byte prefix and 40 letters; removing six letters brings it to
  // exactly 40, which is accepted.
  for (int i = 0; i < 6; ++i) QTest::keyClick(title, Qt::Key_Backspace);
  QTest::mouseClick(Child<QPushButton>("ButtonSend"), Qt::LeftButton);
  EXPECT_EQ(boxes_.Calls().back().text, sendword_texts::SendDone());
  ASSERT_EQ(recorded_.statements.size(), 2u);
  EXPECT_NE(recorded_.statements[1].find("';D1;'"), std::string::npos);
}

TEST_F(FormSendWordTest, OpensCentredAndEscapeClosesIt) {
  // Starts in the corner, so the window can only end up centred if opening it moves it.
  form_->move(0, 0);
  form_->OpenSendWord();
  // The frame geometry is dependable only once the window system has shown the window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  const QPoint middle = form_->screen()->availableGeometry().center();
  EXPECT_LE((form_->frameGeometry().center() - middle).manhattanLength(), 10) << "centred on the screen";
  QTest::keyClicks(Child<QLineEdit>("edit_title"), "draft");
  QTest::keyClick(Child<QLineEdit>("edit_title"), Qt::Key_Escape);
  EXPECT_FALSE(form_->isVisible()) << "Escape closes the composer as its close button does";
}

}  // namespace
}  // namespace arv
