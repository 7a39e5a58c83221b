// TFormDownFile: the "接收文件" window, bound to TDownFileController. The program makes one for its
// whole life; the inbox hands it a file message with OpenReceiveWindow, which shows it unless it is
// showing already.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arv/client/receive/down_file_controller.h"
#include "arv/client/receive/file_open_form.h"

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace arv {

class TTransferMeterView;

struct TReceiveWindowDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  std::filesystem::path TTempFolder;    // the login's temporary folder, for files opened from the list
  std::function<void()> PollNow;       // the main window's notice poll, once
  std::function<void()> DialogFailed;  // the main window's tray state 3
  // Empty: TWorkSocket connections whose waits handle this program's events.
  TReceiveLinkFactory Links;
  // Empty: the desktop's program, for files opened by a double-click.
  TShellOpen ShellOpen;
  // Empty: the folder picker TFormDir with the client's options.
  std::function<std::optional<std::filesystem::path>(const std::vector<std::string>&)> PickFolder;
};

class TFormDownFile : public QWidget, private TDownFileView {
  Q_OBJECT

 public:
  explicit TFormDownFile(TReceiveWindowDeps deps, QWidget* parent = nullptr);

  // Shows the window for the message; false (and nothing changes) while it is showing already.
  bool OpenReceiveWindow(const TReceiveRequest& request);
  bool IsShowing() const { return isVisible(); }

  const TDownFileController& Controller() const { return *controller_; }
  TDownFileController& Controller() { return *controller_; }

  // The controls, for tests.
  QPlainTextEdit* MemoMessage;
  TTransferMeterView* Meter;
  QTreeWidget* LV_viewFile;
  QPushButton* Button_SelAll;
  QPushButton* Button_SelNone;
  QPushButton* Button_Down;
  QPushButton* Btn_Close;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void SetMessageText(const std::string& gbk) override;
  void ClearEntries() override;
  void AddEntry(const TReceiveEntry& entry) override;
  void UpdateEntry(int index, const TReceiveEntry& entry) override;
  void SetListLocked(bool locked) override;
  void ShowTotals(int fileCount, std::int64_t totalBytes) override;
  void ShowButtons(const TDownFileButtons& buttons) override;
  void StartMeter(TTransferCounterSource counters) override;
  void StopMeter() override;
  void CloseWindow() override;

  void ItemChanged(QTreeWidgetItem* item);
  void Fill(QTreeWidgetItem* item, const TReceiveEntry& entry);
  std::optional<std::filesystem::path> PickFolder(const std::vector<std::string>& names);
  void OpenFile(const TReceiveEntry& entry);

  TReceiveWindowDeps deps_;
  std::unique_ptr<TDownFileController> controller_;
  bool filling_ = false;
  bool locked_ = false;
};

}  // namespace arv
