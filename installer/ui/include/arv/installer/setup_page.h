// What every page of the installer's wizard shares: a fixed-size dialog, always on top, centred,
// captioned "系统安装", with a header band where the page has one and its buttons at the bottom.
// Showing a page clears PromptOnClose; a close asks the exit question through the wizard (Escape
// does what the close box does).
#pragma once

#include <QDialog>

#include <string_view>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace arv {

class TFormMain;

QString Ui(std::string_view utf8);

class TSetupPage : public QDialog {
  Q_OBJECT

 public:
  // Without header texts the page has no band.
  TSetupPage(TFormMain& wizard, std::string_view header = {}, std::string_view subheader = {});

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Whether the page may close now; the default asks the exit question while PromptOnClose is set.
  virtual bool CloseQuery();

  // The page's contents go here.
  QVBoxLayout* Body() const { return body_; }
  QPushButton* AddButton(std::string_view text);
  // A text label that wraps.
  QLabel* AddText(std::string_view text);

  TFormMain& wizard_;

 private:
  QVBoxLayout* body_;
  QHBoxLayout* buttons_;
};

}  // namespace arv
