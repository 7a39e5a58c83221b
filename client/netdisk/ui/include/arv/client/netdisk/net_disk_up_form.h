// TFormNetDiskUp: the modal upload dialog ("网络硬盘: " and the folder's path), bound to
// TNetDiskUpController. The caller creates it for one folder, calls SetTarget, runs exec(), reads
// Uploaded() and frees it.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "arv/client/netdisk/net_disk_up_controller.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace arv {

class TTransferMeterView;

// The files chosen in the open dialog; empty when it was cancelled.
using TChooseFiles = std::function<std::vector<std::filesystem::path>(QWidget* parent)>;

struct TNetDiskUpWindowDeps {
  TNetDiskUpDeps Logic;      // empty links: TWorkSocket connections handling this program's events
  TChooseFiles ChooseFiles;  // empty: the open dialog OD_file
};

class TFormNetDiskUp : public QDialog, private TNetDiskUpView {
  Q_OBJECT

 public:
  explicit TFormNetDiskUp(TNetDiskUpWindowDeps deps, QWidget* parent = nullptr);
  ~TFormNetDiskUp() override;

  void SetTarget(TNetDiskUploadTarget target) { controller_->SetTarget(std::move(target)); }
  bool Uploaded() const { return controller_->Uploaded(); }
  TNetDiskUpController& Controller() { return *controller_; }

  // "追加": the open dialog, then its files into the list.
  void Button_appendClick();

  QTreeWidget* LV_viewFile;
  QPushButton* Button_append;
  QPushButton* Button_delete;
  QLineEdit* EditTitle;
  QPlainTextEdit* MemoText;
  QComboBox* ComboBoxChange;
  TTransferMeterView* Meter;
  QPushButton* Button_Send;
  QPushButton* Button_Stop;
  QPushButton* Button_Close;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void SetCaption(const std::string& gbk) override;
  void ShowRows(const std::vector<TNetDiskUpRow>& rows) override;
  void SelectRow(int index) override;
  int SelectedRow() const override;
  void ShowEditors(const TNetDiskUpEditors& editors) override;
  void SetBusy(bool busy) override;
  void SetStopEnabled(bool enabled) override;
  void FocusAppend() override;
  void ShowTotals(int fileCount, std::int64_t totalBytes) override;
  void MeterReset() override;
  void MeterStart(TTransferCounterSource source) override;
  void MeterStop() override;
  void MeterTick() override;
  void ShowGaugeDone() override;
  void HideGauge() override;
  void CloseWindow() override;

  void TitleEdited();

  TNetDiskUpWindowDeps deps_;
  std::unique_ptr<TNetDiskUpController> controller_;
  QString lastTitle_;
  QString lastText_;
  bool filling_ = false;
};

// The open dialog OD_file: several files, "所有文件(*.*)", existing ones only.
std::vector<std::filesystem::path> ChooseFilesToUpload(QWidget* parent);

}  // namespace arv
