// The look that every page of the installer's and the uninstaller's wizards shares: a fixed-size
// dialog, always on top, centred when shown, with a white header band where the page has header
// texts, its contents below and its buttons at the bottom right. Escape does what the close box
// does; either closes the page only when MayClose says so.
#pragma once

#include <QDialog>

#include <string_view>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace arv {

QString Ui(std::string_view utf8);

class TSetupDialog : public QDialog {
  Q_OBJECT

 public:
  // Without header texts the page has no band; heading stands at the band's right.
  TSetupDialog(std::string_view caption, std::string_view header, std::string_view subheader,
               std::string_view heading);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  virtual bool MayClose() { return true; }

  // The page's contents go here.
  QVBoxLayout* Body() const { return body_; }
  QPushButton* AddButton(std::string_view text);
  // A text label that wraps.
  QLabel* AddText(std::string_view text);
  // The large bold line of a welcome page.
  QLabel* AddTitle(std::string_view text);

 private:
  QVBoxLayout* body_;
  QHBoxLayout* buttons_;
};

}  // namespace arv
