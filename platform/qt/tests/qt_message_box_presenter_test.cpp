/*
 * Checks how message-box flags become a Qt box and how a user's answer comes back as a Windows
 * button id. The layout tests call PrepareMessageBox and inspect the box without running it. The
 * answer tests call Show, which blocks until the box is answered, so a timer started beforehand
 * plays the user from inside the running event loop. The worker test starts Show on another thread
 * while the main thread handles events. The tests that run a box find it through OpenBox, which
 * looks at the application's active modal widget.
 */
#include "arv/platform/qt/qt_message_box_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <future>

#include <gtest/gtest.h>

#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/qt_app.h"

namespace arv::test {
namespace {

// Windows values, written out here as the callers' oracle.
enum : unsigned {
  // Button type, icon, default button and modality sit in separate hex digits, so one of each can
  // be joined with |: YESNO | ICONQUESTION | DEFBUTTON2 is 0x124.
  OKCANCEL = 0x1, ABORTRETRYIGNORE = 0x2, YESNOCANCEL = 0x3, YESNO = 0x4, RETRYCANCEL = 0x5,
  ICONERROR = 0x10, ICONQUESTION = 0x20, ICONWARNING = 0x30, ICONINFORMATION = 0x40,
  DEFBUTTON2 = 0x100, DEFBUTTON3 = 0x200, SYSTEMMODAL = 0x1000, TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct TLayoutCase {
  const char* name;
  unsigned flags;
  // The ids in the order the box must offer them; DEFBUTTON2 and DEFBUTTON3 count along this
  // order.
  std::vector<int> buttons;
  int defaultId;
  // 0 when Esc must answer nothing, as for YESNO, which has no Cancel; no button has the id 0.
  int escapeId;
  QMessageBox::Icon icon;
  bool onTop;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxLayoutTest : public ::testing::TestWithParam<TLayoutCase> {
 protected:
  // Widgets need a QApplication, so it has to exist before the test body prepares a box.
  MessageBoxLayoutTest() { TestApp(); }
};

TEST_P(MessageBoxLayoutTest, BoxIsLaidOutAsTheFlagsAsk) {
  const TLayoutCase& c = GetParam();
  TPreparedMessageBox prepared = PrepareMessageBox(Gbk("用户名不能为空!"), Gbk("KelvaroOA 提示"), c.flags);
  // Fatal, because the checks below dereference the box.
  ASSERT_TRUE(prepared.box);
  std::vector<int> ids;
  for (const auto& [button, id] : prepared.buttons) {
    ids.push_back(id);
    // Comparing two truth values checks both directions: the expected button is the default, and
    // no other button is. With an escapeId of 0 the right side of the next check is false for each
    // button, so none of them may be the escape button.
    EXPECT_EQ(button == static_cast<QAbstractButton*>(prepared.box->defaultButton()), id == c.defaultId) << "button " << id;
    EXPECT_EQ(button == prepared.box->escapeButton(), id == c.escapeId) << "button " << id;
  }
  EXPECT_EQ(ids, c.buttons);
  EXPECT_EQ(prepared.defaultId, c.defaultId);
  EXPECT_EQ(prepared.escapeId, c.escapeId);
  EXPECT_EQ(prepared.box->icon(), c.icon);
  EXPECT_EQ(prepared.box->windowFlags().testFlag(Qt::WindowStaysOnTopHint), c.onTop);
  // The same for each row: SYSTEMMODAL adds only the stay-on-top flag checked above, and TASKMODAL
  // changes neither.
  EXPECT_EQ(prepared.box->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(prepared.box->text(), QString::fromUtf8("用户名不能为空!"));
  EXPECT_EQ(prepared.box->windowTitle(), QString::fromUtf8("KelvaroOA 提示"));
}

// A default position past the last button falls back to the first: YESNO | DEFBUTTON3 gives IDYES.
// A lone OK button is also the escape button, so Esc answers IDOK there.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxLayoutTest,
    ::testing::Values(
        TLayoutCase{"Ok", 0, {IDOK}, IDOK, IDOK, QMessageBox::NoIcon, false},
        TLayoutCase{"OkCancelWarning", OKCANCEL | ICONWARNING, {IDOK, IDCANCEL}, IDOK, IDCANCEL,
                   QMessageBox::Warning, false},
        TLayoutCase{"OkCancelSecondDefault", OKCANCEL | DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL, IDCANCEL,
                   QMessageBox::NoIcon, false},
        TLayoutCase{"AbortRetryIgnore", ABORTRETRYIGNORE | ICONERROR, {IDABORT, IDRETRY, IDIGNORE}, IDABORT, 0,
                   QMessageBox::Critical, false},
        TLayoutCase{"YesNoCancelThirdDefault", YESNOCANCEL | DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL,
                   IDCANCEL, QMessageBox::NoIcon, false},
        TLayoutCase{"YesNoQuestion", YESNO | ICONQUESTION, {IDYES, IDNO}, IDYES, 0, QMessageBox::Question, false},
        TLayoutCase{"YesNoThirdDefaultFallsBack", YESNO | DEFBUTTON3, {IDYES, IDNO}, IDYES, 0, QMessageBox::NoIcon,
                   false},
        TLayoutCase{"RetryCancel", RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY, IDCANCEL, QMessageBox::NoIcon, false},
        TLayoutCase{"InformationSystemModal", ICONINFORMATION | SYSTEMMODAL, {IDOK}, IDOK, IDOK,
                   QMessageBox::Information, true},
        TLayoutCase{"TaskModal", TASKMODAL | ICONERROR, {IDOK}, IDOK, IDOK, QMessageBox::Critical, false},
        TLayoutCase{"UnknownTypeIsOk", 0x9, {IDOK}, IDOK, IDOK, QMessageBox::NoIcon, false}),
    [](const ::testing::TestParamInfo<TLayoutCase>& row) { return std::string(row.param.name); });

// What a user sees of a box: the whole caption in the title bar (beside the window's buttons), and
// one line break per line of the text however the text writes its breaks.
TEST(MessageBoxLookTest, CaptionFitsAndLineBreaksAreSingle) {
  TestApp();
  struct Row {
    const char* name;
    const char* text;
    const char* shown;
  } rows[] = {
      {"short text", "OK!", "OK!"},
      {"LF CR", "服务器地址设置成功。\n\r是否重新启动客户端？", "服务器地址设置成功。\n是否重新启动客户端？"},
      {"CR LF", "a\r\nb", "a\nb"},
      {"CR alone", "a\rb", "a\nb"},
  };
  const QString caption = QString::fromUtf8("KelvaroOA 提示");
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  // The caption is measured in bold as an estimate of the title bar's font. The icon and three
  // buttons take about 4 x 20 = 80 pixels, so the 100 added below leaves some 20 spare. The "OK!"
  // row matters most here, since its text is too short to widen the box by itself.
  const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(caption);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TPreparedMessageBox prepared = PrepareMessageBox(Gbk(row.text), Gbk("KelvaroOA 提示"), ICONWARNING);
    EXPECT_EQ(prepared.box->text(), QString::fromUtf8(row.shown));
    prepared.box->show();
    // The title bar holds the caption, the window icon and three buttons of about 20 pixels.
    EXPECT_GE(prepared.box->width(), captionWidth + 100) << "caption " << captionWidth;
    prepared.box->hide();
  }
}

// The last action is for boxes that ignore Esc: the click after it ends Show, which would
// otherwise keep the test waiting.
enum class TAction { ClickDefault, Escape, EscapeThenClickDefault };

struct TAnswerCase {
  const char* name;
  unsigned flags;
  TAction action;
  int expected;
};

void PrintTo(const TAnswerCase& c, std::ostream* os) { *os << c.name; }

class QtMessageBoxPresenterTest : public ::testing::TestWithParam<TAnswerCase> {
 protected:
  QtMessageBoxPresenterTest() { TestApp(); }
};

// Null while no modal widget is open, or when the active one is not a message box.
QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

// sendEvent delivers the key before it returns, so the caller can check at once whether the box
// closed.
void PressEscape(QMessageBox* box) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(box, &press);
}

TEST_P(QtMessageBoxPresenterTest, ShowAnswersWithTheButtonsId) {
  const TAnswerCase& c = GetParam();
  QtMessageBoxPresenter presenter;
  // The presenter is global to the program, so the earlier one is kept and put back before the
  // local presenter is destroyed.
  TMessageBoxPresenter* previous = CurrentMessageBoxPresenter();
  SetMessageBoxPresenter(&presenter);

  bool stillOpenAfterEscape = false;
  // Show does not return until the box is answered, so the answer has to come from a timer that
  // its event loop runs.
  QTimer answerer;
  answerer.setInterval(10);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    QMessageBox* box = OpenBox();
    // Early ticks may come before the box is on screen; the timer simply tries again 10 ms later.
    if (!box || !box->isVisible()) return;
    // Stopped before answering, so that one box gets one answer even if events are handled during
    // the click.
    answerer.stop();
    if (c.action != TAction::ClickDefault) {
      PressEscape(box);
      // Visible alone is not enough: the box must also still be the active modal widget.
      stillOpenAfterEscape = box->isVisible() && OpenBox() == box;
    }
    if (c.action != TAction::Escape) box->defaultButton()->click();
  });
  answerer.start();
  int answer = CurrentMessageBoxPresenter()->Show(Gbk("无法连接到服务器,是否进行服务器配置?"), Gbk("KelvaroOA 提示"), c.flags);
  SetMessageBoxPresenter(previous);

  EXPECT_EQ(answer, c.expected);
  if (c.action == TAction::EscapeThenClickDefault) {
    EXPECT_TRUE(stillOpenAfterEscape) << "Esc must not close this box";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QtMessageBoxPresenterTest,
    ::testing::Values(TAnswerCase{"OkDefault", ICONWARNING, TAction::ClickDefault, IDOK},
                      TAnswerCase{"YesNoSecondDefault", YESNO | ICONQUESTION | DEFBUTTON2, TAction::ClickDefault, IDNO},
                      TAnswerCase{"YesNoCancelThirdDefault", YESNOCANCEL | DEFBUTTON3, TAction::ClickDefault, IDCANCEL},
                      TAnswerCase{"AbortRetryIgnoreSecond", ABORTRETRYIGNORE | DEFBUTTON2, TAction::ClickDefault, IDRETRY},
                      TAnswerCase{"OkCancelEscape", OKCANCEL, TAction::Escape, IDCANCEL},
                      TAnswerCase{"OkEscape", ICONINFORMATION, TAction::Escape, IDOK},
                      TAnswerCase{"YesNoIgnoresEscape", YESNO, TAction::EscapeThenClickDefault, IDYES}),
    [](const ::testing::TestParamInfo<TAnswerCase>& row) { return std::string(row.param.name); });

TEST(QtMessageBoxPresenterThreadTest, WorkerThreadsBoxRunsOnTheGuiThread) {
  TestApp();
  QtMessageBoxPresenter presenter;
  QThread* boxThread = nullptr;
  QTimer answerer;
  answerer.setInterval(10);
  // The timer belongs to the main thread, so box and boxThread are touched there although the
  // worker asked for the box.
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    QMessageBox* box = OpenBox();
    if (!box || !box->isVisible()) return;
    answerer.stop();
    boxThread = box->thread();
    box->defaultButton()->click();
  });
  answerer.start();
  // The default is the second button, so the expected answer is IDNO rather than the first
  // button's IDYES.
  auto worker = std::async(std::launch::async, [&] { return presenter.Show("copy failed", "Copy", YESNO | DEFBUTTON2); });
  // The main thread must keep handling events while the worker waits for its answer; calling get()
  // straight away would block the thread that has to show the box.
  ASSERT_TRUE(ProcessEventsUntil([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(worker.get(), IDNO);
  EXPECT_EQ(boxThread, QApplication::instance()->thread());
}

}  // namespace
}  // namespace arv::test
