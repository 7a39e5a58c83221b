/*
 * Converts between GBK bytes and QString by way of UTF-8, and limits edit fields by the same
 * conversion.
 */
#include "arv/platform/qt/qt_gbk.h"

#include "arv/platform/core/gbk.h"

namespace arv {

QString FromGbk(std::string_view gbk) {
  if (const std::optional<std::string> utf8 = GbkToUtf8(gbk)) return QString::fromStdString(*utf8);
  // Bytes that fail as GBK are read as UTF-8, with replacement characters for what is invalid
  // there.
  return QString::fromUtf8(gbk.data(), static_cast<qsizetype>(gbk.size()));
}

std::optional<std::string> ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

QValidator::State TGbkValidator::validate(QString& input, int&) const {
  const std::optional<std::string> gbk = ToGbk(input);
  // The limit counts GBK bytes, not characters: "a是" takes 3, so a limit of 2 refuses it.
  return gbk && gbk->size() <= maxBytes_ ? Acceptable : Invalid;
}

// The edit is the validator's parent and deletes it.
void MakeGbkEdit(QLineEdit* edit, std::size_t maxBytes) { edit->setValidator(new TGbkValidator(edit, maxBytes)); }

}  // namespace arv
