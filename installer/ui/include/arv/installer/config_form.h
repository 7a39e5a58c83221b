// TFormConfig ("系统配置"): the installer's server configuration page, shown modally after the
// copy. The window over TConfigPage: the host and port fields, the explanation that follows them,
// the status line, "确定" and "退出".
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

#include "arv/installer/config_page.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;

namespace arv {

class TFormConfig : public QDialog {
  Q_OBJECT

 public:
  // deps.ShowView and deps.ClosePage are the window's own; an empty deps.Run sets the service up
  // on a thread of its own.
  explicit TFormConfig(TConfigPageDeps deps, QWidget* parent = nullptr);
  ~TFormConfig() override;

  TConfigPage& Page() { return *page_; }

  QLineEdit* Ed_IP;
  QLineEdit* Ed_Port;
  QPlainTextEdit* Memo1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;
  QLabel* Label3;

 public slots:
  // Escape and the close box both ask as "退出" does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RefreshMemo();
  void ShowView(const TConfigPageView& view);

  std::unique_ptr<TConfigPage> page_;
  QPointer<QThread> worker_;
  bool shownOnce_ = false;
};

}  // namespace arv
