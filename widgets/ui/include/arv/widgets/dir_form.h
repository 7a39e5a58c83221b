// TFormDir: the modal folder picker of the client and the controller, bound to TDirPicker. The
// caller creates it for one use with its options, may call SetFileNames, runs exec(), reads
// Accepted() and, when true, Directory(). It opens with its first root chosen.
#pragma once

#include <QDialog>
#include <QFileIconProvider>

#include <string>
#include <vector>

#include "arv/widgets/dir_picker.h"
#include "arv/widgets/folder_roots_model.h"

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace arv {

class TFormDir : public QDialog {
  Q_OBJECT

 public:
  explicit TFormDir(TDirPickerOptions options, QWidget* parent = nullptr);

  void SetFileNames(std::vector<std::string> names) { picker_.SetFileNames(std::move(names)); }
  bool Accepted() const { return picker_.Accepted(); }
  // UTF-8; ends in "/" after an accepted OK.
  std::string Directory() const { return picker_.Directory(); }

  // The controls, for tests.
  QLineEdit* edit_Dir;
  QTreeView* ShellTreeView1;
  QPushButton* btn_ok;
  QPushButton* btn_Cancel;

  // Selects the folder in the tree, as a click would, opening the folders above it.
  void SelectFolder(const QString& path);
  // The tree's model: the roots at the top, each folder's path.
  const TFolderRootsModel& Folders() const { return *folders_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShellTreeView1Change();
  void btn_okClick();

  TDirPicker picker_;
  QFileIconProvider icons_;
  QFileSystemModel* model_;
  TFolderRootsModel* folders_;
  QLabel* Label1;
  QLabel* Label2;
};

}  // namespace arv
