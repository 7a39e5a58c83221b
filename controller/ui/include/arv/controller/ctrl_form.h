// TFormCtrl: the controller's main window. It is never shown: the user meets the program as its tray
// icon with the hint and the menu. It owns the timers, the two runners, the backup and restore
// dialogs and the endpoint on which the installer and the uninstaller ask it to quit.
#pragma once

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "arv/controller/ctrl_logic.h"
#include "arv/controller/qt_background_runner.h"
#include "arv/controller/save_data_form.h"
#include "arv/platform/qt/cool_tray_icon.h"

namespace arv {

class TFormBackUp;
class TFormSaveData;
class TUrlOpener;

struct TFormCtrlDeps {
  std::filesystem::path RootPath;
  std::filesystem::path Program;  // written into the autostart entry
  TServiceOps* Service = nullptr;
  TUrlOpener* Browser = nullptr;
  std::function<std::string()> WebAddress;
  std::function<TSysTime()> Now = [] { return std::chrono::system_clock::now(); };
  std::function<bool()> DatabaseRunning;
  TPickFolder PickFolder = PickFolderWithDialog;
  // Empty: runners on threads of their own.
  TBackgroundRunner* ServiceRunner = nullptr;
  TBackgroundRunner* CopyRunner = nullptr;
  TFolderOps Ops = TFolderOps::Real();
  std::function<std::int64_t(const std::filesystem::path&)> FreeSpace;
};

class TFormCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit TFormCtrl(TFormCtrlDeps deps, QWidget* parent = nullptr);
  ~TFormCtrl() override;

  // FormActivate: the first start of the service; the tray icon appears.
  void Start();
  // The quit of X1, of the installer or the uninstaller: running copies stop, the copy threads are
  // joined, then the application ends.
  void RequestQuit();

  TCtrlLogic& Logic() { return *logic_; }
  TCoolTrayIcon* CoolTrayIcon1;
  QMenu* PopupMenu1;
  QAction* N1;
  QAction* N2;
  QAction* N8;
  QAction* N13;
  QAction* N5;
  QAction* N4;
  QAction* X1;
  QTimer* Timer2;
  QTimer* TimerAutoSave;
  TFormSaveData* FormSaveData;
  TFormBackUp* FormBackUp;

 signals:
  // RequestQuit finished: nothing runs any more.
  void Ended();

 private:
  void ShowTray(const TTrayView& view);
  void ShowDialog(QDialog* dialog);
  void FinishQuit();

  TFormCtrlDeps deps_;
  std::unique_ptr<TQtBackgroundRunner> ownServiceRunner_;
  std::unique_ptr<TQtBackgroundRunner> ownCopyRunner_;
  std::unique_ptr<TCtrlTimer> watchdog_;
  std::unique_ptr<TCtrlTimer> schedule_;
  std::unique_ptr<TCtrlLogic> logic_;
  TTrayIcon shownIcon_ = TTrayIcon::Running;
  bool iconSet_ = false;
  bool ending_ = false;
};

}  // namespace arv
