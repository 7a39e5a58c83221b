// TFormNetDisk: the window of one library ("网络硬盘" or "规章制度"), bound to TNetDiskController.
// The tray menu makes one per library on first use, sets its kind and keeps it; every showing loads
// the library again. Downloads, opening and uploads run in their modal dialogs.
#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arv/client/netdisk/net_disk_controller.h"
#include "arv/client/netdisk/net_disk_up_form.h"
#include "arv/client/receive/file_open_form.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace arv {

class TArvBaseTree;

struct TNetDiskWindowDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  std::function<const TAllSysInfo*()> Directory;
  std::filesystem::path TTempFolder;    // the login's temporary folder, for documents opened
  std::function<void()> OnLostLink;     // the main window's lost-link notification (uploads)
  std::function<void()> OnLinkFailure;  // the main window's tray state 3 (uploads)
  // Empty: TWorkSocket connections whose waits handle this program's events.
  TReceiveLinkFactory Links;
  TSendFileLinkFactory UploadLinks;
  TShellOpen ShellOpen;  // empty: the desktop's program
  // Empty: the folder picker TFormDir with the client's options.
  std::function<std::optional<std::filesystem::path>(const std::vector<std::string>&)> PickFolder;
  TChooseFiles ChooseFiles;  // the upload's open dialog; empty: OD_file
};

class TFormNetDisk : public QWidget, private TNetDiskView {
  Q_OBJECT

 public:
  explicit TFormNetDisk(TNetDiskWindowDeps deps, QWidget* parent = nullptr);
  ~TFormNetDisk() override;

  void SetMainId(std::string kind);
  // The tray menu's click: shows the window, or brings it forward while it is showing.
  void OpenWindow();

  TNetDiskController& Controller() { return controller_; }

  TArvBaseTree* TypeTree;
  QTreeWidget* ListViewFile;
  QMenu* PopupMenuList;
  QAction* N1;
  QPushButton* ButtonSave;
  QPushButton* Button_Close;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Escape closes the window, as "关闭" does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetCaption(const std::string& gbk) override;
  TNodeTree& Tree() override;
  void TreeBuilt() override;
  void SelectNode(TTreeNode* node) override;
  void SetUploadEnabled(bool enabled) override;
  void ShowFiles(const std::vector<TFileInfo>& rows, bool keepSelection) override;

  static TNetDiskWindowDeps WithDefaults(TNetDiskWindowDeps deps);
  // The logic's seams: the window's own dialogs.
  TNetDiskDeps LogicDeps();
  std::vector<std::string> SelectedFileIds() const;
  bool RunUpload(const TNetDiskUploadTarget& target);
  void RunDownload(const std::vector<TNetDiskDownload>& queue);
  void OpenDocument(const std::string& remotePath, const std::string& localName);
  std::optional<std::filesystem::path> PickFolder(const std::vector<std::string>& names);

  TNetDiskWindowDeps deps_;
  TNetDiskController controller_;
};

}  // namespace arv
