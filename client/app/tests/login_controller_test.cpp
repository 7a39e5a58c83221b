// The login window's logic against a scripted connection and a recording window.
#include <gtest/gtest.h>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/login_controller.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/message_box.h"
#include "arv/protocol/protocol.h"
#include "arv/testsupport/box_texts.h"
#include "fakes.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// Answers for the five loads of a successful login.
TFakeLink::Script LoadsScript(int login = 1) {
  TFakeLink::Script script;
  script.login = login;
  // Each key is the beginning of a statement, and each inner list is one row in the column order
  // of that statement.
  script.answers["SELECT PARENTCODE"] = std::vector<TStringList>{{"", "D1", "Dept"}};
  // The blanks around the first name are there to be trimmed: the state must end up with "Zhang
  // San". The user's department and LIMCODE come from the row whose id is the login code.
  script.answers["SELECT NAME"] = std::vector<TStringList>{{" Zhang San ", "ZHANG", "D1", "3"}, {"Li", "LI", "D1", ""}};
  script.answers["SELECT COMID"] = std::vector<TStringList>{};
  // An empty BASFUN hides nothing, so the whole menu is shown and the groups are not asked; that
  // is why no answer for them is scripted.
  script.answers["SELECT BASFUN, GROUPLIST"] = std::vector<TStringList>{{"", ""}};
  script.answers[" SELECT NOW()"] = std::vector<TStringList>{{"2026-05-01 15:00:00"}};
  return script;
}

// Holds the fakes that one controller works on and records what its hooks saw. The hooks store the
// state at the moment they run, so a test can check the order of the login steps afterwards. Tests
// that go through a table of independent cases build a local controller instead, so that nothing
// carries over from row to row.
class LoginControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host carries a port of its own, 8080, which the socket connection must replace with the
    // separate port 9877.
    files_.WriteServer("oa.example:8080", "9877");
    view_.userCode = "zhang";
    view_.password = "secret";
  }
  // Builds the controller on the first call and returns the same one until controller_ is reset. A
  // test that wants a start file must therefore set startFile_ before its first call.
  TLoginController& Controller() {
    if (!controller_) {
      TLoginDeps deps;
      deps.Settings = &files_.Settings();
      deps.LinkFactory = links_.Factory();
      // Fixed at noon. The scripted server time is 15:00 on the same day, so the offset is 3 / 24
      // = 0.125 days.
      deps.LocalClock = [] { return DateTimeFromCivil(2026, 5, 1, 12, 0, 0, 0); };
      deps.HandOver = &queue_;
      deps.StartFile = startFile_;
      // The hooks go through controller_, which is null until the constructor has returned, so
      // they may only run from later calls such as FormShow or OkClick.
      deps.DirectoryReplaced = [this] { replaced_.push_back(controller_->State().SysInfo.get()); };
      deps.LoginDone = [this] {
        doneAt_.push_back({controller_->State().TrayState(), queue_.Files()});
      };
      deps.CheckForUpdate = [this] {
        // doneAt_.size() tells how many LoginDone calls came before this check; 0 on the first
        // login proves that the check comes first.
        updateChecksAt_.push_back({controller_->State().TrayState(), doneAt_.size()});
      };
      controller_ = std::make_unique<TLoginController>(view_, std::move(deps));
      // Lets the fake window run the controller's start when it is shown, so a refused manual
      // re-login reaches FormShow by itself.
      view_.onShow = [this] { controller_->FormShow(); };
    }
    return *controller_;
  }
  // Logged in and online, on a connection that has the loads' answers.
  void LogIn() {
    links_.Push(LoadsScript());
    Controller().OkClick();
    // A failed ASSERT leaves only this helper; the calling test goes on, so tests that depend on
    // the state check it again.
    ASSERT_EQ(Controller().State().TrayState(), TrayOnline);
    boxes_.Clear();
  }
  std::vector<std::string> BoxTexts() const { return test::BoxTexts(boxes_); }

  TSettingsFixture files_;
  TFakeLinkFactory links_;
  TFakeLoginView view_;
  TFakeMessageBox boxes_;
  THandOverQueue queue_;
  std::optional<std::filesystem::path> startFile_;
  // Declared after the settings, links, view and queue it works on, so it is destroyed before
  // them.
  std::unique_ptr<TLoginController> controller_;
  std::vector<TAllSysInfo*> replaced_;  // the directory each DirectoryReplaced found in the state
  struct DoneAt {
    int trayState;
    std::vector<std::filesystem::path> queued;
  };
  std::vector<DoneAt> doneAt_;
  struct CheckAt {
    int trayState;
    std::size_t logins;  // LoginDone calls before it
  };
  std::vector<CheckAt> updateChecksAt_;
};

TEST_F(LoginControllerTest, WindowHooksRunOncePerLoginThroughTheWindow) {
  const auto file = WriteFileBytes(files_.Dir() / "start.txt", "x");
  // Must come before the first Controller() call, which is when the start file is handed over.
  startFile_ = file;
  Controller().FormShow();
  ASSERT_EQ(replaced_.size(), 1u);
  EXPECT_EQ(replaced_[0], Controller().State().SysInfo.get()) << "the new directory is in place";
  EXPECT_TRUE(doneAt_.empty());
  view_.userCode = "zhang";  // the start filled in the saved (empty) entries
  view_.password = "secret";

  // -2 is the wrong-password answer. The start file must stay unreported here, as LoginDone is not
  // called.
  links_.Push(LoadsScript(-2));
  Controller().OkClick();
  EXPECT_TRUE(doneAt_.empty()) << "a refused login is no login";
  EXPECT_TRUE(updateChecksAt_.empty()) << "and checks for no update";

  // One accepted login runs through TrayConnecting, the loads, the update check, TrayOnline and
  // then LoginDone; the recorded values below pin that order.
  LogIn();
  ASSERT_EQ(doneAt_.size(), 1u);
  EXPECT_EQ(doneAt_[0].trayState, TrayOnline);
  EXPECT_EQ(doneAt_[0].queued, std::vector<std::filesystem::path>{file}) << "the start file waits first";
  ASSERT_EQ(updateChecksAt_.size(), 1u) << "the update check after every login through the window";
  EXPECT_EQ(updateChecksAt_[0].trayState, TrayConnecting) << "after the loads, before the client goes online";
  EXPECT_EQ(updateChecksAt_[0].logins, 0u) << "before the poll starts";

  // The automatic re-login brings the poll back through the tray state alone.
  Controller().DialogLinkFailed();
  // The tray goes online again, yet doneAt_ keeps its single entry: LoginDone belongs to logins
  // through the window.
  Controller().ReLoginTimerTick();
  ASSERT_EQ(Controller().State().TrayState(), TrayOnline);
  EXPECT_EQ(doneAt_.size(), 1u);

  // A refused manual re-login shows the window again, which replaces the directory.
  Controller().DialogLinkFailed();
  TFakeLink::Script refused;
  refused.login = -2;
  links_.Push(refused);
  Controller().ReLoadClick();
  ASSERT_EQ(replaced_.size(), 2u);
  EXPECT_NE(replaced_[1], replaced_[0]);
  EXPECT_EQ(replaced_[1], Controller().State().SysInfo.get());
  EXPECT_EQ(doneAt_.size(), 1u);
  EXPECT_EQ(updateChecksAt_.size(), 1u) << "the re-logins check nothing";
}

TEST_F(LoginControllerTest, LoginOutcomes) {
  struct Row {
    const char* name;
    const char* code;
    const char* password;
    bool connects;
    // Scripted reply to the login: 1 accepts, 0 is no answer, -1 an unknown user and -2 a wrong
    // password.
    int login;
    int answer;  // to the cannot-connect question
    std::string_view box;
    TLoginControl focus;
    // False for the two empty entries, which are refused before a connection is made. A connection
    // that fails to open still counts as made.
    bool connectionMade;
    // Among the refusals just the wrong password saves the user code; an unknown code or a missing
    // answer leaves the saved one alone.
    bool userNameSaved;
    bool settingsOpened;
  };
  // Entries of two blanks count as empty, so they are trimmed before the check. The focus goes to
  // the entry that needs correcting: the code for an empty or unknown one, else the password.
  const Row rows[] = {
      {"empty code", "  ", "secret", true, 1, 0, texts::EmptyUserCode, TLoginControl::UserCode, false, false, false},
      {"empty password", "zhang", "  ", true, 1, 0, texts::EmptyPassword, TLoginControl::PassWord, false, false, false},
      {"no connection, no settings", "zhang", "secret", false, 1, IDNO, texts::CannotConnect, TLoginControl::PassWord,
       true, false, false},
      {"no connection, settings", "zhang", "secret", false, 1, IDYES, texts::CannotConnect, TLoginControl::PassWord,
       true, false, true},
      {"no answer", "zhang", "secret", true, 0, 0, texts::LoginTimeout, TLoginControl::PassWord, true, false, false},
      {"no such user", "zhang", "secret", true, -1, 0, texts::NoSuchUser, TLoginControl::UserCode, true, false, false},
      {"wrong password", "zhang", "secret", true, -2, 0, texts::WrongPassword, TLoginControl::PassWord, true, true,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has its own settings file, otherwise the name saved by one row would show up in the
    // check of another.
    TSettingsFixture files;
    files.WriteServer();
    TFakeLinkFactory links;
    TFakeLoginView view;
    TFakeMessageBox boxes;
    view.userCode = row.code;
    view.password = row.password;
    TFakeLink::Script script;
    script.connects = row.connects;
    script.login = row.login;
    links.Push(script);
    // 0 marks the rows that expect no question; queueing an answer there would say nothing about
    // the box.
    if (row.answer) boxes.SetNextAnswer(row.answer);
    TLoginDeps deps;
    deps.Settings = &files.Settings();
    deps.LinkFactory = links.Factory();
    TLoginController controller(view, std::move(deps));

    controller.OkClick();

    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, GbkText(row.box));
    EXPECT_EQ(boxes.Calls()[0].caption, GbkText(texts::BoxCaption));
    // The cannot-connect box is the one that asks something, whether to open the settings, so it
    // has Yes and No; the other boxes just warn.
    const unsigned expectedFlags = row.box == texts::CannotConnect ? (MB_YESNO | MB_ICONQUESTION) : MB_ICONWARNING;
    EXPECT_EQ(boxes.Calls()[0].flags, expectedFlags);
    EXPECT_EQ(view.focus, row.focus);
    EXPECT_TRUE(view.okEnabled) << "OK is enabled again after every refusal";
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(links.Made().size(), row.connectionMade ? 1u : 0u);
    EXPECT_EQ(controller.State().MainSocket, nullptr) << "a refused login frees the connection";
    EXPECT_EQ(files.Settings().ReadUserName(), row.userNameSaved ? "ZHANG" : "");
    EXPECT_EQ(view.settingsDialogs.size(), row.settingsOpened ? 1u : 0u);
    EXPECT_TRUE(view.trayStates.empty()) << "the tray stays as it was";
  }
}

TEST_F(LoginControllerTest, AcceptedLoginFillsTheStateAndGoesOnline) {
  // Both entries are trimmed, but just the code is put in upper case: " zhang " becomes "ZHANG"
  // and " secret " becomes "secret".
  view_.userCode = " zhang ";
  view_.password = " secret ";
  startFile_ = WriteFileBytes(files_.Dir() / "start.txt", "x");
  // Queued before the login, so the start file has to overtake it: the expected order is
  // start.txt, earlier.txt.
  ASSERT_TRUE(queue_.AddFile(WriteFileBytes(files_.Dir() / "earlier.txt", "y")));
  links_.Push(LoadsScript());
  Controller().OkClick();

  const TLoginState& state = Controller().State();
  EXPECT_TRUE(boxes_.Calls().empty());
  EXPECT_EQ(links_.Requests(), std::vector<std::string>{"oa.example:9877/S"}) << "the socket host drops :8080";
  EXPECT_EQ(state.ServerAddress, "oa.example:8080");
  // The expected fields come from the same function on the trimmed entries, so this test checks
  // which values are sent and kept, not how the fields are formed.
  const TLoginFields fields = MakeLoginFields("zhang", "secret");
  EXPECT_EQ(state.UserCode, "ZHANG");
  EXPECT_EQ(state.UserPassword, "secret");
  EXPECT_EQ(state.UserIdText, fields.userField);
  EXPECT_EQ(state.PasswordText, fields.passwordField);
  EXPECT_EQ(links_.Made()[0]->Logins(), std::vector<std::string>{fields.userField + "|" + fields.passwordField});
  // Without the notification a lost link would not reach the controller; the login through the
  // window registers it, the automatic re-login does not.
  EXPECT_TRUE(links_.Made()[0]->HasNotification());
  EXPECT_EQ(state.UserName, "Zhang San");
  EXPECT_EQ(state.UserDepartCode, "D1");
  EXPECT_EQ(state.UserLimCode, "3");
  // 15:00 on the server minus 12:00 local, in days.
  EXPECT_DOUBLE_EQ(state.ServerTimeOffset, 0.125);
  TManInfo man;
  EXPECT_TRUE(state.SysInfo->FindMan("LI", man));
  EXPECT_EQ(view_.trayStates, (std::vector<int>{TrayConnecting, TrayOnline}));
  EXPECT_FALSE(view_.visible);
  EXPECT_EQ(files_.Settings().ReadUserName(), "ZHANG");
  ASSERT_TRUE(view_.menu.has_value());
  EXPECT_TRUE(view_.menu->LineOne && view_.menu->LineTwo);
  // The start file goes in front of what was handed over before, once.
  ASSERT_EQ(queue_.Files().size(), 2u);
  EXPECT_EQ(queue_.Files()[0], *startFile_);
  EXPECT_EQ(state.Tray.Hint, GbkText(texts::HintNamed) + "Zhang San");

  // What the other windows read of the login, and how the next login changes it.
  const TLoginIdentity zhang = state.Identity();
  // Identity() gives host and port apart: the host without :8080, and the socket port from the
  // settings rather than the one in the address.
  EXPECT_EQ(zhang.ServerHost, "oa.example");
  EXPECT_EQ(zhang.ServerPort, 9877);
  EXPECT_EQ(zhang.UserCode, "ZHANG");
  EXPECT_EQ(zhang.UserIdText, fields.userField);
  EXPECT_EQ(zhang.PasswordText, fields.passwordField);
  EXPECT_EQ(zhang.UserName, "Zhang San");
  EXPECT_EQ(zhang.UserDepartCode, "D1");
  EXPECT_DOUBLE_EQ(zhang.ServerTimeOffset, 0.125);
  EXPECT_TRUE(zhang.MaySendNotices);

  // Someone else logs in, without the right to send notices (the other rights stay on).
  view_.userCode = "li";
  view_.password = "pw";
  TFakeLink::Script script = LoadsScript();
  // Li moves from D1 to D2 here, so the department can only be right if it is taken from the
  // second login's rows.
  script.answers["SELECT NAME"] = std::vector<TStringList>{{"Zhang San", "ZHANG", "D1", "3"}, {"Li", "LI", "D2", ""}};
  // BASFUN lists what is hidden. DESK_INFORM takes away the notice right alone, so sending files
  // must stay in the menu.
  script.answers["SELECT BASFUN, GROUPLIST"] = std::vector<TStringList>{{";DESK_INFORM;", ""}};
  links_.Push(script);
  Controller().OkClick();
  // The reference taken before the first login still serves, since the same controller does both
  // logins.
  ASSERT_EQ(state.TrayState(), TrayOnline);
  const TLoginIdentity li = state.Identity();
  const TLoginFields liFields = MakeLoginFields("li", "pw");
  EXPECT_EQ(li.UserCode, "LI");
  EXPECT_EQ(li.UserIdText, liFields.userField);
  EXPECT_EQ(li.PasswordText, liFields.passwordField);
  EXPECT_EQ(li.UserName, "Li");
  EXPECT_EQ(li.UserDepartCode, "D2");
  EXPECT_FALSE(li.MaySendNotices) << "the notice right, not another one";
  ASSERT_TRUE(view_.menu.has_value());
  EXPECT_TRUE(view_.menu->Items[RightSendFile]);
}

TEST_F(LoginControllerTest, FailedLoadEndsTheProgram) {
  const char* failing[] = {"SELECT PARENTCODE", "SELECT NAME", "SELECT COMID", "SELECT BASFUN, GROUPLIST",
                           " SELECT NOW()"};
  for (const char* prefix : failing) {
    SCOPED_TRACE(prefix);
    TFakeLinkFactory links;
    TFakeLoginView view;
    TFakeMessageBox boxes;
    view.userCode = "zhang";
    view.password = "secret";
    TFakeLink::Script script = LoadsScript();
    // nullopt makes the request fail. That is not the same as an empty row list, which is a good
    // answer, for example to SELECT COMID.
    script.answers[prefix] = std::nullopt;
    links.Push(script);
    TLoginDeps deps;
    deps.Settings = &files_.Settings();
    deps.LinkFactory = links.Factory();
    TLoginController controller(view, std::move(deps));
    controller.OkClick();
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, GbkText(texts::InitFailed));
    EXPECT_EQ(view.closes, 1);
    // The tray reaches TrayOnline even when a load fails; the box and the single close, not the
    // tray, are what tell the failure.
    EXPECT_EQ(view.trayStates, (std::vector<int>{TrayConnecting, TrayOnline}));
    // Loads stop at the first failure.
    EXPECT_EQ(links.Made()[0]->Statements().back().substr(0, std::string_view(prefix).size()), prefix);
  }
}

TEST_F(LoginControllerTest, ShowingTheWindow) {
  struct Row {
    const char* name;
    bool fileExists;
    bool settingsOk;
    const char* savedUser;
    bool savedPassword;
    bool closes;
    // Not looked at for the cancelled first run, because the checks stop once the window closes.
    std::optional<TLoginControl> focus;
    int clicks;
  };
  // The focus goes to the first thing the user still has to do: type the code, type the password,
  // or nothing but OK when both are saved. A missing settings file opens the settings first, and
  // cancelling them closes the window.
  const Row rows[] = {
      {"no code yet", true, false, "", false, false, TLoginControl::UserCode, 0},
      {"known code", true, false, "ZHANG", false, false, TLoginControl::PassWord, 0},
      {"saved password logs in", true, false, "ZHANG", true, false, TLoginControl::OkButton, 1},
      {"first run cancelled", false, false, "", false, true, std::nullopt, 0},
      {"first run confirmed", false, true, "", false, false, TLoginControl::UserCode, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSettingsFixture files;
    const auto file = files.Settings().Path();
    if (row.fileExists) {
      std::string content = "[SYSTEM]\nSERVERNAME=host1\nSERVERPORT=9000\nUSERNAME=" + std::string(row.savedUser) + "\n";
      // The password is scrambled with the saved user code, so it reads back as "pw" only together
      // with that same code.
      if (row.savedPassword) content += "USERPASSPASSPASS=" + ScrambleText(row.savedUser, "pw") + "\n";
      WriteFileBytes(file, content);
    }
    TFakeLoginView view;
    view.settingsAnswer = row.settingsOk;
    // Writes the file while the dialog is open. FormShow must read the settings after the dialog,
    // or the host would not become host2.
    view.onSettings = [&] { files.WriteServer("host2", "9001"); };
    TLoginDeps deps;
    deps.Settings = &files.Settings();
    deps.LinkFactory = links_.Factory();
    TLoginController controller(view, std::move(deps));
    TAllSysInfo* before = controller.State().SysInfo.get();
    controller.FormShow();

    // The logged-out state comes before anything else, so it is also set on a first run that is
    // cancelled.
    EXPECT_EQ(view.trayStates.front(), TrayLoggedOut);
    EXPECT_NE(controller.State().SysInfo.get(), before) << "a new directory each showing";
    EXPECT_EQ(view.settingsDialogs, row.fileExists ? std::vector<bool>{} : std::vector<bool>{true});
    EXPECT_EQ(view.closes, row.closes ? 1 : 0);
    if (row.closes) continue;
    EXPECT_EQ(controller.State().ServerHost, row.fileExists ? "host1" : "host2");
    EXPECT_EQ(view.userCode, row.savedUser);
    EXPECT_EQ(view.focus, row.focus);
    EXPECT_EQ(view.password, row.savedPassword ? "pw" : "");
    // With a saved password the click on OK is posted to the window rather than carried out inside
    // FormShow; no login has run at this point.
    EXPECT_EQ(view.postedClicks, row.clicks);
  }
}

TEST_F(LoginControllerTest, LostLinkOnlyFromOnline) {
  LogIn();
  const int states[] = {TrayEnding, TrayOnline, TrayNewNotices, TrayConnecting, TrayLinkLost, TrayLoggedOut};
  for (int state : states) {
    SCOPED_TRACE(state);
    // Set anew for each round, as the loss in the round before may have moved the state to
    // TrayLinkLost.
    Controller().SetTrayState(state);
    links_.Made()[0]->LoseLink();
    EXPECT_EQ(Controller().State().TrayState(), state == TrayOnline ? TrayLinkLost : state)
        << "new notices keep blinking; other states are not the online one";
  }
}

TEST_F(LoginControllerTest, DialogFailureAndDoubleClickByState) {
  struct Row {
    int state;
    // Unlike a loss reported by the link itself, a failure in a dialog also ends TrayNewNotices.
    int afterDialogFailure;
    int afterDoubleClick;
    int afterRecMess;
  };
  // The double click and the menu item act alike: they turn TrayNewNotices back into TrayOnline
  // and leave the other states as they are. Neither brings a lost or logged-out client online.
  const Row rows[] = {
      {TrayEnding, TrayEnding, TrayEnding, TrayEnding},
      {TrayOnline, TrayLinkLost, TrayOnline, TrayOnline},
      {TrayNewNotices, TrayLinkLost, TrayOnline, TrayOnline},
      {TrayConnecting, TrayConnecting, TrayConnecting, TrayConnecting},
      {TrayLinkLost, TrayLinkLost, TrayLinkLost, TrayLinkLost},
      {TrayLoggedOut, TrayLoggedOut, TrayLoggedOut, TrayLoggedOut},
  };
  LogIn();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.state);
    Controller().SetTrayState(row.state);
    Controller().DialogLinkFailed();
    EXPECT_EQ(Controller().State().TrayState(), row.afterDialogFailure);
    // Each of the three actions starts from the row's state, so the result of one does not become
    // the start of the next.
    Controller().SetTrayState(row.state);
    Controller().TrayDoubleClick();
    EXPECT_EQ(Controller().State().TrayState(), row.afterDoubleClick);
    Controller().SetTrayState(row.state);
    Controller().RecMessClick();
    EXPECT_EQ(Controller().State().TrayState(), row.afterRecMess);
  }
}

TEST_F(LoginControllerTest, AutomaticReLogin) {
  LogIn();
  const TServerLink* first = Controller().State().MainSocket.get();
  Controller().ReLoginTimerTick();
  EXPECT_EQ(links_.Made().size(), 1u) << "the timer does not run while online";

  // The loss moves the tray to TrayLinkLost, and that state is what keeps the re-login timer
  // running.
  links_.Made()[0]->LoseLink();
  ASSERT_TRUE(Controller().State().Tray.ReLoginTimer);
  TFakeLink::Script refused;
  refused.login = -2;
  links_.Push(refused);
  view_.trayStates.clear();
  Controller().ReLoginTimerTick();
  EXPECT_NE(Controller().State().MainSocket.get(), first) << "a new connection replaces the old one";
  EXPECT_EQ(Controller().State().MainSocket, links_.Made()[1]);
  // A refused automatic try falls back to TrayLinkLost, not to TrayLoggedOut as a refused manual
  // one does, so the timer stays on and no window opens.
  EXPECT_EQ(view_.trayStates, (std::vector<int>{TrayConnecting, TrayLinkLost}));
  EXPECT_TRUE(Controller().State().Tray.ReLoginTimer) << "it tries again";

  // A script left at its defaults connects and accepts the login. It needs no load answers because
  // the re-login sends no statements.
  links_.Push(TFakeLink::Script{});
  view_.trayStates.clear();
  view_.waits.clear();
  Controller().ReLoginTimerTick();
  EXPECT_EQ(view_.trayStates, (std::vector<int>{TrayConnecting, TrayOnline}));
  EXPECT_EQ(view_.waits, std::vector<std::chrono::milliseconds>{500ms});
  ASSERT_EQ(links_.Made().size(), 3u);
  const TLoginFields fields = MakeLoginFields("zhang", "secret");
  EXPECT_EQ(links_.Made()[2]->Logins(), std::vector<std::string>{fields.userField + "|" + fields.passwordField});
  EXPECT_FALSE(links_.Made()[2]->HasNotification()) << "the automatic re-login registers no notification";
  EXPECT_EQ(links_.Made()[2]->Statements(), std::vector<std::string>{}) << "nothing is loaded again";
  EXPECT_TRUE(boxes_.Calls().empty()) << "the automatic re-login shows no box";
  // Being online again starts the message timer, which is how the poll comes back without a
  // LoginDone call.
  EXPECT_TRUE(Controller().State().Tray.MessTimer);
}

TEST_F(LoginControllerTest, ReLoginWaitsWhileARequestWaits) {
  LogIn();
  auto main = links_.Made()[0];
  int ticks = 0;
  // Runs inside OpenSQL, as events do that arrive while a request waits for its reply. Both ways
  // to re-login must return at once here, since replacing the connection would take it away from
  // the request still running on it.
  main->OnQuery = [&] {
    // A dialog fails while the poll's request waits; the timer then ticks, the user picks the menu.
    Controller().DialogLinkFailed();
    // A failing ASSERT leaves just the callback; ticks then stays 0, and the check after the query
    // fails as well.
    ASSERT_EQ(Controller().State().TrayState(), TrayLinkLost);
    Controller().ReLoginTimerTick();
    Controller().ReLoadClick();
    ++ticks;
  };
  EXPECT_TRUE(Controller().State().MainSocket->OpenSQL("SELECT 1"));
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(links_.Made().size(), 1u) << "no new connection while the request waited";
  EXPECT_EQ(Controller().State().MainSocket, main);
  EXPECT_EQ(Controller().State().TrayState(), TrayLinkLost);

  // From here on no request waits, so the same tick that was ignored before may make the second
  // connection.
  main->OnQuery = nullptr;
  links_.Push(TFakeLink::Script{});
  Controller().ReLoginTimerTick();
  EXPECT_EQ(links_.Made().size(), 2u) << "the next tick after the reply re-logs in";
  EXPECT_EQ(Controller().State().TrayState(), TrayOnline);
}

TEST_F(LoginControllerTest, ManualReLogin) {
  struct Row {
    const char* name;
    bool connects;
    int login;
    int answer;
    bool settingsOk;
    // The expected states without the TrayLoggedOut that showing the login window adds; the check
    // takes that one off first.
    std::vector<int> trayStates;
    std::string_view box;
    bool loginWindowShown;
    // A try that connects waits twice, one that does not connect waits once.
    int waits;
  };
  // Without a connection the outcome hangs on the settings: declined or cancelled, the tray goes
  // on to TrayLinkLost and no window opens; confirmed, it stays logged out and the login window is
  // shown.
  const Row rows[] = {
      {"accepted", true, 1, 0, false, {TrayConnecting, TrayOnline}, {}, false, 2},
      {"no answer", true, 0, 0, false, {TrayConnecting, TrayLoggedOut}, texts::LoginTimeout, true, 2},
      {"no such user", true, -1, 0, false, {TrayConnecting, TrayLoggedOut}, texts::NoSuchUser, true, 2},
      {"wrong password", true, -2, 0, false, {TrayConnecting, TrayLoggedOut}, texts::WrongPassword, true, 2},
      {"no connection, no settings", false, 1, IDNO, false, {TrayConnecting, TrayLoggedOut, TrayLinkLost},
       texts::CannotConnect, false, 1},
      {"no connection, settings cancelled", false, 1, IDYES, false,
       {TrayConnecting, TrayLoggedOut, TrayLinkLost}, texts::CannotConnect, false, 1},
      {"no connection, settings confirmed", false, 1, IDYES, true, {TrayConnecting, TrayLoggedOut},
       texts::CannotConnect, true, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Makes LogIn() build a new controller. That also sets view_.onShow again, which the fresh
    // view has lost.
    controller_.reset();
    view_ = TFakeLoginView{};
    view_.userCode = "zhang";
    view_.password = "secret";
    LogIn();
    ASSERT_EQ(Controller().State().TrayState(), TrayOnline);
    Controller().ReLoadClick();
    // The two states are those of the login just done, TrayConnecting and TrayOnline; a click
    // while online must add none.
    EXPECT_EQ(view_.trayStates.size(), 2u) << "the item does nothing while it is not offered";

    // links_ collects the connections of all rows, so the current one is the last.
    links_.Made().back()->LoseLink();
    TFakeLink::Script script;
    script.connects = row.connects;
    script.login = row.login;
    links_.Push(script);
    if (row.answer) boxes_.SetNextAnswer(row.answer);
    view_.settingsAnswer = row.settingsOk;
    view_.trayStates.clear();
    view_.waits.clear();
    // Put off by hand so that the check below proves that showing the window puts it on again.
    view_.okEnabled = false;
    const int shows = view_.shows;
    Controller().ReLoadClick();

    std::vector<int> states = view_.trayStates;
    if (row.loginWindowShown) {
      // Showing the window runs its start, which sets state 4 again.
      ASSERT_FALSE(states.empty());
      EXPECT_EQ(states.back(), TrayLoggedOut);
      states.pop_back();
    }
    EXPECT_EQ(states, row.trayStates);
    // Holds in every row, also where the connection failed or the login was refused: the
    // registration does not wait for success.
    EXPECT_TRUE(links_.Made().back()->HasNotification()) << "the manual re-login registers the notification";
    EXPECT_EQ(view_.waits.size(), static_cast<std::size_t>(row.waits));
    if (row.box.empty()) {
      EXPECT_TRUE(boxes_.Calls().empty());
    } else {
      ASSERT_EQ(boxes_.Calls().size(), 1u);
      EXPECT_EQ(boxes_.Calls()[0].text, GbkText(row.box));
    }
    EXPECT_EQ(view_.shows - shows, row.loginWindowShown ? 1 : 0);
    if (row.loginWindowShown) {
      EXPECT_TRUE(view_.okEnabled);
    }
    boxes_.Clear();
  }
}

TEST_F(LoginControllerTest, EndingAbortsTheConnectionAndRemovesTheIcon) {
  LogIn();
  auto main = links_.Made()[0];
  Controller().Ending();
  EXPECT_TRUE(main->Aborted());
  // One short wait belongs to the ending; the login before it has added none to the list.
  EXPECT_EQ(view_.waits, std::vector<std::chrono::milliseconds>{50ms});
  EXPECT_EQ(Controller().State().TrayState(), TrayEnding);
  EXPECT_FALSE(Controller().State().Tray.IconShown);
  EXPECT_EQ(view_.kills, 1);
}

}  // namespace
}  // namespace arv::test
