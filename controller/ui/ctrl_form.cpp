/*
 * Builds the tray icon, its menu and the two dialogs, and connects them to a logic object that
 * makes the decisions. Menu clicks and timer ticks go into the logic, and it answers through
 * ShowTray with the state to display. The logic runs its work on background runners, either handed
 * in or created here. Quitting therefore goes in steps: cancel, wait for the job to unwind, stop
 * the own runners, then announce the end.
 */
#include "arv/controller/ctrl_form.h"

#include <QApplication>
#include <QUrl>

#include "arv/controller/back_up_form.h"
#include "arv/controller/controller_texts.h"
#include "arv/controller/ctrl_qt_text.h"
#include "arv/controller/ctrl_icons.h"
#include "arv/controller/save_data_form.h"
#include "arv/controller/web_entry.h"
#include "arv/platform/qt/web_login_launcher.h"

namespace arv {

using namespace ctrltexts;

namespace {

// A QTimer as the logic sees it; switching on a running timer does not restart its interval.
class TQtCtrlTimer : public TCtrlTimer {
 public:
  explicit TQtCtrlTimer(QTimer* timer) : timer_(timer) {}
  bool IsEnabled() const override { return timer_->isActive(); }
  // QTimer::start on a running timer begins its interval anew. A caller repeating true more often
  // than the interval would keep it from ever firing.
  void SetEnabled(bool on) override {
    if (!on) {
      timer_->stop();
    } else if (!timer_->isActive()) {
      timer_->start();
    }
  }

 private:
  QTimer* timer_;
};

}  // namespace

TFormCtrl::TFormCtrl(TFormCtrlDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setWindowTitle(CtrlText(MainCaption));

  Timer2 = new QTimer(this);
  Timer2->setInterval(WatchdogInterval);
  TimerAutoSave = new QTimer(this);
  TimerAutoSave->setInterval(ScheduleInterval);
  watchdog_ = std::make_unique<TQtCtrlTimer>(Timer2);
  schedule_ = std::make_unique<TQtCtrlTimer>(TimerAutoSave);

  TCtrlDeps logic;
  logic.Service = deps_.Service;
  // A runner handed in belongs to the caller. The own pointer is set just for one created here,
  // and it later decides what gets stopped.
  if (!deps_.ServiceRunner) {
    ownServiceRunner_ = std::make_unique<TQtBackgroundRunner>();
    deps_.ServiceRunner = ownServiceRunner_.get();
  }
  if (!deps_.CopyRunner) {
    ownCopyRunner_ = std::make_unique<TQtBackgroundRunner>();
    deps_.CopyRunner = ownCopyRunner_.get();
  }
  logic.ServiceRunner = deps_.ServiceRunner;
  logic.CopyRunner = deps_.CopyRunner;
  logic.Watchdog = watchdog_.get();
  logic.Schedule = schedule_.get();
  logic.Now = deps_.Now;
  // The callback uses menu items and the tray icon created further down, so the logic must not
  // call it before the constructor has made them.
  logic.ShowTray = [this](const TTrayView& view) { ShowTray(view); };
  logic.RootPath = deps_.RootPath;
  logic.DatabaseRunning = deps_.DatabaseRunning;
  logic.FreeSpace = deps_.FreeSpace;
  logic.Ops = deps_.Ops;
  logic_ = std::make_unique<TCtrlLogic>(std::move(logic));

  PopupMenu1 = new QMenu(this);
  N1 = PopupMenu1->addAction(CtrlText(MenuStart));
  N2 = PopupMenu1->addAction(CtrlText(MenuStop));
  PopupMenu1->addSeparator();
  N8 = PopupMenu1->addAction(CtrlText(MenuBackup));
  N13 = PopupMenu1->addAction(CtrlText(MenuRestore));
  PopupMenu1->addSeparator();
  N5 = PopupMenu1->addAction(CtrlText(MenuWeb));
  N4 = PopupMenu1->addAction(CtrlText(MenuAutoStart));
  N4->setCheckable(true);
  PopupMenu1->addSeparator();
  X1 = PopupMenu1->addAction(CtrlText(MenuExit));
  // These are the four items that ShowTray switches. They stay grey until the first state arrives,
  // while backup, autostart and exit can be used at once.
  for (QAction* item : {N1, N2, N13, N5}) item->setEnabled(false);

  CoolTrayIcon1 = new TCoolTrayIcon(this);
  CoolTrayIcon1->SetHint(CtrlText(AppTitle));
  CoolTrayIcon1->SetCycleInterval(1000);
  CoolTrayIcon1->SetPopupMenu(PopupMenu1);
  CoolTrayIcon1->SetLeftPopup(true);
  CoolTrayIcon1->SetIconList(CtrlIconList(TTrayIcon::Stopped));

  // Both dialogs keep working with the logic object, so it has to exist before them and outlive
  // them.
  FormSaveData = new TFormSaveData(*logic_, deps_.PickFolder, this);
  FormSaveData->setWindowFlag(Qt::Window);
  FormBackUp = new TFormBackUp(*logic_, deps_.PickFolder, this);
  FormBackUp->setWindowFlag(Qt::Window);

  connect(Timer2, &QTimer::timeout, this, [this] { logic_->Timer2Timer(); });
  connect(TimerAutoSave, &QTimer::timeout, this, [this] { logic_->TimerAutoSaveTimer(); });
  connect(N1, &QAction::triggered, this, [this] { logic_->N1Click(); });
  connect(N2, &QAction::triggered, this, [this] { logic_->N2Click(); });
  connect(N8, &QAction::triggered, this, [this] { ShowDialog(FormSaveData); });
  connect(N13, &QAction::triggered, this, [this] { ShowDialog(FormBackUp); });
  connect(N5, &QAction::triggered, this, [this] {
    // Without a browser or an address source the click does nothing.
    if (deps_.Browser && deps_.WebAddress) deps_.Browser->OpenUrl(QUrl(QString::fromStdString(deps_.WebAddress())));
  });
  connect(N4, &QAction::triggered, this, [this](bool checked) { SetAutoStart(checked, deps_.Program); });
  connect(X1, &QAction::triggered, this, [this] { RequestQuit(); });
  // CoolTrayIcon1MouseDown: any press on the icon, the one that opens the menu included.
  connect(CoolTrayIcon1, &TCoolTrayIcon::Clicked, this, [this] { logic_->TrayMouseDown(); });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { logic_->TrayMouseDown(); });

  const bool registered = IsAutoStartRegistered(deps_.Program);
  N4->setChecked(registered);
  // setChecked does not emit triggered, so the state just read is written back by an explicit
  // call.
  SetAutoStart(registered, deps_.Program);
}

TFormCtrl::~TFormCtrl() {
  logic_->Quit();
  // The runners' jobs reach into the logic: they end first.
  if (ownServiceRunner_) ownServiceRunner_->Stop();
  if (ownCopyRunner_) ownCopyRunner_->Stop();
  // Left to Qt, the dialogs would be deleted by the QWidget base, after the member logic_ is
  // already gone. Deleting them here keeps their reference to it valid.
  delete FormSaveData;
  delete FormBackUp;
}

void TFormCtrl::Start() {
  CoolTrayIcon1->ShowIcon();
  TimerAutoSave->start();  // on from the start
  logic_->Activate();
}

void TFormCtrl::ShowTray(const TTrayView& view) {
  N1->setEnabled(view.start);
  N13->setEnabled(view.restore);
  N2->setEnabled(view.stop);
  N5->setEnabled(view.web);
  // iconSet_ makes the first call load the pictures even if shownIcon_ happens to match. Later
  // calls with the same icon leave the list alone, so a running animation is not set up again.
  if (!iconSet_ || view.icon != shownIcon_) {
    CoolTrayIcon1->SetIconList(CtrlIconList(view.icon));
    shownIcon_ = view.icon;
    iconSet_ = true;
  }
  // Cycling makes sense just for a list with more than one picture, so a single icon stands still.
  CoolTrayIcon1->SetCycleIcons(CoolTrayIcon1->IconCount() > 1);
  CoolTrayIcon1->SetHint(CtrlText(view.hint));
}

// A dialog already open is brought to the front without a new show, which keeps what the user has
// entered. The dialogs are not modal, so the tray menu stays usable beside them.
void TFormCtrl::ShowDialog(QDialog* dialog) {
  if (dialog->isVisible()) {
    dialog->raise();
    dialog->activateWindow();
    return;
  }
  dialog->show();
}

void TFormCtrl::RequestQuit() {
  // A second exit click would otherwise start another chain of FinishQuit calls and emit Ended
  // twice.
  if (ending_) return;
  ending_ = true;
  logic_->Quit();
  FinishQuit();
}

void TFormCtrl::FinishQuit() {
  // A copy that was cancelled still has to unwind before its thread can be joined.
  if (logic_->JobRunning()) {
    // The wait goes through the event loop, looking again every 50 ms, so the window thread is not
    // blocked while the job unwinds. With this as context the call is dropped if the form is
    // destroyed first.
    QTimer::singleShot(50, this, [this] { FinishQuit(); });
    return;
  }
  // The destructor stops the own runners again, so Stop has to bear a second call.
  if (ownServiceRunner_) ownServiceRunner_->Stop();
  if (ownCopyRunner_) ownCopyRunner_->Stop();
  FormSaveData->hide();
  FormBackUp->hide();
  CoolTrayIcon1->HideIcon();
  // Emitted last, when the runners are stopped and the icon is gone, so a receiver may end the
  // program.
  emit Ended();
}

}  // namespace arv
