// The installer's own folder picker TFormDir ("选择目录"): the path field and the folder tree of
// the file system; "确定" and Enter in the field check the path (valid, enough free space), and
// only "确定" closes with it. Escape is "取消"; the close box closes only after a passed check.
#pragma once

#include <QDialog>

#include <string>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace arv {

class TSetupPages;

namespace setup {

class TFormDir : public QDialog {
  Q_OBJECT

 public:
  TFormDir(TSetupPages& pages, const std::string& startPath, QWidget* parent = nullptr);

  // The trimmed path (UTF-8) once it closed with OK.
  std::string Path() const;

  QLineEdit* Ed_Path;
  QTreeView* ShellTreeView1;
  QPushButton* BBtn_OK;
  QPushButton* BBtn_Cancel;

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool Check();
  void SelectPath(const QString& path);

  TSetupPages& pages_;
  QFileSystemModel* model_;
  bool allowClose_ = false;
};

}  // namespace setup
}  // namespace arv
