/*
 * Drives the real send window with simulated keys and clicks, against the loopback gateway and
 * with message boxes recorded instead of shown. A click runs through the window into an HTTP
 * request, and the answer comes back through the event loop. Tests therefore process events until
 * the send button is enabled again, and only then compare the labels, the boxes and the recorded
 * request lines.
 */
#include "arv/client/sms/handset_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "arv/client/sms/login_handset_form.h"
#include "sms_form_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;
using arv::test::ProcessEventsUntil;

class FormHandsetTest : public SmsFormTest {
 protected:
  // Stored before a form is opened. The password holds "@", a blank, "+" and "%", which all have
  // to be percent-encoded in the request.
  FormHandsetTest() { THandsetStore(settings_).SaveAccount({"13800000000", "p@ss w+d%"}); }

  std::unique_ptr<TFormHandset> Open(std::chrono::milliseconds timeout = 10s) {
    TFormHandsetDeps deps;
    deps.Settings = &settings_;
    deps.Timeout = timeout;
    // Pages the form wants to open are only collected, so no browser is started by a test.
    deps.OpenPage = [this](const std::string& page) { opened_.push_back(page); };
    auto form = std::make_unique<TFormHandset>(std::move(deps));
    form->show();
    // The focus and key steps that follow need a window that is really on the screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }

  static void TypeNumber(TFormHandset& form, const char* number) {
    form.Edit_handset->setFocus();
    QTest::keyClicks(form.Edit_handset, number);
    QTest::keyClick(form.Edit_handset, Qt::Key_Return);
  }

  // Sends and waits until "发送" is back.
  bool SendAndWait(TFormHandset& form) {
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // The click disables the button before it returns, so an enabled button means the send has
    // ended. When the send is refused at once the button stays enabled and this returns true
    // immediately.
    return ProcessEventsUntil([&] { return form.Button1->isEnabled(); });
  }

  std::vector<std::string> opened_;
};

TEST_F(FormHandsetTest, WhatIsTypedGoesOutOnceAsTheGatewayRequest) {
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), Ui("发送短信"));
  EXPECT_EQ(form->lbl_state->text(), Ui("发送状态："));
  EXPECT_EQ(form->Edit_num->text(), "0");
  EXPECT_TRUE(form->Edit_handset->hasFocus());

  TypeNumber(*form, "13911112222");
  TypeNumber(*form, "1353333444");  // one digit short
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Gbk("您的手机号码位数不正确！")});
  // The refused number is still in the field, so one more digit completes 1353333444 to
  // 13533334444.
  QTest::keyClicks(form->Edit_handset, "4");
  QTest::keyClick(form->Edit_handset, Qt::Key_Enter);
  EXPECT_TRUE(form->isVisible()) << "Enter adds a number and never closes the window";
  ASSERT_EQ(form->ListBox_handset->count(), 2);
  EXPECT_EQ(form->ListBox_handset->item(1)->text(), "13533334444");
  EXPECT_EQ(form->Edit_num->text(), "2");
  EXPECT_EQ(form->Edit_handset->text(), "");

  form->Memo_Content->setFocus();
  form->Memo_Content->insertPlainText(Ui("会议改到三点"));
  QTest::keyClick(form->Memo_Content, Qt::Key_Tab);
  EXPECT_TRUE(form->Edit_name->hasFocus()) << "Tab leaves the memo for the signature";
  QTest::keyClicks(form->Edit_name, "&");
  // The limit counts GBK bytes: three characters of two bytes each fill the six, so the fourth is
  // cut off. The "&" typed before them was not accepted, or it would have used up a byte.
  form->Edit_name->insert(Ui("李明王五"));
  EXPECT_EQ(form->Edit_name->text(), Ui("李明王")) << "6 bytes, no \"&\"";
  form->Edit_name->setText(Ui("李明"));
  QTest::keyClick(form->Edit_name, Qt::Key_Return);
  EXPECT_TRUE(gateway_.RequestLines().empty()) << "Enter in the signature sends nothing";

  // Holding the answer keeps the first send in flight while the second click arrives and the
  // sending state is checked.
  gateway_.HoldAnswers(true);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QTest::mouseClick(form->Button1, Qt::LeftButton);  // the double click's second click
  ASSERT_TRUE(gateway_.WaitForRequests(1));
  QApplication::processEvents();
  EXPECT_FALSE(form->Button1->isEnabled());
  EXPECT_EQ(form->lbl_state->text(), Ui("发送状态：正在发送，请您稍候..."));
  gateway_.HoldAnswers(false);
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Button1->isEnabled(); }));

  EXPECT_EQ(form->lbl_state->text(), Ui("发送状态：发送完毕！"));
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{Gbk("您的手机号码位数不正确！"), Gbk("手机短信发送成功！")}));
  // The text and the signature go out as GBK bytes, joined by a line break: "%0D%0A" stands
  // between the six characters of the memo and the two of the signature. The comma between the
  // recipients is encoded as "%2C" and the blank in the password as "%20", not "+".
  EXPECT_EQ(gateway_.RequestLines(),
            std::vector<std::string>{
                "GET /sms_xty/dl/data_control.jsp?fee_phone=13800000000&password=p%40ss%20w%2Bd%25"
                "&receive_phone=13911112222%2C13533334444&send_phone=13800000000"
                "&msg=%BB%E1%D2%E9%B8%C4%B5%BD%C8%FD%B5%E3%0D%0A%C0%EE%C3%F7 HTTP/1.1"})
      << "one request for the double click";
}

TEST_F(FormHandsetTest, EachAnswerKindShowsItsMessage) {
  TRefusingPort refusing;
  struct Row {
    const char* name;
    std::function<void()> prepare;
    std::string message;
  };
  // The messages are cut out of the page text: "短信处理<b>失败</b>，余额不足！请充值后再发送。" gives "失败，余额不足！",
  // without the tags and ending at the first "！". The refused connection comes last because it
  // changes the stored host, which no later row puts back.
  const Row rows[] = {
      {"success", [&] { gateway_.AnswerPage(TGatewayDouble::SuccessPage()); }, Gbk("手机短信发送成功！")},
      {"failure", [&] { gateway_.AnswerPage(TGatewayDouble::FailurePage()); }, Gbk("失败，余额不足！")},
      {"不成功 inside 成功！", [&] { gateway_.AnswerPage(TGatewayDouble::NotSuccessPage()); }, Gbk("不成功！")},
      {"garbage", [&] { gateway_.AnswerPage(TGatewayDouble::GarbagePage()); }, "T"},
      {"slow beyond the timeout", [&] { gateway_.AnswerSlowly(); }, Gbk("短信网关应答超时！")},
      {"connection refused", [&] { SetSetting("SMSHOST", refusing.Host()); }, Gbk("无法连接到短信网关！")},
  };
  for (const Row& row : rows) {
    row.prepare();
    boxes_.Clear();
    // The short timeout keeps the slow row quick, yet leaves the other rows time for a loopback
    // answer.
    auto form = Open(500ms);
    TypeNumber(*form, "13911112222");
    ASSERT_TRUE(SendAndWait(*form)) << row.name;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{row.message}) << row.name;
    ASSERT_EQ(boxes_.Calls().size(), 1u) << row.name;
    EXPECT_EQ(boxes_.Calls()[0].caption, Gbk("KelvaroOA 提示")) << row.name;
    EXPECT_EQ(boxes_.Calls()[0].flags, MB_OK) << row.name;
    EXPECT_EQ(form->lbl_state->text(), Ui("发送状态：发送完毕！")) << row.name;
  }
}

TEST_F(FormHandsetTest, WithoutAnAccountTheSettingsWindowAsksForOne) {
  THandsetStore(settings_).SaveAccount({"", ""});
  auto form = Open();
  TypeNumber(*form, "13911112222");
  // Set up before the click, because the account window is modal: mouseClick returns only after
  // that window has closed, too late to fill it in.
  TOnModal<TFormLoginHandset> fill([](TFormLoginHandset& dialog) {
    QTest::keyClicks(dialog.Edit_user, "13700000000");
    QTest::keyClicks(dialog.Edit_pass, "pw");
    QTest::keyClick(dialog.Edit_pass, Qt::Key_Return);
  });
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_TRUE(fill.Done());
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Gbk("请先设置您的短信帐号！")});
  EXPECT_TRUE(gateway_.RequestLines().empty()) << "no send without an account";
  EXPECT_TRUE(form->Button1->isEnabled());

  // The first click was spent on the account window. The recipient is still listed, so a second
  // click sends, now with the account just typed.
  ASSERT_TRUE(SendAndWait(*form));
  ASSERT_EQ(gateway_.RequestLines().size(), 1u);
  EXPECT_NE(gateway_.RequestLines()[0].find("?fee_phone=13700000000&password=pw&"), std::string::npos);
}

TEST_F(FormHandsetTest, SettingsButtonOpensTheAccountWindow) {
  auto form = Open();
  TOnModal<TFormLoginHandset> look([](TFormLoginHandset& dialog) {
    EXPECT_EQ(dialog.Edit_user->text(), "13800000000");
    dialog.reject();
  });
  // The handler above rejects the modal window; otherwise this click would not return.
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  EXPECT_TRUE(look.Done());
}

TEST_F(FormHandsetTest, NumbersAreDeletedFromThePopupOrWithDelete) {
  auto form = Open();
  TypeNumber(*form, "13911112222");
  TypeNumber(*form, "13533334444");
  TypeNumber(*form, "13911112222");
  // Three numbers were entered, but the third repeats the first.
  ASSERT_EQ(form->ListBox_handset->count(), 2) << "listed once";
  form->N1->trigger();
  EXPECT_EQ(form->ListBox_handset->count(), 2) << "nothing selected";
  // Row 0 is 13911112222, so 13533334444 moves up and is the one left.
  form->ListBox_handset->setCurrentRow(0);
  form->N1->trigger();
  ASSERT_EQ(form->ListBox_handset->count(), 1);
  EXPECT_EQ(form->ListBox_handset->item(0)->text(), "13533334444");
  EXPECT_EQ(form->Edit_num->text(), "1");
  form->ListBox_handset->setFocus();
  form->ListBox_handset->setCurrentRow(0);
  QTest::keyClick(form->ListBox_handset, Qt::Key_Delete);
  EXPECT_EQ(form->ListBox_handset->count(), 0);
  EXPECT_EQ(form->Edit_num->text(), "0");
}

TEST_F(FormHandsetTest, EscapeAndCancelCloseTheWindow) {
  auto form = Open();
  QTest::keyClick(form->Edit_handset, Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  form = Open();
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
}

TEST_F(FormHandsetTest, ClosingDuringASendEndsItWithoutABox) {
  gateway_.AnswerSlowly();
  // With a timeout of 60 s, a hang-up seen within the 10 s limit of WaitForHangUps comes from
  // closing the window, not from the timeout.
  auto form = Open(60s);
  TypeNumber(*form, "13911112222");
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  // The window may be closed only once the request has arrived; otherwise the test might not catch
  // a send in flight.
  ASSERT_TRUE(gateway_.WaitForRequests(1));
  QTest::keyClick(form->Edit_handset, Qt::Key_Escape);
  form.reset();
  EXPECT_TRUE(gateway_.WaitForHangUps(1)) << "the request is given up with the window";
  // Gives an answer posted late the chance to run, so that a box it might show would be caught by
  // the next check.
  QApplication::processEvents();
  EXPECT_TRUE(boxes_.Calls().empty());
}

}  // namespace
}  // namespace arv::test
