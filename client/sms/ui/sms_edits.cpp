/*
 * Holds line edits and memos to a limit counted in GBK bytes, by letting a change through only as
 * far as it fits. On every textChanged the limiter compares the widget's text with the last
 * accepted one, FitGbkChange trims what was inserted, and the widget is rewritten if anything was
 * lost. The accepted text then becomes the base of the next comparison. Digit fields use Qt's own
 * length limit and validator instead.
 */
#include "sms_edits.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTextCursor>

#include "arv/platform/qt/qt_gbk.h"

namespace arv::sms_ui {
namespace {

// GBK bytes of one character: 0 when GBK cannot hold it.
std::size_t GbkBytes(QChar c) {
  if (c == QLatin1Char('\n')) return 2;
  // A character outside the basic plane arrives as two surrogates; both count 0, so the whole pair
  // is dropped.
  if (c.isSurrogate()) return 0;
  const auto gbk = ToGbk(QString(c));
  return gbk ? gbk->size() : 0;
}

std::size_t GbkBytes(const QString& text) {
  std::size_t bytes = 0;
  for (QChar c : text) bytes += GbkBytes(c);
  return bytes;
}

}  // namespace

TFitted FitGbkChange(const QString& before, const QString& after, std::size_t limit, bool dropAmpersand) {
  qsizetype head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  // The tail may not overlap the head: from "aa" to "aaa" the head takes 2, the tail 0, and one
  // "a" is the insertion.
  qsizetype tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const QString kept = after.left(head) + after.right(tail);
  // Text outside the change is counted but not trimmed. If it already passes the limit nothing can
  // be inserted, while deletions still go through.
  std::size_t bytes = GbkBytes(kept);
  QString inserted;
  for (QChar c : after.mid(head, after.size() - head - tail)) {
    const std::size_t size = GbkBytes(c);
    if (size == 0 || (dropAmpersand && c == QLatin1Char('&'))) continue;
    if (bytes + size > limit) break;
    bytes += size;
    inserted += c;
  }
  return {after.left(head) + inserted + after.right(tail), static_cast<int>(head + inserted.size())};
}

TGbkLimiter::TGbkLimiter(QLineEdit* edit, std::size_t limit, bool dropAmpersand)
    : QObject(edit), edit_(edit), limit_(limit), dropAmpersand_(dropAmpersand), last_(edit->text()) {
  connect(edit, &QLineEdit::textChanged, this, &TGbkLimiter::LineChanged);
}

TGbkLimiter::TGbkLimiter(QPlainTextEdit* memo, std::size_t limit, bool dropAmpersand)
    : QObject(memo), memo_(memo), limit_(limit), dropAmpersand_(dropAmpersand), last_(memo->toPlainText()) {
  connect(memo, &QPlainTextEdit::textChanged, this, &TGbkLimiter::MemoChanged);
}

void TGbkLimiter::LineChanged() {
  const QString now = edit_->text();
  const TFitted fitted = FitGbkChange(last_, now, limit_, dropAmpersand_);
  if (fitted.Text != now) {
    // Without the blocker setText would emit textChanged and enter this method again before last_
    // is updated.
    const QSignalBlocker block(edit_);
    edit_->setText(fitted.Text);
    edit_->setCursorPosition(fitted.Cursor);
  }
  last_ = fitted.Text;
}

void TGbkLimiter::MemoChanged() {
  const QString now = memo_->toPlainText();
  const TFitted fitted = FitGbkChange(last_, now, limit_, dropAmpersand_);
  last_ = fitted.Text;
  if (fitted.Text == now) return;
  const QSignalBlocker block(memo_);
  memo_->setPlainText(fitted.Text);
  QTextCursor cursor = memo_->textCursor();
  cursor.setPosition(fitted.Cursor);
  memo_->setTextCursor(cursor);
}

void MakeDigitsEdit(QLineEdit* edit, int maxDigits) {
  edit->setMaxLength(maxDigits);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), edit));
}

}  // namespace arv::sms_ui
