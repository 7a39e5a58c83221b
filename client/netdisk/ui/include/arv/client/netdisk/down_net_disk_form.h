// TFormDownNetDisk: the modal "网络硬盘..." dialog that downloads a queue of documents, bound to
// TDownNetDiskController. The caller creates it for one queue, calls AddFile for each document,
// runs exec() and frees it; the dialog starts once it is on screen and closes itself at the end.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>

#include "arv/client/netdisk/down_net_disk_controller.h"

class QPushButton;
class QTimer;
class QTreeWidget;

namespace arv {

class TFormDownNetDisk : public QDialog, private TDownNetDiskView {
  Q_OBJECT

 public:
  // Empty links: TWorkSocket connections whose waits handle this program's events.
  TFormDownNetDisk(std::function<TLoginIdentity()> identity, TReceiveLinkFactory links = {}, QWidget* parent = nullptr);

  void AddFile(std::string remotePath, std::filesystem::path localPath, const std::string& displayName) {
    controller_.AddFile(std::move(remotePath), std::move(localPath), displayName);
  }
  const TDownNetDiskController& Controller() const { return controller_; }

  QTreeWidget* ListViewFile;
  QPushButton* ButtonStop;
  QTimer* TimerBegin;
  QTimer* TimerProgress;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void AddRow(const std::string& localName) override;
  void SetRowDone(int index, const std::string& text) override;
  void SelectRow(int index) override;
  void StartBeginTimer() override;
  void StartProgressTimer() override;
  void StopProgressTimer() override;
  void CloseWindow() override;

  TDownNetDiskController controller_;
};

}  // namespace arv
