// The login window's logic (TFormLogin): the login state every other window reads, the start, the
// login with its outcomes and loads, the tray states, the lost link and the two re-logins, the end.
// The window is a TLoginView; everything here runs on the user-interface thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arv/client/app/hand_over.h"
#include "arv/client/app/login_loads.h"
#include "arv/client/app/server_link.h"
#include "arv/client/app/tray_state.h"
#include "arv/client/core/all_sys_info.h"
#include "arv/client/core/client_settings.h"
#include "arv/client/core/login_identity.h"

namespace arv {

struct TLoginState {
  std::string ServerHost;
  int ServerPort = 0;
  std::string ServerAddress;
  std::string ClientVersion;
  std::string UserCode;      // trimmed, upper case
  std::string UserPassword;  // trimmed
  std::string UserIdText;    // the user field of every protocol login
  std::string PasswordText;  // the password field of every protocol login
  std::string UserName;
  std::string UserDepartCode;
  std::string UserLimCode;
  std::unique_ptr<TAllSysInfo> SysInfo;
  double ServerTimeOffset = 0;  // days, server clock minus local clock
  TTrayView Tray;
  std::filesystem::path SystemFolder;
  std::filesystem::path TTempFolder;
  std::string SoundFile;
  bool SoundOn = true;
  bool SoundLoop = true;
  std::shared_ptr<TServerLink> MainSocket;
  TMenuVisibility Menu;

  int TrayState() const { return Tray.State; }
  // What the other windows read of who is logged in and where.
  TLoginIdentity Identity() const;
};

enum class TLoginControl { UserCode, PassWord, OkButton };

class TLoginView {
 public:
  virtual ~TLoginView() = default;
  // The edits' texts as GBK.
  virtual std::string UserCodeText() const = 0;
  virtual std::string PassWordText() const = 0;
  virtual void SetUserCodeText(const std::string& gbk) = 0;
  virtual void SetPassWordText(const std::string& gbk) = 0;
  virtual void Focus(TLoginControl control) = 0;
  virtual void SetOkEnabled(bool enabled) = 0;
  // Showing the window runs TLoginController::FormShow.
  virtual void ShowLoginWindow() = 0;
  // Hides the window and the taskbar button.
  virtual void HideLoginWindow() = 0;
  // Clicks OK once the window has appeared.
  virtual void PostOkClick() = 0;
  // Closes the window, which ends the program (TLoginController::Ending).
  virtual void CloseWindow() = 0;
  // The settings window, modal; true when it closed with OK.
  virtual bool RunSettingsDialog(bool firstRun) = 0;
  virtual void ApplyTray(const TTrayView& tray) = 0;
  virtual void ApplyMenu(const TMenuVisibility& menu) = 0;
  // Waits while events keep being handled.
  virtual void Wait(std::chrono::milliseconds time) = 0;
  // Ends the process at once.
  virtual void KillSelf() = 0;
};

struct TLoginDeps {
  TClientSettings* Settings = nullptr;
  TLinkFactory LinkFactory;
  TLocalClock LocalClock = LocalClockNow;
  THandOverQueue* HandOver = nullptr;
  std::optional<std::filesystem::path> StartFile;  // the program's first argument
  // The other windows' side; each may be empty.
  // FormShow made a new directory: whoever points at the old one, which is freed right after this
  // returns, must let go of it.
  std::function<void()> DirectoryReplaced;
  // The last steps of a login through this window, online: the composers take the new login
  // state, the queued files go to the file composer (the start file first), the presence row is
  // registered and the first poll runs.
  std::function<void()> LoginDone;
  // After the loads of a login, before the client goes online: the self-update's check. An update
  // ends the program inside it.
  std::function<void()> CheckForUpdate;
};

class TLoginController {
 public:
  TLoginController(TLoginView& view, TLoginDeps deps);

  TLoginState& State() { return state_; }
  const TLoginState& State() const { return state_; }

  bool ReadSettings();
  void SetTrayState(int state);

  // The window became visible.
  void FormShow();
  // BBtn_OK.
  void OkClick();
  // The main connection's lost-link notification, and a failed poll.
  void OnLostLink();
  // A dialog's own connect, login or transfer failed: link lost, from the states where the user is
  // logged in (0, 1, 3). While connecting (2), logged out (4) or ending (-1) nothing changes.
  void DialogLinkFailed();
  // ReLoginTimer's tick: only while the timer runs, and skipped while a request waits on the main
  // connection.
  void ReLoginTimerTick();
  // NReLoad: only while the item is enabled, and nothing while a request waits.
  void ReLoadClick();
  // NRecMess: back to online from new notices. The tray double-click: the same, but only state 1
  // turns into 0.
  void RecMessClick();
  void TrayDoubleClick();
  // The window closes.
  void Ending();

 private:
  bool MainBusy() const;
  void FailLogin(std::string_view text, TLoginControl focus);
  bool RunLoads();
  std::shared_ptr<TServerLink> NewMainSocket(bool notify);

  TLoginView& view_;
  TLoginDeps deps_;
  TLoginState state_;
};

}  // namespace arv
