/*
 * Drives the account window with key and mouse events and checks what reaches the settings file,
 * the message boxes and the page opener. Each test prepares the settings first and then calls
 * Open, because the form loads the account when it is shown. Results are read back from the file
 * or through a new THandsetStore, not from the form's own state.
 */
#include "arv/client/sms/login_handset_form.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "arv/client/core/client_shell.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "sms_form_fixture.h"

namespace arv::test {
namespace {

class FormLoginHandsetTest : public SmsFormTest {
 protected:
  // The opener records addresses in opened_ instead of starting a browser. It captures the
  // fixture, so the form must not outlive the test. Waiting for exposure comes before any key or
  // focus check, which need a window that is really on screen.
  std::unique_ptr<TFormLoginHandset> Open() {
    auto form = std::make_unique<TFormLoginHandset>(
        TLoginHandsetDeps{&settings_, "Zq", [this](const std::string& page) { opened_.push_back(page); }});
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  // Reads the file directly, so the tests compare the scrambled value as written and not a decoded
  // one.
  std::string Stored(std::string_view key) const { return TIniFile(file_).ReadString("SYSTEM", key, ""); }

  std::vector<std::string> opened_;
};

TEST_F(FormLoginHandsetTest, ShowsTheStoredAccountAndSavesItScrambled) {
  THandsetStore(settings_, "Zq").SaveAccount({"13800000000", Gbk("旧密码")});
  auto form = Open();
  EXPECT_EQ(form->windowTitle(), Ui("设置"));
  EXPECT_EQ(form->Edit_user->text(), "13800000000");
  EXPECT_EQ(form->Edit_pass->text(), Ui("旧密码"));
  EXPECT_EQ(form->Edit_pass->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(form->Edit_user->hasFocus());

  form->Edit_user->clear();
  // Of the 15 keys, x and - are refused; 1370000 and 0000 make up the 11 digits, so the final 99
  // finds no room.
  QTest::keyClicks(form->Edit_user, "1370000x0000-99");
  EXPECT_EQ(form->Edit_user->text(), "13700000000") << "digits only, at most 11";
  QTest::keyClick(form->Edit_user, Qt::Key_Tab);
  EXPECT_TRUE(form->Edit_pass->hasFocus());
  form->Edit_pass->clear();
  // The outer blanks show that nothing trims the password on its way to the file.
  form->Edit_pass->insert(Ui(" 新密码 "));
  QTest::keyClick(form->Edit_pass, Qt::Key_Return);

  EXPECT_FALSE(form->isVisible()) << "Enter confirms";
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(Stored("HandsetName"), ScrambleText("Zq", "13700000000"));
  EXPECT_EQ(Stored("HandsetPass"), ScrambleText("Zq", Gbk(" 新密码 "))) << "stored as typed";
  // Owner-only access, since the file holds the account.
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_FALSE(std::filesystem::exists(AutostartEntryPath(AutostartEntryId))) << "saving turns no autostart on";
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(FormLoginHandsetTest, CloseAndEscapeKeepTheStoredAccount) {
  THandsetStore(settings_, "Zq").SaveAccount({"13800000000", "old"});
  // The first round clicks Button3, the second presses Escape; both must end as Rejected with
  // "old" still stored.
  for (const bool escape : {false, true}) {
    auto form = Open();
    form->Edit_pass->setText("changed");
    if (escape) QTest::keyClick(form->Edit_pass, Qt::Key_Escape);
    else QTest::mouseClick(form->Button3, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(THandsetStore(settings_, "Zq").LoadAccount().Pass, "old");
  }
}

TEST_F(FormLoginHandsetTest, AFailedSaveSaysSoAndStaysOpen) {
  // The fixture's constructor has already written this file, and a folder cannot take the name
  // while it exists.
  std::filesystem::remove(file_);
  std::filesystem::create_directories(file_);  // a folder where the file should be
  auto form = Open();
  QTest::keyClicks(form->Edit_user, "13700000000");
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{Gbk("短信帐号保存失败！")});
  EXPECT_TRUE(form->isVisible());
}

TEST_F(FormLoginHandsetTest, RegistrationOpensOnlyAWebPage) {
  struct Row {
    const char* page;
    std::vector<std::string> opened;
    std::vector<std::string> boxes;
  };
  // A web address reaches the opener unchanged and without a box; an empty one and one of another
  // scheme open nothing and get a message each.
  const Row rows[] = {
      {"https://sms.example.com/reg.jsp?from=oa", {"https://sms.example.com/reg.jsp?from=oa"}, {}},
      {"", {}, {Gbk("没有设置网上注册的网页地址！")}},
      {"file:///usr/bin/xterm", {}, {Gbk("网上注册的网页地址设置不正确！")}},
  };
  for (const Row& row : rows) {
    SetSetting("SMSREGPAGE", row.page);
    // One fixture serves all rows, so both records are emptied before each round.
    opened_.clear();
    boxes_.Clear();
    auto form = Open();
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_EQ(opened_, row.opened) << row.page;
    EXPECT_EQ(BoxTexts(), row.boxes) << row.page;
    EXPECT_TRUE(form->isVisible()) << row.page;
  }
}

}  // namespace
}  // namespace arv::test
