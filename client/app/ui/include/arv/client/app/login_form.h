// TFormLogin: the client's main form. It starts as the login window and, once logged in, lives on
// as the tray icon whose menus open every feature. The rules are TLoginController's. It makes the
// client's other windows once (inbox, viewer, notice composer, file composer, receive window) and
// keeps them, hidden, until the program ends.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "arv/client/app/hand_over.h"
#include "arv/client/app/login_controller.h"
#include "arv/client/app/settings_rules.h"
#include "arv/client/core/client_settings.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/desktop/sound_player.h"
#include "arv/platform/qt/cool_tray_icon.h"
#include "arv/platform/qt/qt_window_endpoint.h"
#include "arv/platform/qt/web_login_launcher.h"

#include "arv/client/notices/message_form.h"
#include "arv/client/notices/message_view_form.h"
#include "arv/client/netdisk/net_disk_form.h"
#include "arv/client/notices/qt_poll_timer.h"
#include "arv/client/receive/down_file_form.h"
#include "arv/client/sendfile/picker_recipient_pages.h"
#include "arv/client/sendfile/send_file_content_form.h"
#include "arv/client/sendword/recipient_pages_widget.h"
#include "arv/client/sendword/send_word_form.h"
#include "arv/client/update/check_new_version_form.h"

namespace arv {

struct TFormLoginDeps {
  TSystemRoot Root{"/"};
  std::filesystem::path Program;                   // the client's own program file
  std::optional<std::filesystem::path> StartFile;  // the first argument
  TLinkFactory LinkFactory;                        // default: TWorkSocket pumping this event loop
  std::function<void(const std::filesystem::path&)> ShellOpen;  // default: QDesktopServices
  TUrlOpener* Browser = nullptr;                    // default: the desktop's browser
  std::function<void()> KillSelf;                  // default: ends the process
  std::function<void()> Restart;                   // releases the lock and starts the program again
  TSoundPlayer* Sound = nullptr;                    // default: the sound device
  // The self-update: its connections (default: TWorkSocket pumping this event loop), the start of
  // the downloaded updater (default: detached) and the way to its endpoint (default: the sockets).
  TUpdateLinkFactory UpdateLinks;
  std::function<bool(const std::filesystem::path&)> StartUpdater;
  TWindowMessenger* Messenger = nullptr;
  std::function<bool()> TrayAvailable;             // default: whether the desktop has a notification area
  // How long the start waits for the login window's endpoint, which a restart's old process may
  // still hold.
  std::chrono::milliseconds EndpointWait = std::chrono::seconds(5);
};

class TFormLogin : public QWidget, public TLoginView {
  Q_OBJECT

 public:
  explicit TFormLogin(TFormLoginDeps deps, QWidget* parent = nullptr);
  ~TFormLogin() override;

  TLoginController& Controller() { return *controller_; }
  TLoginState& State() { return controller_->State(); }
  TClientSettings& Settings() { return settings_; }
  TTarrFastLinks& FastLinks() { return fastLinks_; }
  THandOverQueue& HandOver() { return handOver_; }

  // The windows it made.
  TNoticePoller& Poller() { return *poller_; }
  TFormMessage& Inbox() { return *inbox_; }
  TFormMessageView& Viewer() { return *viewer_; }
  TFormSendWord& SendWord() { return *sendWord_; }
  TFormSendFileContent& SendFile() { return *sendFile_; }
  TRecipientPagesWidget& SendFilePages() { return *sendFilePages_; }
  TFormDownFile& DownFile() { return *downFile_; }
  // The self-update's window while it is open.
  TFormCheckNewVersion* UpdateWindow() { return updateWindow_; }
  // The net disk's and the rules library's windows, once their menu items were clicked.
  TFormNetDisk* NetDiskWindow() { return netDisk_.get(); }
  TFormNetDisk* RulesWindow() { return rules_.get(); }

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
  TCoolTrayIcon* CoolTrayIcon1;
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildWindow();
  void BuildMenus();
  void NSysConfigClick();
  void lb_SetServerClick();
  void NGoHomeClick();
  void NAboutClick();
  void NMobilMessClick();
  void NRecMessClick();
  // NNetDisk and NRule: the library's window, made on first use and kept.
  void OpenLibrary(std::unique_ptr<TFormNetDisk>& window, std::string_view kind);
  void CoolTrayIcon1DblClick();
  void ShowInbox();
  // The self-update: after a login (invisible unless a newer version exists), and from NUpDate.
  void LoginUpdateCheck();
  void NUpDateClick();
  void RunUpdateWindow(bool visible);
  void OpenEndpoint();
  // Where the desktop has no notification area, the tray's stand-in window, explained once.
  void ShowTrayStandIn();
  void ExplainStandIn();
  std::int64_t WMCopyData(std::string_view record);

  void BuildChildWindows();
  // The composers and the file composer's pages take the login as it is now.
  void HandLoginToComposers();
  // The composers let go of the directory that the login window replaces.
  void DirectoryReplaced();
  void LoginDone();

  TFormLoginDeps deps_;
  TClientSettings settings_;
  THandOverQueue handOver_;
  TTarrFastLinks fastLinks_;
  TFastLinkMenu fastLinkMenu_;
  std::unique_ptr<TLoginController> controller_;
  // The other windows, freed before the controller their callbacks reach.
  std::unique_ptr<TSoundPlayer> ownSound_;
  TSoundPlayer* sound_ = nullptr;
  std::unique_ptr<TQtPollTimer> pollTimer_;
  std::unique_ptr<TNoticePoller> poller_;
  std::unique_ptr<TFormSendWord> sendWord_;
  std::unique_ptr<TPickerRecipientPages> sendFilePicker_;  // the file composer's pages, as its logic sees them
  TRecipientPagesWidget* sendFilePages_ = nullptr;         // owned by the file composer
  std::unique_ptr<TFormSendFileContent> sendFile_;
  std::unique_ptr<TFormDownFile> downFile_;
  std::unique_ptr<TFormMessageView> viewer_;
  std::unique_ptr<TFormMessage> inbox_;
  std::unique_ptr<TUrlOpener> ownBrowser_;
  std::unique_ptr<TWebLoginLauncher> webLogin_;
  QtWindowEndpoint* endpoint_;
  std::unique_ptr<TWindowMessenger> ownMessenger_;
  TFormCheckNewVersion* updateWindow_ = nullptr;
  std::unique_ptr<TFormNetDisk> netDisk_;
  std::unique_ptr<TFormNetDisk> rules_;
  std::optional<TTrayIcons> shownIcons_;
  bool settingsOpen_ = false;
  bool handsetOpen_ = false;
  bool ending_ = false;
  bool standInExplained_ = false;
};

}  // namespace arv
