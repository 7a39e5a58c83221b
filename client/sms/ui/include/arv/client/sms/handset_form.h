// TFormHandset "发送短信": recipient numbers, the text and a signature, sent through the outside
// gateway. Made by the tray item for one modal use.
#pragma once

#include <QDialog>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "arv/client/sms/handset.h"

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace arv {

class TClientSettings;

struct TFormHandsetDeps {
  TClientSettings* Settings = nullptr;
  std::string AccountKey;             // empty: DefaultHandsetKey()
  std::shared_ptr<THttpGetter> Http;  // empty: libcurl
  std::chrono::milliseconds Timeout{30000};
  // The registration page of the account window; empty: the desktop's browser.
  std::function<void(const std::string& address)> OpenPage;
};

class TFormHandset : public QDialog, private THandsetView {
  Q_OBJECT

 public:
  explicit TFormHandset(TFormHandsetDeps deps, QWidget* parent = nullptr);
  ~TFormHandset() override;

  THandset& Logic() { return *logic_; }

  // Controls, named as the window's designer named them.
  QLineEdit* Edit_handset;
  QPushButton* SpeedButton1;
  QListWidget* ListBox_handset;
  QAction* N1;
  QLineEdit* Edit_num;
  QPlainTextEdit* Memo_Content;
  QLineEdit* Edit_name;
  QLabel* lbl_state;
  QPushButton* Button1;
  QPushButton* Button3;
  QPushButton* Button2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // THandsetView
  std::string HandsetText() const override;
  void ClearHandset() override;
  void FocusHandset() override;
  void ShowNumbers(const std::vector<std::string>& numbers) override;
  int SelectedNumber() const override;
  void SetCountText(const std::string& text) override;
  std::string ContentText() const override;
  std::string SignatureText() const override;
  void SetStateText(const std::string& text) override;
  void SetSendEnabled(bool enabled) override;
  void RunAccountDialog() override;

  TFormHandsetDeps deps_;
  std::unique_ptr<THandset> logic_;
  bool sendHadFocus_ = false;
};

}  // namespace arv
