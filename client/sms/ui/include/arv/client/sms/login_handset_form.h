// TFormLoginHandset "设置": the SMS account (its phone number and password) that the send window
// uses, and the way to the provider's registration page. Made for one modal use.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "arv/client/sms/login_handset.h"

class QLineEdit;
class QPushButton;

namespace arv {

class TFormLoginHandset : public QDialog, private TLoginHandsetView {
  Q_OBJECT

 public:
  // deps.OpenPage empty: the desktop's browser.
  explicit TFormLoginHandset(TLoginHandsetDeps deps, QWidget* parent = nullptr);
  ~TFormLoginHandset() override;

  QLineEdit* Edit_user;
  QLineEdit* Edit_pass;
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // TLoginHandsetView
  std::string UserText() const override;
  std::string PassText() const override;
  void SetUserText(const std::string& text) override;
  void SetPassText(const std::string& text) override;

  std::unique_ptr<TLoginHandset> logic_;
};

}  // namespace arv
