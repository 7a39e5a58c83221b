// TFormCheckNewVersion: the borderless "检查新版本" window of the self-update, bound to
// TCheckNewVersionController. The caller makes it for one check, with blending on (fully
// transparent until the user agrees to the update; the check after a login) or off (the tray menu's
// item), runs exec() and frees it. The panel drags the window.
#pragma once

#include <QDialog>
#include <QPoint>

#include "arv/client/update/check_new_version.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace arv {

class TFormCheckNewVersion : public QDialog, private TCheckNewVersionView {
  Q_OBJECT

 public:
  TFormCheckNewVersion(TCheckNewVersionDeps deps, bool blending, QWidget* parent = nullptr);

  TCheckNewVersionController& Controller() { return controller_; }
  bool Blending() const { return blending_; }

  QFrame* Panel;
  QLabel* lb_showing;
  QProgressBar* ProgressShow;
  QPushButton* btn_Stop;
  QTimer* TimerPro;
  QTimer* TimerStart;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetStatus(std::string_view utf8) override;
  void SetBlending(bool on) override;
  void SetStopEnabled(bool enabled) override;
  void ShowGauge() override;
  void SetGauge(int percent) override;
  void StartCheckTimer() override;
  void StopCheckTimer() override;
  void StartProgressTimer() override;
  void StopProgressTimer() override;
  void BringToFront() override;
  void ClearDragging() override;
  void CloseWindow() override;

  TCheckNewVersionController controller_;
  bool blending_;
  bool dragging_ = false;
  QPoint dragFrom_;
  bool closing_ = false;
};

}  // namespace arv
