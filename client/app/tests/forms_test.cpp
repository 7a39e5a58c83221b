// The windows bound to the login logic, offscreen: captions, menus, the tray states, the fast-link
// submenu and the settings window's checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <thread>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/ip_form.h"
#include "arv/client/app/login_form.h"
#include "arv/client/notices/message_form.h"
#include "arv/client/sms/handset_form.h"
#include "arv/client/sms/login_handset_form.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/testsupport/qt_app.h"
#include "fakes.h"

namespace arv::test {
namespace {

// Runs the login form with the settings and SMS windows against fakes, so no server is needed.
// MakeForm fills in the dependencies; a test then sets a tray state through the controller,
// presses keys or triggers menu items, and reads the widgets, the recorded calls or the settings
// file. Settings meant for the form have to be saved before MakeForm. A modal window blocks the
// call that opens it, so whatever is to close it must be armed beforehand.
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Separators become "-", so a comparison covers the grouping too. Hidden entries are listed as
// well, since visibility is not looked at, and a submenu appears under its title.
QStringList Texts(const QMenu* menu) {
  QStringList out;
  for (const QAction* action : menu->actions()) out << (action->isSeparator() ? QString("-") : action->text());
  return out;
}

class WindowsTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { EnsureApplication(); }

 protected:
  void SetUp() override {
    root_.EnsureFolders();
    // A second view of the settings file the form uses. Tests write through it before MakeForm and
    // read it back afterwards to see what was really saved. It is built here because the folders
    // have to exist first.
    settings_.emplace(ClientSettingsPath(root_), dir_.Path() / "Tallyhive");
  }
  std::unique_ptr<TFormLogin> MakeForm(const std::function<void(TFormLoginDeps&)>& adjust = {}) {
    TFormLoginDeps deps;
    deps.Root = root_;
    deps.Program = dir_.Path() / "Tallyhive";
    deps.LinkFactory = links_.Factory();
    // This and the other callbacks hold the fixture's address. The tests keep their form in a
    // local variable, so it is gone before the fixture is.
    deps.ShellOpen = [this](const std::filesystem::path& file) { opened_.push_back(file); };
    deps.Browser = &browser_;
    // Counts the requests to end the program, so a test can check for one and still go on.
    deps.KillSelf = [this] { ++kills_; };
    deps.Sound = &sound_;
    deps.TrayAvailable = [] { return true; };
    // Applied last, so a test can replace any default above, and before the form takes the
    // dependencies over.
    if (adjust) adjust(deps);
    return std::make_unique<TFormLogin>(std::move(deps));
  }

  // Declared ahead of the members below because the environment values and the root take their
  // paths from it.
  TTempFolder dir_;
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
  TSystemRoot root_{dir_.Path() / "root"};
  std::optional<TClientSettings> settings_;
  TFakeLinkFactory links_;
  TFakeUrlOpener browser_;
  TFakeMessageBox boxes_;
  TFakeSoundPlayer sound_;
  std::vector<std::filesystem::path> opened_;
  int kills_ = 0;
};

TEST_F(WindowsTest, LoginWindowCaptionAndMenus) {
  auto form = MakeForm();
  EXPECT_EQ(form->windowTitle(), Ui("KelvaroOA 客户端登录"));
  EXPECT_EQ(form->BBtn_OK->text(), Ui("确定"));
  EXPECT_EQ(form->BBtn_Cancel->text(), Ui("取消"));
  EXPECT_EQ(form->Edit_PassWord->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form->size(), QSize(322, 191));
  EXPECT_EQ(Texts(form->pm_show),
            (QStringList{Ui("发送通知"), Ui("发送文件"), Ui("发送短信"), "-", Ui("网络硬盘"), Ui("规章制度"), "-",
                         Ui("消息提醒"), "-", Ui("登录系统"), Ui("自动升级"), Ui("系统设置..."), "-", Ui("快捷菜单"),
                         "-", Ui("关于..."), Ui("退出系统")}));
  EXPECT_EQ(Texts(form->pm_LostLink), (QStringList{Ui("登录系统"), Ui("退出系统")}));
  // Both menus are walked because a login that is lost or pending shows pm_LostLink in place of
  // pm_show.
  for (const QMenu* menu : {form->pm_show, form->pm_LostLink}) {
    for (const QAction* item : menu->actions()) {
      if (item->isSeparator()) continue;
      EXPECT_FALSE(item->icon().isNull()) << "a menu picture for " << item->text().toStdString();
    }
  }
  EXPECT_TRUE(form->CoolTrayIcon1->IgnoresMouse()) << "the icon is not enabled at start";
}

TEST_F(WindowsTest, EnterMovesThroughTheLoginWindow) {
  // A server is saved so that the start finds an address. Nothing has to listen on the port: the
  // form's links come from links_, and this test expects none to be made.
  ASSERT_TRUE(settings_->SaveServerSettings("127.0.0.1", "9"));
  auto form = MakeForm();
  form->ShowLoginWindow();
  // Qt gives keyboard focus to a widget of the active window, so the hasFocus checks would fail
  // before this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QCoreApplication::processEvents();  // the start runs once the window is up
  EXPECT_EQ(form->State().TrayState(), TrayLoggedOut);
  EXPECT_TRUE(form->Edit_UserCode->hasFocus()) << "no saved code";
  QTest::keyClicks(form->Edit_UserCode, "zhang");
  // Return is used twice with different effects: in the code field it moves on to the password, in
  // the password field it presses OK. The empty password is then refused before a link is made.
  QTest::keyClick(form->Edit_UserCode, Qt::Key_Return);
  EXPECT_TRUE(form->Edit_PassWord->hasFocus());
  QTest::keyClick(form->Edit_PassWord, Qt::Key_Return);
  ASSERT_EQ(boxes_.Calls().size(), 1u) << "Enter in the password clicks OK";
  EXPECT_EQ(boxes_.Calls()[0].text, GbkText(texts::EmptyPassword));
  EXPECT_TRUE(form->Edit_PassWord->hasFocus());
  EXPECT_TRUE(links_.Made().empty());
}

TEST_F(WindowsTest, TrayStatesReachTheIconMenusAndTimers) {
  auto form = MakeForm();
  TLoginController& logic = form->Controller();
  // The states are set directly on the controller, without a login, to check what the form makes
  // of each one.
  logic.SetTrayState(TrayConnecting);
  EXPECT_EQ(form->CoolTrayIcon1->PopupMenu(), form->pm_LostLink);
  EXPECT_FALSE(form->NReLoad->isEnabled());
  EXPECT_TRUE(form->CoolTrayIcon1->CycleIcons());
  EXPECT_EQ(form->CoolTrayIcon1->CycleInterval(), 350);
  EXPECT_EQ(form->CoolTrayIcon1->IconCount(), 3);
  logic.SetTrayState(TrayLinkLost);
  EXPECT_TRUE(form->NReLoad->isEnabled());
  // The two timers take turns: while the link is lost the form tries to log in again and does not
  // poll, and once it is online it does the reverse.
  EXPECT_TRUE(form->ReLoginTimer->isActive());
  EXPECT_FALSE(form->MessTimer->isActive());
  EXPECT_FALSE(form->CoolTrayIcon1->CycleIcons());
  logic.SetTrayState(TrayOnline);
  EXPECT_EQ(form->CoolTrayIcon1->PopupMenu(), form->pm_show);
  EXPECT_TRUE(form->MessTimer->isActive());
  EXPECT_FALSE(form->ReLoginTimer->isActive());
  // Nobody has logged in, so nothing follows the dash.
  EXPECT_EQ(form->CoolTrayIcon1->Hint(), Ui("KelvaroOA 客户端 - "));
  logic.SetTrayState(TrayLoggedOut);
  EXPECT_TRUE(form->CoolTrayIcon1->IgnoresMouse());
  EXPECT_EQ(form->CoolTrayIcon1->Hint(), Ui("KelvaroOA 客户端"));

  // With just the fourth right set, NSendMess goes together with the line NLineOne, while NNetDisk
  // keeps its line NLineTwo. The menu is not left with a line that divides nothing.
  TMenuVisibility menu = MenuVisibilityFor(TRights{false, false, false, true, false});
  form->ApplyMenu(menu);
  EXPECT_FALSE(form->NSendMess->isVisible());
  EXPECT_FALSE(form->NLineOne->isVisible());
  EXPECT_TRUE(form->NNetDisk->isVisible());
  EXPECT_TRUE(form->NLineTwo->isVisible());

  form->close();
  // Closing the form ends the client through KillSelf, counted here.
  EXPECT_EQ(kills_, 1);
  EXPECT_FALSE(form->CoolTrayIcon1->IconVisible()) << "the icon leaves the notification area";
}

TEST_F(WindowsTest, NoticeRemindersStopTheSoundAndOpenTheInbox) {
  struct Row {
    const char* name;
    bool doubleClick;
    int state;
    bool soundOn;
    bool stops;
    int stateAfter;
    bool inboxShown;  // the inbox holds no row here
  };
  // The menu item opens the inbox even when it is empty, while the double-click leaves an empty
  // one closed. Both turn new notices back to online, with or without sound, and a lost link stays
  // lost. Stop is expected just where new notices meet sound switched on.
  const Row rows[] = {
      {"menu, new notices", false, TrayNewNotices, true, true, TrayOnline, true},
      {"menu, new notices, sound off", false, TrayNewNotices, false, false, TrayOnline, true},
      {"menu, online", false, TrayOnline, true, false, TrayOnline, true},
      {"double-click, new notices", true, TrayNewNotices, true, true, TrayOnline, false},
      {"double-click, online", true, TrayOnline, true, false, TrayOnline, false},
      {"double-click, link lost", true, TrayLinkLost, true, false, TrayLinkLost, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a form of its own, destroyed before the next is made. The sound player is
    // shared, so it is cleared to drop the calls of earlier rows.
    auto form = MakeForm();
    sound_.Clear();
    form->Controller().SetTrayState(row.state);
    form->State().SoundOn = row.soundOn;
    if (row.doubleClick) emit form->CoolTrayIcon1->DoubleClicked();
    else form->NRecMess->trigger();
    // The emptiness test has to come first: in the rows without a sound the list may hold nothing,
    // and back() on an empty vector is undefined.
    EXPECT_EQ(!sound_.Calls().empty() && sound_.Calls().back().What == TFakeSoundPlayer::Call::Stop, row.stops);
    EXPECT_EQ(form->State().TrayState(), row.stateAfter);
    EXPECT_EQ(form->Inbox().isVisible(), row.inboxShown);
  }
}

TEST_F(WindowsTest, FastLinkSubmenu) {
  const auto doc = WriteFileBytes(dir_.Path() / "doc.txt", "x");
  // The first link points to a file that exists, the second to one that is not created. Names are
  // stored as GBK and shown as Unicode.
  TTarrFastLinks links = {{"Doc", doc.string(), 0}, {Gbk("旧文件"), (dir_.Path() / "gone.txt").string(), 0}};
  // Saved before MakeForm, because the submenu is there as soon as the form is built.
  ASSERT_TRUE(settings_->SaveFastLinks(links));
  auto form = MakeForm();
  EXPECT_TRUE(form->NFastLink->menuAction()->isVisible());
  EXPECT_TRUE(form->NLineHidden->isVisible());
  ASSERT_EQ(Texts(form->NFastLink), (QStringList{"Doc", Ui("旧文件")}));
  EXPECT_FALSE(form->NFastLink->actions()[0]->icon().isNull()) << "an existing file has its icon";
  EXPECT_TRUE(form->NFastLink->actions()[1]->icon().isNull()) << "a missing file has none";
  // Triggered in reverse order, so the recorded paths show that each entry opens its own file and
  // not just the next one.
  form->NFastLink->actions()[1]->trigger();
  form->NFastLink->actions()[0]->trigger();
  EXPECT_EQ(opened_, (std::vector<std::filesystem::path>{dir_.Path() / "gone.txt", doc}));
  EXPECT_TRUE(boxes_.Calls().empty()) << "a missing file is not reported";

  // Changing the list does not touch the menu. It takes the rebuild below to hide the submenu and
  // its line.
  form->FastLinks().clear();
  form->BuildFastLinkMenu();
  EXPECT_FALSE(form->NFastLink->menuAction()->isVisible());
  EXPECT_FALSE(form->NLineHidden->isVisible());
}

TEST_F(WindowsTest, SmsItemOpensOneSendWindowWithItsAccountWindow) {
  // Written to the file directly and before the form exists. This is the page the account window's
  // Button2 opens in the browser.
  ASSERT_TRUE(TIniFile(settings_->Path()).WriteString("SYSTEM", "SMSREGPAGE", "https://sms.example.com/reg"));
  auto form = MakeForm();
  EXPECT_EQ(form->NMobilMess->text(), Ui("发送短信"));
  // Lives outside the callback that fills it, so that its Done() can still be asked after both
  // windows have closed.
  std::unique_ptr<arv::test::TOnModal<TFormLoginHandset>> account;
  // Armed before the trigger further down, which opens the send window and does not return until
  // that window has closed.
  arv::test::TOnModal<TFormHandset> send([&](TFormHandset& handset) {
    EXPECT_EQ(handset.windowTitle(), Ui("发送短信"));
    form->NMobilMess->trigger();  // the tray menu still reacts while the window is open
    EXPECT_EQ(form->findChildren<TFormHandset*>().size(), 1) << "no second send window";
    // The same pattern one level deeper: the account window opened by Button3 blocks the click, so
    // its handler has to be in place first.
    account = std::make_unique<arv::test::TOnModal<TFormLoginHandset>>([](TFormLoginHandset& dialog) {
      QTest::mouseClick(dialog.Button2, Qt::LeftButton);
      dialog.reject();
    });
    QTest::mouseClick(handset.Button3, Qt::LeftButton);
    // Without this the send window would stay open and the outer trigger would not return.
    handset.reject();
  });
  form->NMobilMess->trigger();
  EXPECT_TRUE(send.Done());
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->Done());
  EXPECT_TRUE(form->findChildren<TFormHandset*>().empty()) << "destroyed when it closes";
  ASSERT_EQ(browser_.opened.size(), 1u);
  EXPECT_EQ(browser_.opened[0].toString(), "https://sms.example.com/reg");
  EXPECT_TRUE(boxes_.Calls().empty());

  // Checks that the rule of one window at a time ends with the window. A mark left behind by the
  // first would make this trigger do nothing.
  arv::test::TOnModal<TFormHandset> again([](TFormHandset& handset) { handset.reject(); });
  form->NMobilMess->trigger();
  EXPECT_TRUE(again.Done()) << "open again after it closed";
}

TEST_F(WindowsTest, SettingsWindowChecksInOrderAndSaves) {
  ASSERT_TRUE(settings_->SaveServerSettings("oa.example", "9877"));
  auto form = MakeForm();
  // The flag chooses the wording for a first configuration. With false the window carries its
  // ordinary settings title.
  TFormIp dialog(*form, false);
  EXPECT_EQ(dialog.windowTitle(), Ui("设置..."));
  EXPECT_EQ(dialog.Edit_ip->text(), "oa.example");
  EXPECT_EQ(dialog.Edit_Port->text(), "9877");
  // isHidden asks whether the field itself was hidden. isVisible would be false for every field
  // here, since the dialog is not shown.
  EXPECT_TRUE(dialog.Edit_Port->isHidden());

  dialog.Edit_ip->setText("  ");
  // Two inputs are wrong at once, a blank address and a missing sound file, with a third page in
  // front. One box must appear, for the address, and the dialog must turn to page 0.
  dialog.EditSound->setText(QString::fromStdString((dir_.Path() / "none.wav").string()));
  dialog.Pages->setCurrentIndex(1);
  dialog.Button_Ok->click();
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, GbkText(texts::EmptyAddress));
  EXPECT_EQ(boxes_.Calls()[0].caption, GbkText(texts::BoxCaption));
  EXPECT_EQ(dialog.Pages->currentIndex(), 0);
  EXPECT_EQ(dialog.result(), 0) << "the dialog stays";

  // With the address mended, the same click gets as far as the sound file and turns to page 2.
  dialog.Edit_ip->setText("oa2.example");
  dialog.Button_Ok->click();
  ASSERT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(boxes_.Calls()[1].text, GbkText(texts::NoSoundFile));
  EXPECT_EQ(dialog.Pages->currentIndex(), 2);

  // Switching the sound off disables its fields, and OK no longer asks for a sound file.
  dialog.CheckBoxPlaySound->setChecked(false);
  EXPECT_FALSE(dialog.EditSound->isEnabled());
  EXPECT_FALSE(dialog.CheckBoxPlayLoop->isEnabled());
  dialog.EditSound->clear();
  ASSERT_TRUE(dialog.AddFastLink("Doc", WriteFileBytes(dir_.Path() / "d.txt", "x").string()));
  ASSERT_EQ(dialog.ListViewFastLink->rowCount(), 1);
  EXPECT_FALSE(dialog.ListViewFastLink->item(0, 0)->icon().isNull()) << "the row shows its file's type";
  dialog.Button_Ok->click();
  EXPECT_EQ(boxes_.Calls().size(), 2u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.ServerChanged());
  // Read back from the file, so this shows what was stored rather than what the dialog holds.
  EXPECT_EQ(settings_->ReadSettings().ServerAddress, "oa2.example");
  EXPECT_FALSE(settings_->ReadSettings().SoundOn);
  EXPECT_EQ(form->State().ServerAddress, "") << "the running client keeps its server until a restart";
  // Unlike the server, the sound setting reaches the running client at once.
  EXPECT_FALSE(form->State().SoundOn);
  EXPECT_EQ(Texts(form->NFastLink), QStringList{"Doc"}) << "OK rebuilds the submenu";
}

TEST_F(WindowsTest, CtrlAltPTogglesThePortField) {
  auto form = MakeForm();
  TFormIp dialog(*form, false);
  dialog.show();
  dialog.activateWindow();
  // The simulated keys go through the window's focus and shortcut handling, which need an active
  // window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  dialog.Edit_ip->setFocus();
  // An additional Shift must not count as the shortcut, so the modifiers have to match exactly.
  QTest::keyClick(dialog.Edit_ip, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_TRUE(dialog.Edit_Port->isHidden()) << "only Ctrl and Alt";
  QTest::keyClick(dialog.Edit_ip, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(dialog.Edit_Port->isHidden());
  EXPECT_FALSE(dialog.LabelPort->isHidden());
  QTest::keyClick(dialog.Edit_ip, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(dialog.Edit_Port->isHidden());
  // Only digits get into the port field.
  dialog.Edit_Port->clear();
  // Typed key by key, so that the field's input check sees each character: the letter and the dash
  // drop out and 987 remains. Setting the text in code would bypass it.
  QTest::keyClicks(dialog.Edit_Port, "9a8-7");
  EXPECT_EQ(dialog.Edit_Port->text(), "987");
}

TEST_F(WindowsTest, OnlyThePortChangedIsAServerChange) {
  ASSERT_TRUE(settings_->SaveServerSettings("oa.example", "9877"));
  auto form = MakeForm();
  {
    // The first dialog leaves address and port as they were saved, so OK stores the other choices
    // without reporting a new server.
    TFormIp dialog(*form, false);
    dialog.CheckAutoStart->setChecked(false);
    dialog.CheckMenuSendFile->setChecked(true);
    dialog.Button_Ok->click();
    EXPECT_FALSE(dialog.ServerChanged()) << "autostart and the send-file entry are no server change";
  }
  TFormIp dialog(*form, true);
  EXPECT_EQ(dialog.windowTitle(), Ui("初次使用的服务器配置"));
  // The address stays the same and just the port goes from 9877 to 9878. The field counts even
  // while it is hidden.
  dialog.Edit_Port->setText("9878");
  dialog.Button_Ok->click();
  EXPECT_TRUE(dialog.ServerChanged());
  EXPECT_EQ(settings_->ReadSettings().ServerPort, 9878);
}

// The texts of the boxes shown so far.
std::vector<std::string> BoxTexts(const TFakeMessageBox& boxes) {
  // The texts stay in the GBK bytes the box received, so they are compared with GbkText values.
  std::vector<std::string> texts;
  for (const auto& call : boxes.Calls()) texts.push_back(call.text);
  return texts;
}

TEST_F(WindowsTest, ReturnPressesTheFocusedButtonAndTheLinkIsReachable) {
  ASSERT_TRUE(settings_->SaveServerSettings("127.0.0.1", "9"));
  auto form = MakeForm();
  form->ShowLoginWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QCoreApplication::processEvents();
  form->BBtn_OK->setFocus();
  // Both fields are empty, and the user code is checked first.
  QTest::keyClick(form->BBtn_OK, Qt::Key_Return);
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(texts::EmptyUserCode)}) << "Return pressed OK";

  // Tab walks from the buttons to the settings link, and Return there opens the settings window.
  form->BBtn_Cancel->setFocus();
  QTest::keyClick(form->BBtn_Cancel, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->lb_SetServer);
  bool settingsOpened = false;
  // The settings window runs its own event loop inside the key press, so code after that line
  // could not close it. The timer still fires in that loop and rejects the window.
  QTimer closer;
  closer.setInterval(10);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* dialog = qobject_cast<TFormIp*>(QApplication::activeModalWidget())) {
      settingsOpened = true;
      dialog->reject();
    }
  });
  closer.start();
  QTest::keyClick(form->lb_SetServer, Qt::Key_Return);
  // Covers a window that opens after the key press has returned, and gives up after 2 seconds.
  ProcessEventsUntil([&] { return settingsOpened; }, 2000);
  closer.stop();
  EXPECT_TRUE(settingsOpened);

  form->BBtn_Cancel->setFocus();
  QTest::keyClick(form->BBtn_Cancel, Qt::Key_Return);
  EXPECT_EQ(kills_, 1) << "Return on Cancel ends the program";
}

TEST_F(WindowsTest, AWebLoginWithoutABrowserIsReported) {
  auto form = MakeForm();
  // The fake reads this when it is asked to open a page, so one form serves for both outcomes.
  browser_.succeed = false;
  form->NGoHome->trigger();
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(texts::NoBrowser)});
  browser_.succeed = true;
  form->NGoHome->trigger();
  EXPECT_EQ(boxes_.Calls().size(), 1u) << "a browser that starts says nothing";
}

TEST_F(WindowsTest, SettingsThatCannotBeWrittenKeepTheWindowOpen) {
  // The form is built before the folder takes the file's place, so it starts normally and just the
  // save fails.
  auto form = MakeForm();
  // The settings file cannot be replaced: a folder stands in its place.
  std::filesystem::create_directories(ClientSettingsPath(root_));
  TFormIp dialog(*form, false);
  dialog.Edit_ip->setText("oa.example");
  dialog.Edit_Port->setText("9877");
  // Differs from the running client's setting, so SoundOn staying true below shows that the failed
  // save was not applied.
  dialog.CheckBoxPlaySound->setChecked(false);
  dialog.Button_Ok->click();
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(texts::SettingsNotSaved)});
  EXPECT_NE(dialog.result(), QDialog::Accepted) << "the window stays open";
  EXPECT_FALSE(dialog.ServerChanged()) << "no restart is offered for settings that were not written";
  EXPECT_TRUE(form->State().SoundOn) << "the running client keeps its settings";
}

TEST_F(WindowsTest, WithoutANotificationAreaAStandInWindowStaysAndExplainsOnce) {
  ASSERT_TRUE(settings_->SaveServerSettings("127.0.0.1", "9"));
  auto form = MakeForm([](TFormLoginDeps& deps) { deps.TrayAvailable = [] { return false; }; });
  form->ShowLoginWindow();
  form->HideLoginWindow();  // as after an accepted login
  QWidget* standIn = form->CoolTrayIcon1->StandIn();
  ASSERT_NE(standIn, nullptr);
  EXPECT_TRUE(standIn->isVisible()) << "something stays on screen";
  EXPECT_EQ(standIn->windowTitle(), Ui("KelvaroOA 客户端"));
  // The box comes from the event loop after the hiding, so it has to be waited for.
  EXPECT_TRUE(ProcessEventsUntil([&] { return boxes_.Calls().size() == 1; }, 2000));
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(texts::NoTrayArea)});

  form->ShowLoginWindow();  // a refused re-login shows the login window again
  EXPECT_FALSE(standIn->isVisible());
  form->HideLoginWindow();
  EXPECT_TRUE(standIn->isVisible());
  // Gives a second box the chance to appear before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes_.Calls().size(), 1u) << "said once";

  standIn->close();
  EXPECT_EQ(kills_, 1) << "closing the stand-in ends the program";
  // The first form has to let go of the endpoint. A second form on the same root would find it
  // taken, and report that.
  form.reset();

  auto withTray = MakeForm();
  withTray->HideLoginWindow();
  QCoreApplication::processEvents();
  EXPECT_EQ(withTray->CoolTrayIcon1->StandIn(), nullptr) << "with a notification area the icon is enough";
  EXPECT_EQ(boxes_.Calls().size(), 1u);
}

TEST_F(WindowsTest, TheStartWaitsForTheEndpointAndReportsAFailure) {
  auto old = std::make_unique<TWindowEndpoint>();
  ASSERT_TRUE(old->Open(root_, GbkText(texts::LoginCaption)));
  {
    // The endpoint stays taken for the whole 200 ms, so the wait runs out. The form is still
    // built, with one box.
    auto form = MakeForm([](TFormLoginDeps& deps) { deps.EndpointWait = std::chrono::milliseconds(200); });
    EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(texts::NoHandOver)})
        << "an old process that never lets go is reported";
  }
  boxes_.Clear();
  // The next MakeForm waits on this thread, so the release has to come from another one. It comes
  // after about 300 ms, well inside the 20 seconds allowed.
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the old process ending a moment later
    old->Close();
  });
  auto form = MakeForm([](TFormLoginDeps& deps) { deps.EndpointWait = std::chrono::seconds(20); });
  letGo.join();
  EXPECT_TRUE(boxes_.Calls().empty());
  // The old endpoint is closed by now, so the one found here belongs to the form.
  EXPECT_TRUE(TSocketWindowMessenger(root_).Exists(GbkText(texts::LoginCaption))) << "the new start has it";
}

}  // namespace
}  // namespace arv::test
