// The edits of the SMS windows: GBK texts with byte limits, digits-only number fields.
#pragma once

#include <QObject>
#include <QString>

#include <cstddef>
#include <string>

class QLineEdit;
class QPlainTextEdit;

namespace arv::sms_ui {

struct TFitted {
  QString Text;
  int Cursor = 0;
};

// What is left of an edit's change: of the text that came in between before and after, every
// character GBK cannot hold is dropped, and "&" when dropAmpersand, and the rest is cut, between
// characters, where the whole would pass limit bytes (a line break counts as CR LF).
TFitted FitGbkChange(const QString& before, const QString& after, std::size_t limit, bool dropAmpersand);

// Keeps an edit's text within its limit as the user types or pastes.
class TGbkLimiter : public QObject {
 public:
  TGbkLimiter(QLineEdit* edit, std::size_t limit, bool dropAmpersand);
  TGbkLimiter(QPlainTextEdit* memo, std::size_t limit, bool dropAmpersand);

 private:
  void LineChanged();
  void MemoChanged();

  QLineEdit* edit_ = nullptr;
  QPlainTextEdit* memo_ = nullptr;
  std::size_t limit_;
  bool dropAmpersand_;
  QString last_;
};

// Digits only, at most maxDigits of them, typed or pasted.
void MakeDigitsEdit(QLineEdit* edit, int maxDigits);

}  // namespace arv::sms_ui
