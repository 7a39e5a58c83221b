// TFormLogin: the client's main form. It starts as the login window and, once logged in, lives on
// as the tray icon whose menus open every feature. The rules are TLoginController's.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "arv/clientsettings.h"
#include "arv/cooltrayicon.h"
#include "arv/handover.h"
#include "arv/logincontroller.h"
#include "arv/qtwindowendpoint.h"
#include "arv/settingsform.h"
#include "arv/systemroot.h"
#include "arv/webloginlauncher.h"

namespace arv {

struct TFormLoginDeps {
  SystemRoot Root{"/"};
  std::filesystem::path Program;                   // the client's own program file
  std::optional<std::filesystem::path> StartFile;  // the first argument
  TLinkFactory LinkFactory;                        // default: TWorkSocket pumping this event loop
  std::function<void(const std::filesystem::path&)> ShellOpen;  // default: QDesktopServices
  UrlOpener* Browser = nullptr;                    // default: the desktop's browser
  std::function<void()> KillSelf;                  // default: ends the process
  std::function<void()> Restart;                   // releases the lock and starts the program again
};

class TFormLogin : public QWidget, public TLoginView {
  Q_OBJECT

 public:
  explicit TFormLogin(TFormLoginDeps deps, QWidget* parent = nullptr);
  ~TFormLogin() override;

  TLoginController& Controller() { return *controller_; }
  TLoginState& State() { return controller_->State(); }
  TClientSettings& Settings() { return settings_; }
  TarrFastLinks& FastLinks() { return fastLinks_; }
  THandOverQueue& HandOver() { return handOver_; }

  void BuildFastLinkMenu();
  void FastLinkClick(std::uintptr_t handle);
  void Restart();

  // TLoginView
  std::string UserCodeText() const override;
  std::string PassWordText() const override;
  void SetUserCodeText(const std::string& gbk) override;
  void SetPassWordText(const std::string& gbk) override;
  void Focus(TLoginControl control) override;
  void SetOkEnabled(bool enabled) override;
  void ShowLoginWindow() override;
  void HideLoginWindow() override;
  void PostOkClick() override;
  void CloseWindow() override;
  bool RunSettingsDialog(bool firstRun) override;
  void ApplyTray(const TTrayView& tray) override;
  void ApplyMenu(const TMenuVisibility& menu) override;
  void Wait(std::chrono::milliseconds time) override;
  void KillSelf() override;

  // Controls, named as the window's designer named them.
  QLabel* Banner;
  QLineEdit* Edit_UserCode;
  QLineEdit* Edit_PassWord;
  QPushButton* BBtn_OK;
  QPushButton* BBtn_Cancel;
  QLabel* lb_SetServer;
  CoolTrayIcon* CoolTrayIcon1;
  QTimer* MessTimer;
  QTimer* ReLoginTimer;
  QMenu* pm_show;
  QAction* NSendMess;
  QAction* NSendFile;
  QAction* NMobilMess;
  QAction* NLineOne;
  QAction* NNetDisk;
  QAction* NRule;
  QAction* NLineTwo;
  QAction* NRecMess;
  QAction* NGoHome;
  QAction* NUpDate;
  QAction* NSysConfig;
  QMenu* NFastLink;
  QAction* NLineHidden;
  QAction* NAbout;
  QAction* NExit;
  QMenu* pm_LostLink;
  QAction* NReLoad;
  QAction* NErrorExit;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  void NSysConfigClick();
  void lb_SetServerClick();
  void NGoHomeClick();
  void NAboutClick();
  std::int64_t WMCopyData(std::string_view record);

  TFormLoginDeps deps_;
  TClientSettings settings_;
  THandOverQueue handOver_;
  TarrFastLinks fastLinks_;
  TFastLinkMenu fastLinkMenu_;
  std::unique_ptr<TLoginController> controller_;
  std::unique_ptr<UrlOpener> ownBrowser_;
  std::unique_ptr<WebLoginLauncher> webLogin_;
  QtWindowEndpoint* endpoint_;
  std::optional<TTrayIcons> shownIcons_;
  bool settingsOpen_ = false;
  bool ending_ = false;
};

}  // namespace arv
