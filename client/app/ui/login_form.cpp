/*
 * Builds the login window, the tray icon and its two menus, and connects them to TLoginController,
 * which receives the OK click, the re-login ticks, the first show and the end. ApplyTray and
 * ApplyMenu turn state values into icons, timers and visible menu items. Files handed over by
 * another process arrive through the endpoint in WMCopyData and go to the file composer. Modal
 * dialogs and Wait run nested event loops, so other handlers can run in the middle of a method;
 * settingsOpen_, handsetOpen_ and ending_ keep such calls from opening a second dialog or ending
 * twice.
 */
#include "arv/client/app/login_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFrame>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include "arv/client/app/about_form.h"
#include "arv/client/app/client_texts.h"
#include "arv/client/app/ip_form.h"
#include "arv/client/app/tray_icons.h"
#include "arv/client/sms/handset_form.h"
#include "arv/platform/qt/qt_gbk.h"

namespace arv {

namespace {

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

constexpr int PollInterval = 15000;
constexpr int ReLoginInterval = 15000;

}  // namespace

// settings_ is built from deps_ and not from deps, which has been moved from by then; this needs
// deps_ to be declared before settings_ in the class. The body first fills in missing
// dependencies, because the web launcher and the controller are built from them.
TFormLogin::TFormLogin(TFormLoginDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), settings_(ClientSettingsPath(deps_.Root), deps_.Program) {
  if (!deps_.LinkFactory) deps_.LinkFactory = WorkSocketLinkFactory([] { QCoreApplication::processEvents(); });
  if (!deps_.ShellOpen) {
    deps_.ShellOpen = [](const std::filesystem::path& file) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    };
  }
  if (!deps_.Browser) {
    ownBrowser_ = std::make_unique<TDesktopUrlOpener>();
    // Browser is a plain pointer, so ownBrowser_ has to keep the default opener alive for as long
    // as it is used.
    deps_.Browser = ownBrowser_.get();
  }
  // std::_Exit ends the process at once, without running destructors or atexit handlers.
  if (!deps_.KillSelf) deps_.KillSelf = [] { std::_Exit(0); };
  if (!deps_.TrayAvailable) deps_.TrayAvailable = &TCoolTrayIcon::SystemTrayAvailable;
  webLogin_ = std::make_unique<TWebLoginLauncher>(*deps_.Browser);

  TLoginDeps logic;
  logic.Settings = &settings_;
  logic.LinkFactory = deps_.LinkFactory;
  logic.HandOver = &handOver_;
  logic.StartFile = deps_.StartFile;
  logic.DirectoryReplaced = [this] { DirectoryReplaced(); };
  logic.LoginDone = [this] { LoginDone(); };
  logic.CheckForUpdate = [this] { LoginUpdateCheck(); };
  controller_ = std::make_unique<TLoginController>(*this, std::move(logic));

  // FormCreate
  setWindowTitle(Ui(texts::LoginCaption));
  State().SystemFolder = deps_.Root.SystemFolder();
  std::error_code ec;
  // The error_code form gives an empty path on failure instead of throwing out of the constructor.
  State().TTempFolder = std::filesystem::temp_directory_path(ec);
  BuildWindow();
  BuildMenus();
  BuildChildWindows();
  // This follows BuildMenus because BuildFastLinkMenu fills the NFastLink submenu that is created
  // there.
  fastLinks_ = settings_.LoadFastLinks();
  BuildFastLinkMenu();

  endpoint_ = new QtWindowEndpoint(this);
  // The endpoint opens last: its handler uses sendFile_ and the login state, and a record can
  // arrive once it is open.
  endpoint_->SetDataHandler([this](std::string_view record) { return WMCopyData(record); });
  OpenEndpoint();
}

void TFormLogin::OpenEndpoint() {
  std::string error;
  // Failing to open within EndpointWait is not fatal: the user gets a warning and the login window
  // goes on working.
  if (endpoint_->OpenWithin(deps_.Root, GbkText(texts::LoginCaption), deps_.EndpointWait, &error)) return;
  std::fprintf(stderr, "Tallyhive: the login window's endpoint: %s\n", error.c_str());
  ClientBox(texts::NoHandOver, MB_OK | MB_ICONWARNING);
}

TFormLogin::~TFormLogin() = default;

void TFormLogin::BuildWindow() {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(322, 191);

  Banner = new QLabel(this);
  Banner->setGeometry(0, 0, 322, 62);
  Banner->setPixmap(BannerPicture(322, 62));
  auto* rule = new QFrame(this);
  rule->setGeometry(0, 62, 322, 3);
  rule->setStyleSheet("background-color: #1565c0;");

  auto* userLabel = new QLabel(Ui("用户(&U)"), this);
  userLabel->setGeometry(56, 82, 60, 22);
  Edit_UserCode = new QLineEdit(this);
  Edit_UserCode->setGeometry(118, 80, 150, 24);
  MakeGbkEdit(Edit_UserCode);
  userLabel->setBuddy(Edit_UserCode);

  auto* passLabel = new QLabel(Ui("密码(&P)"), this);
  passLabel->setGeometry(56, 114, 60, 22);
  Edit_PassWord = new QLineEdit(this);
  Edit_PassWord->setGeometry(118, 112, 150, 24);
  Edit_PassWord->setEchoMode(QLineEdit::Password);
  Edit_PassWord->setStyleSheet("lineedit-password-character: 42;");
  MakeGbkEdit(Edit_PassWord);
  passLabel->setBuddy(Edit_PassWord);

  BBtn_OK = new QPushButton(Ui("确定"), this);
  BBtn_OK->setGeometry(118, 150, 70, 26);
  BBtn_Cancel = new QPushButton(Ui("取消"), this);
  BBtn_Cancel->setGeometry(198, 150, 70, 26);

  lb_SetServer = new QLabel(this);
  lb_SetServer->setText(Ui("<a href=\"set\" style=\"color: blue; font-style: italic;\">设置&gt;&gt;</a>"));
  lb_SetServer->setCursor(Qt::PointingHandCursor);
  lb_SetServer->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  lb_SetServer->setFocusPolicy(Qt::StrongFocus);  // Tab reaches it after the buttons; Return opens it
  lb_SetServer->installEventFilter(this);
  lb_SetServer->setGeometry(14, 154, 60, 20);
  connect(lb_SetServer, &QLabel::linkActivated, this, [this] { lb_SetServerClick(); });

  connect(Edit_UserCode, &QLineEdit::returnPressed, this, [this] { Edit_PassWord->setFocus(); });
  // click() does nothing on a disabled button, so Return in the password field has no effect while
  // SetOkEnabled has turned OK off.
  connect(Edit_PassWord, &QLineEdit::returnPressed, this, [this] {
    BBtn_OK->setFocus();
    BBtn_OK->click();
  });
  // Return presses the button that has the focus, as in a dialog.
  BBtn_OK->installEventFilter(this);
  BBtn_Cancel->installEventFilter(this);
  connect(BBtn_OK, &QPushButton::clicked, this, [this] { controller_->OkClick(); });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });

  // Both timers are only prepared here, with intervals of 15 s; ApplyTray starts and stops them.
  MessTimer = new QTimer(this);
  MessTimer->setInterval(PollInterval);
  ReLoginTimer = new QTimer(this);
  ReLoginTimer->setInterval(ReLoginInterval);
  connect(ReLoginTimer, &QTimer::timeout, this, [this] { controller_->ReLoginTimerTick(); });
  connect(MessTimer, &QTimer::timeout, this, [this] { poller_->MessTimerTimer(); });

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Subtracting the window's own centre gives its top left corner. With a free area of 1920 by
    // 1080 at the origin the centres are (959, 539) and (160, 95), so the window moves to (799,
    // 444).
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TFormLogin::BuildMenus() {
  pm_show = new QMenu(this);
  NSendMess = pm_show->addAction(Ui("发送通知"));
  NSendFile = pm_show->addAction(Ui("发送文件"));
  NMobilMess = pm_show->addAction(Ui("发送短信"));
  NLineOne = pm_show->addSeparator();
  NNetDisk = pm_show->addAction(Ui("网络硬盘"));
  NRule = pm_show->addAction(Ui("规章制度"));
  NLineTwo = pm_show->addSeparator();
  NRecMess = pm_show->addAction(Ui("消息提醒"));
  pm_show->addSeparator();
  NGoHome = pm_show->addAction(Ui("登录系统"));
  NUpDate = pm_show->addAction(Ui("自动升级"));
  NSysConfig = pm_show->addAction(Ui("系统设置..."));
  pm_show->addSeparator();
  NFastLink = pm_show->addMenu(Ui("快捷菜单"));
  NLineHidden = pm_show->addSeparator();
  NAbout = pm_show->addAction(Ui("关于..."));
  NExit = pm_show->addAction(Ui("退出系统"));

  pm_LostLink = new QMenu(this);
  NReLoad = pm_LostLink->addAction(Ui("登录系统"));
  NErrorExit = pm_LostLink->addAction(Ui("退出系统"));

  // The menu pictures: the style's own, so that they show on any desktop.
  const auto picture = [this](QAction* item, QStyle::StandardPixmap which) { item->setIcon(style()->standardIcon(which)); };
  picture(NSendMess, QStyle::SP_MessageBoxInformation);
  picture(NSendFile, QStyle::SP_FileIcon);
  picture(NMobilMess, QStyle::SP_DialogYesButton);
  picture(NNetDisk, QStyle::SP_DriveNetIcon);
  picture(NRule, QStyle::SP_FileDialogDetailedView);
  picture(NRecMess, QStyle::SP_FileDialogInfoView);
  picture(NGoHome, QStyle::SP_DirHomeIcon);
  picture(NUpDate, QStyle::SP_BrowserReload);
  picture(NSysConfig, QStyle::SP_ComputerIcon);
  picture(NFastLink->menuAction(), QStyle::SP_DirLinkIcon);
  picture(NAbout, QStyle::SP_MessageBoxQuestion);
  picture(NExit, QStyle::SP_DialogCloseButton);
  picture(NReLoad, QStyle::SP_BrowserReload);
  picture(NErrorExit, QStyle::SP_DialogCloseButton);

  // The handlers look up members such as sendWord_ and sendFile_ when an item is triggered, so
  // connecting them does not need those windows to exist yet.
  connect(NSendMess, &QAction::triggered, this, [this] { sendWord_->OpenSendWord(); });
  connect(NSendFile, &QAction::triggered, this, [this] { OpenSendFile(*sendFile_); });
  connect(NMobilMess, &QAction::triggered, this, [this] { NMobilMessClick(); });
  connect(NNetDisk, &QAction::triggered, this, [this] { OpenLibrary(netDisk_, NetDiskKind); });
  connect(NRule, &QAction::triggered, this, [this] { OpenLibrary(rules_, RulesKind); });
  connect(NRecMess, &QAction::triggered, this, [this] { NRecMessClick(); });
  connect(NGoHome, &QAction::triggered, this, [this] { NGoHomeClick(); });
  connect(NUpDate, &QAction::triggered, this, [this] { NUpDateClick(); });
  connect(NSysConfig, &QAction::triggered, this, [this] { NSysConfigClick(); });
  connect(NAbout, &QAction::triggered, this, [this] { NAboutClick(); });
  connect(NExit, &QAction::triggered, this, [this] { close(); });
  connect(NErrorExit, &QAction::triggered, this, [this] { close(); });
  connect(NReLoad, &QAction::triggered, this, [this] { controller_->ReLoadClick(); });

  CoolTrayIcon1 = new TCoolTrayIcon(this);
  CoolTrayIcon1->SetIconList(TrayIconList(TTrayIcons::Offline));
  CoolTrayIcon1->SetCycleInterval(TrayCycleMs);
  // The icon starts with the offline pictures and ignores the mouse until ApplyTray says
  // otherwise.
  CoolTrayIcon1->SetIgnoreMouse(true);
  CoolTrayIcon1->SetPopupMenu(pm_show);
  CoolTrayIcon1->SetLeftPopup(true);
  CoolTrayIcon1->ShowIcon();
  connect(CoolTrayIcon1, &TCoolTrayIcon::DoubleClicked, this, [this] { CoolTrayIcon1DblClick(); });
  connect(CoolTrayIcon1, &TCoolTrayIcon::StandInClosed, this, [this] { close(); });
}

// Rebuilds the submenu from fastLinks_, at start and after the settings are saved. Build has to
// run first, because Visible and the PathOf lookups below ask fastLinkMenu_. The submenu and the
// separator after it are shown or hidden together, so that no stray line remains.
void TFormLogin::BuildFastLinkMenu() {
  NFastLink->clear();
  fastLinkMenu_.Build(fastLinks_);
  const bool visible = fastLinkMenu_.Visible();
  NFastLink->menuAction()->setVisible(visible);
  NLineHidden->setVisible(visible);
  QFileIconProvider icons;
  for (const TFastLink& link : fastLinks_) {
    QAction* item = NFastLink->addAction(FromGbk(link.Name));
    const auto path = fastLinkMenu_.PathOf(link.MenuHandle);
    if (path) {
      const QFileInfo info(QString::fromStdString(path->string()));
      // A link whose file is gone keeps its menu item, only without an icon.
      if (info.exists()) item->setIcon(icons.icon(info));
    }
    // Captured by value, because link refers to an element of fastLinks_, which the settings
    // dialog can replace while this menu item still exists.
    const std::uintptr_t handle = link.MenuHandle;
    connect(item, &QAction::triggered, this, [this, handle] { FastLinkClick(handle); });
  }
}

void TFormLogin::FastLinkClick(std::uintptr_t handle) {
  if (const auto path = fastLinkMenu_.PathOf(handle)) deps_.ShellOpen(*path);
}

void TFormLogin::Restart() {
  // The new process opens the endpoint under the same caption: let go of it first, as of the lock.
  endpoint_->Close();
  if (deps_.Restart) deps_.Restart();
  close();
}

std::string TFormLogin::UserCodeText() const { return ToGbk(Edit_UserCode->text()).value_or(""); }
std::string TFormLogin::PassWordText() const { return ToGbk(Edit_PassWord->text()).value_or(""); }
void TFormLogin::SetUserCodeText(const std::string& gbk) { Edit_UserCode->setText(FromGbk(gbk)); }
void TFormLogin::SetPassWordText(const std::string& gbk) { Edit_PassWord->setText(FromGbk(gbk)); }

void TFormLogin::Focus(TLoginControl control) {
  switch (control) {
    case TLoginControl::UserCode: Edit_UserCode->setFocus(); break;
    case TLoginControl::PassWord: Edit_PassWord->setFocus(); break;
    case TLoginControl::OkButton: BBtn_OK->setFocus(); break;
  }
}

void TFormLogin::SetOkEnabled(bool enabled) { BBtn_OK->setEnabled(enabled); }

void TFormLogin::ShowLoginWindow() {
  CoolTrayIcon1->HideStandIn();
  show();
  raise();
  activateWindow();
}

void TFormLogin::HideLoginWindow() {
  hide();
  if (!deps_.TrayAvailable()) ShowTrayStandIn();
}

void TFormLogin::ShowTrayStandIn() {
  CoolTrayIcon1->ShowStandIn(Ui(texts::AppTitle));
  if (standInExplained_) return;
  standInExplained_ = true;
  // After the login's loads, which wait on the connection while this runs.
  QTimer::singleShot(0, this, [this] { ExplainStandIn(); });
}

void TFormLogin::ExplainStandIn() {
  // This runs from the event loop, so the window may have begun to close since it was queued; the
  // message is then dropped.
  if (!ending_) ClientBox(texts::NoTrayArea, MB_OK | MB_ICONINFORMATION);
}

// The click happens in a later pass of the event loop, after the caller has returned, and does
// nothing if OK is disabled by then.
void TFormLogin::PostOkClick() { QTimer::singleShot(0, BBtn_OK, &QPushButton::click); }

void TFormLogin::CloseWindow() { close(); }

// Returns true only if the dialog was accepted. A call while the settings are already open returns
// false at once, the same answer as a cancel. Unlike NSysConfigClick, it does not offer a restart
// after a changed server.
bool TFormLogin::RunSettingsDialog(bool firstRun) {
  if (settingsOpen_) return false;
  settingsOpen_ = true;
  bool ok = false;
  {
    TFormIp dialog(*this, firstRun, this);
    ok = dialog.exec() == QDialog::Accepted;
  }
  settingsOpen_ = false;
  return ok;
}

void TFormLogin::NSysConfigClick() {
  if (settingsOpen_) return;
  settingsOpen_ = true;
  bool changed = false;
  {
    TFormIp dialog(*this, false, this);
    dialog.exec();
    // Read while the dialog still exists, since ServerChanged looks at its fields. The restart
    // question waits until the dialog is gone and settingsOpen_ is cleared.
    changed = dialog.ServerChanged();
  }
  settingsOpen_ = false;
  if (changed && ClientBox(texts::RestartQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) Restart();
}

void TFormLogin::lb_SetServerClick() { RunSettingsDialog(false); }

void TFormLogin::NGoHomeClick() {
  std::string error;
  if (webLogin_->Launch(State().ServerAddress, State().UserIdText, State().UserPassword, &error)) return;
  std::fprintf(stderr, "Tallyhive: the web login: %s\n", error.c_str());
  ClientBox(texts::NoBrowser, MB_OK | MB_ICONWARNING);
}

void TFormLogin::NAboutClick() {
  TFormAbout about(this);
  about.exec();
}

void TFormLogin::NMobilMessClick() {
  // The tray menu stays usable while the modal window is open: one window at a time.
  if (handsetOpen_) return;
  handsetOpen_ = true;
  {
    TFormHandsetDeps deps;
    deps.Settings = &settings_;
    deps.OpenPage = [this](const std::string& address) {
      deps_.Browser->OpenUrl(QUrl(QString::fromStdString(address), QUrl::StrictMode));
    };
    TFormHandset handset(std::move(deps), this);
    handset.exec();
  }
  handsetOpen_ = false;
}

void TFormLogin::ApplyTray(const TTrayView& tray) {
  CoolTrayIcon1->SetPopupMenu(tray.Menu == TTrayMenu::Show ? pm_show : pm_LostLink);
  NReLoad->setEnabled(tray.ReloadEnabled);
  CoolTrayIcon1->SetIgnoreMouse(!tray.ReactsToMouse);
  // start() on a running QTimer begins its interval anew: if ApplyTray were called every 10 s, a
  // 15 s timer would never fire. A running timer is therefore left alone.
  const auto apply = [](QTimer* timer, bool on) {
    if (!on) timer->stop();
    else if (!timer->isActive()) timer->start();
  };
  apply(MessTimer, tray.MessTimer);
  apply(ReLoginTimer, tray.ReLoginTimer);
  CoolTrayIcon1->SetHint(FromGbk(tray.Hint));
  // The list is kept only when the same icons go on cycling. A change of icons, or a view that
  // does not cycle, sets it again.
  if (shownIcons_ != tray.Icons || !tray.Cycling) {
    CoolTrayIcon1->SetIconList(TrayIconList(tray.Icons));
    shownIcons_ = tray.Icons;
  }
  CoolTrayIcon1->SetCycleIcons(tray.Cycling);
  if (!tray.IconShown) CoolTrayIcon1->HideIcon();
  // The update window's wait ends with the link.
  if (tray.State == TrayLinkLost && updateWindow_) updateWindow_->Controller().AbortConnection();
}

void TFormLogin::ApplyMenu(const TMenuVisibility& menu) {
  // The order must match the indexes of menu.Items, and RightCount must not exceed the five
  // actions listed.
  QAction* items[] = {NSendMess, NSendFile, NMobilMess, NNetDisk, NRule};
  for (std::size_t i = 0; i < RightCount; ++i) items[i]->setVisible(menu.Items[i]);
  NLineOne->setVisible(menu.LineOne);
  NLineTwo->setVisible(menu.LineTwo);
}

// Holds up the caller but not the program: the nested loop still handles clicks, timers and
// incoming records, so members may have changed when it returns.
void TFormLogin::Wait(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

void TFormLogin::KillSelf() { deps_.KillSelf(); }

std::int64_t TFormLogin::WMCopyData(std::string_view record) {
  // Refreshed for each record, before ReceiveHandOver is given handOver_, because a send may have
  // started or ended since the last one.
  handOver_.SetSending(sendFile_->IsSending());
  const THandOverResult result = ReceiveHandOver(record, State().TrayState(), handOver_);
  // The file composer exists: the file goes straight into its list (hidden until the user is online).
  bool listed = false;
  // OpenSendFileWith stands to the left of ||, so it runs for each file. The other way round, a
  // first file that was listed would keep the second from being added.
  for (const std::filesystem::path& file : handOver_.Take())
    listed = OpenSendFileWith(*sendFile_, file, result.ShowComposer) || listed;
  if (result.ShowComposer) OpenSendFile(*sendFile_);
  // One listed file is enough for 1: if the first of two files is listed and the second is not,
  // the result is still 1.
  return listed ? 1 : 0;
}

void TFormLogin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored, and
  // must not run FormShow again. For the program's own show, the queued call lets showing finish
  // first.
  if (event->spontaneous()) return;
  QMetaObject::invokeMethod(this, [this] { controller_->FormShow(); }, Qt::QueuedConnection);
}

bool TFormLogin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Returning true swallows the key, so the button does not handle it a second time. Space is
    // not tested here because QPushButton reacts to it by itself.
    if (auto* button = qobject_cast<QPushButton*>(watched); button && enter) {
      button->click();
      return true;
    }
    if (watched == lb_SetServer && (enter || key == Qt::Key_Space)) {
      lb_SetServerClick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFormLogin::closeEvent(QCloseEvent* event) {
  event->accept();
  if (ending_) return;
  // Set before Ending() runs, so that a further close, for instance through CloseWindow, is
  // accepted without running Ending() twice.
  ending_ = true;
  controller_->Ending();
}

}  // namespace arv
