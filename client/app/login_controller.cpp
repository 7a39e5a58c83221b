/*
 * Drives a session from the login window to the end of the process. FormShow prepares the window
 * and may post an OK click; OkClick connects, logs in, runs the loads and goes online. Afterwards
 * the tray state decides which events count: a lost link is noted only from certain states, and
 * the timer or the menu item then builds a new connection with the credentials kept in the shared
 * state. Waits and boxes can let other events in, so the tray state is set before them.
 */
#include "arv/client/app/login_controller.h"

#include <utility>

#include "arv/client/app/client_texts.h"
#include "arv/client/core/recent_contacts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"

namespace arv {

namespace {

using namespace std::chrono_literals;

// Callers come here only with a result other than 1; whatever is neither -1 nor -2 is reported as
// a timeout.
std::string_view RefusalText(int login) {
  switch (login) {
    case -1: return texts::NoSuchUser;
    case -2: return texts::WrongPassword;
    default: return texts::LoginTimeout;
  }
}

}  // namespace

TLoginIdentity TLoginState::Identity() const {
  TLoginIdentity identity;
  identity.ServerHost = ServerHost;
  identity.ServerPort = ServerPort;
  identity.UserCode = UserCode;
  identity.UserIdText = UserIdText;
  identity.PasswordText = PasswordText;
  identity.UserName = UserName;
  identity.UserDepartCode = UserDepartCode;
  identity.UserLimCode = UserLimCode;
  identity.ServerTimeOffset = ServerTimeOffset;
  // False until RunLoads has filled the menu flags, as they start out cleared.
  identity.MaySendNotices = Menu.Items[RightSendMess];
  return identity;
}

TLoginController::TLoginController(TLoginView& view, TLoginDeps deps) : view_(view), deps_(std::move(deps)) {
  state_.SysInfo = std::make_unique<TAllSysInfo>();
}

// Needs deps_.Settings, which is not checked for null. The values are copied even when the result
// says the configuration is not usable.
bool TLoginController::ReadSettings() {
  const TClientConfig config = deps_.Settings->ReadSettings();
  state_.ServerHost = config.ServerHost;
  state_.ServerPort = config.ServerPort;
  state_.ServerAddress = config.ServerAddress;
  state_.ClientVersion = config.ClientVersion;
  state_.SoundFile = config.SoundFile;
  state_.SoundOn = config.SoundOn;
  state_.SoundLoop = config.SoundLoop;
  return config.Usable;
}

void TLoginController::SetTrayState(int state) {
  // The row is built from the present UserName, so a name that changes later reaches the hint only
  // with the next call.
  state_.Tray.Apply(state, TrayRowFor(state, state_.UserName));
  view_.ApplyTray(state_.Tray);
}

void TLoginController::FormShow() {
  SetTrayState(TrayLoggedOut);
  {
    // The old directory lives until the end of this block, so that DirectoryReplaced can drop
    // pointers into it while they are still valid.
    std::unique_ptr<TAllSysInfo> old = std::exchange(state_.SysInfo, std::make_unique<TAllSysInfo>());
    if (deps_.DirectoryReplaced) deps_.DirectoryReplaced();
  }
  if (deps_.Settings->Exists()) {
    ReadSettings();
  } else if (view_.RunSettingsDialog(true)) {
    ReadSettings();
  } else {
    view_.CloseWindow();
    return;
  }
  const std::string code = deps_.Settings->ReadUserName();
  view_.SetUserCodeText(code);
  view_.Focus(code.empty() ? TLoginControl::UserCode : TLoginControl::PassWord);
  // The password is looked up by the text the edit now holds, so the user code has to be set
  // first.
  const std::string saved = deps_.Settings->ReadSavedPassword(view_.UserCodeText());
  view_.SetPassWordText(saved);
  if (!saved.empty()) {
    view_.Focus(TLoginControl::OkButton);
    view_.PostOkClick();
  }
}

// Common exit of a failed OkClick: drops the connection and enables OK again. An empty text shows
// no box, for the case where the user has already answered one.
void TLoginController::FailLogin(std::string_view text, TLoginControl focus) {
  if (!text.empty()) ClientBox(text, MB_OK | MB_ICONWARNING);
  state_.MainSocket.reset();
  view_.Focus(focus);
  view_.SetOkEnabled(true);
}

std::shared_ptr<TServerLink> TLoginController::NewMainSocket(bool notify) {
  auto link = deps_.LinkFactory(state_.ServerHost, state_.ServerPort, 'S');
  // The callback holds this controller's address, so the controller must outlive the link. The
  // link is returned before any Reconnect or Login.
  if (notify) link->SetOnError([this] { OnLostLink(); });
  return link;
}

void TLoginController::OkClick() {
  // Read again at each click, so the connection uses the server values stored now.
  ReadSettings();
  state_.UserCode = GbkUpperAscii(TrimText(view_.UserCodeText()));
  state_.UserPassword = TrimText(view_.PassWordText());
  if (state_.UserCode.empty()) {
    ClientBox(texts::EmptyUserCode, MB_OK | MB_ICONWARNING);
    view_.Focus(TLoginControl::UserCode);
    return;
  }
  if (state_.UserPassword.empty()) {
    ClientBox(texts::EmptyPassword, MB_OK | MB_ICONWARNING);
    view_.Focus(TLoginControl::PassWord);
    return;
  }
  view_.SetOkEnabled(false);
  const TLoginFields fields = MakeLoginFields(state_.UserCode, state_.UserPassword);
  state_.UserIdText = fields.userField;
  state_.PasswordText = fields.passwordField;

  state_.MainSocket = NewMainSocket(true);
  if (!state_.MainSocket->Reconnect()) {
    if (ClientBox(texts::CannotConnect, MB_YESNO | MB_ICONQUESTION) == IDYES && view_.RunSettingsDialog(false)) {
      ReadSettings();
    }
    FailLogin({}, TLoginControl::PassWord);
    return;
  }
  const int login = state_.MainSocket->Login(state_.UserIdText, state_.PasswordText);
  if (login != 1) {
    // Only the password was refused here, so the user code is worth keeping for the next start.
    if (login == -2) deps_.Settings->SaveUserName(state_.UserCode);
    FailLogin(RefusalText(login), login == -1 ? TLoginControl::UserCode : TLoginControl::PassWord);
    return;
  }

  // Leaving the logged-out state before the loads matters: OnLostLink ignores the connecting
  // state, so a link lost during a load shows up only as RunLoads returning false.
  SetTrayState(TrayConnecting);
  deps_.Settings->SaveUserName(state_.UserCode);
  view_.HideLoginWindow();
  if (!RunLoads()) {
    SetTrayState(TrayOnline);
    ClientBox(texts::InitFailed, MB_OK | MB_ICONWARNING);
    view_.CloseWindow();
    return;
  }
  LoadRecentContacts(*deps_.Settings, *state_.SysInfo, state_.UserIdText);
  if (deps_.CheckForUpdate) deps_.CheckForUpdate();
  SetTrayState(TrayOnline);
  // The start file has to be in the queue before LoginDone, which passes the queued files on.
  if (deps_.HandOver && deps_.StartFile) {
    deps_.HandOver->AddFile(*deps_.StartFile, true);
    deps_.StartFile.reset();  // the argument is handed over once
  }
  if (deps_.LoginDone) deps_.LoginDone();
}

// Stops at the first failed load; what earlier loads stored stays in the state. The own staff row
// is copied right after LoadStaff, so the user name is known when OkClick sets the online tray
// row.
bool TLoginController::RunLoads() {
  TServerLink& link = *state_.MainSocket;
  TAllSysInfo& directory = *state_.SysInfo;
  TOwnStaff own;
  TRights rights{};
  double offset = 0;
  if (!LoadDeparts(link, directory)) return false;
  if (!LoadStaff(link, directory, state_.UserIdText, own)) return false;
  state_.UserName = own.UserName;
  state_.UserDepartCode = own.UserDepartCode;
  state_.UserLimCode = own.UserLimCode;
  if (!LoadComGroups(link, directory, state_.UserIdText)) return false;
  if (!LoadRights(link, state_.UserIdText, rights)) return false;
  state_.Menu = MenuVisibilityFor(rights);
  view_.ApplyMenu(state_.Menu);
  if (!LoadServerTime(link, deps_.LocalClock, offset)) return false;
  state_.ServerTimeOffset = offset;
  return true;
}

void TLoginController::OnLostLink() {
  // With new notices waiting the state stays as it is; DialogLinkFailed also covers that case.
  if (state_.TrayState() == TrayOnline) SetTrayState(TrayLinkLost);
}

void TLoginController::DialogLinkFailed() {
  const int state = state_.TrayState();
  if (state == TrayOnline || state == TrayNewNotices || state == TrayLinkLost) SetTrayState(TrayLinkLost);
}

bool TLoginController::MainBusy() const { return state_.MainSocket && state_.MainSocket->IsBusy(); }

void TLoginController::ReLoginTimerTick() {
  if (!state_.Tray.ReLoginTimer || MainBusy()) return;
  SetTrayState(TrayConnecting);
  // Released before the wait, so the old connection is not held by this state while events are
  // handled.
  state_.MainSocket.reset();
  view_.Wait(500ms);
  state_.MainSocket = NewMainSocket(false);
  const bool back = state_.MainSocket->Reconnect() &&
                    state_.MainSocket->Login(state_.UserIdText, state_.PasswordText) == 1;
  // A refused login and a failed connect end alike in link lost, without a box, unlike in
  // ReLoadClick.
  SetTrayState(back ? TrayOnline : TrayLinkLost);
}

void TLoginController::ReLoadClick() {
  const TTrayView& tray = state_.Tray;
  if (tray.Menu != TTrayMenu::LostLink || !tray.ReloadEnabled || MainBusy()) return;
  SetTrayState(TrayConnecting);
  state_.MainSocket.reset();
  view_.Wait(500ms);
  state_.MainSocket = NewMainSocket(true);
  if (state_.MainSocket->Reconnect()) {
    view_.Wait(500ms);
    const int login = state_.MainSocket->Login(state_.UserIdText, state_.PasswordText);
    if (login == 1) {
      SetTrayState(TrayOnline);
      return;
    }
    SetTrayState(TrayLoggedOut);
    ClientBox(RefusalText(login), MB_OK | MB_ICONWARNING);
    // Must come before ShowLoginWindow: that runs FormShow, which may post an OK click when a
    // password is saved, and OkClick had left the button disabled.
    view_.SetOkEnabled(true);
    view_.ShowLoginWindow();
    return;
  }
  // While the question is open the state is logged out, so neither OnLostLink nor DialogLinkFailed
  // can change it. Declining, or cancelling the settings, returns to link lost.
  SetTrayState(TrayLoggedOut);
  if (ClientBox(texts::CannotConnect, MB_YESNO | MB_ICONQUESTION) != IDYES || !view_.RunSettingsDialog(false)) {
    SetTrayState(TrayLinkLost);
    return;
  }
  ReadSettings();
  view_.SetOkEnabled(true);
  view_.ShowLoginWindow();
}

void TLoginController::RecMessClick() {
  const int state = state_.TrayState();
  // From online this applies the online row once more; TrayDoubleClick does nothing there.
  if (state == TrayOnline || state == TrayNewNotices) SetTrayState(TrayOnline);
}

void TLoginController::TrayDoubleClick() {
  if (state_.TrayState() == TrayNewNotices) SetTrayState(TrayOnline);
}

void TLoginController::Ending() {
  view_.Wait(50ms);
  if (state_.MainSocket) state_.MainSocket->Abort();
  // Has to precede KillSelf, which ends the process at once and leaves no later chance to update
  // the tray.
  SetTrayState(TrayEnding);
  view_.KillSelf();
}

}  // namespace arv
