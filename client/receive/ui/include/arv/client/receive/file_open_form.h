// TFormFileOpen: the modal "打开文件" window that downloads one file into a temporary file and
// opens it with the desktop's program, bound to TFileOpenController. The caller creates it for one
// file, calls Prepare, runs exec() and frees it.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>

#include "arv/client/receive/file_open_controller.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace arv {

// Opens a local file with the desktop's program for it (QDesktopServices in production).
using TShellOpen = std::function<bool(const std::filesystem::path&)>;
TShellOpen DesktopShellOpen();

class TFormFileOpen : public QDialog, private TFileOpenView {
  Q_OBJECT

 public:
  // Empty links: TWorkSocket connections whose waits handle this program's events. Empty shell:
  // DesktopShellOpen().
  TFormFileOpen(std::function<TLoginIdentity()> identity, TReceiveLinkFactory links = {}, TShellOpen shell = {},
                QWidget* parent = nullptr);

  void Prepare(std::string remoteName, std::filesystem::path localPath, int kind) {
    controller_.Prepare(std::move(remoteName), std::move(localPath), kind);
  }
  const TFileOpenController& Controller() const { return controller_; }

  QLabel* Label1;
  QProgressBar* pb_file;
  QPushButton* ButtonClose;
  QTimer* TimerBegin;
  QTimer* TimerProgress;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void SetGauge(int percent) override;
  void SetAbortEnabled(bool enabled) override;
  bool AbortEnabled() const override;
  void StartProgressTimer() override;
  void StopProgressTimer() override;
  void CloseWindow() override;

  TFileOpenController controller_;
};

// The pump for connections owned by windows: handles this program's pending events.
void PumpEvents();

}  // namespace arv
