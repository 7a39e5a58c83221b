#include "arv/client/app/gbk_validator.h"

#include "arv/platform/core/gbk.h"

namespace arv {

QValidator::State TGbkValidator::validate(QString& input, int&) const {
  return Utf8ToGbk(input.toStdString()) ? Acceptable : Invalid;
}

void MakeGbkEdit(QLineEdit* edit) { edit->setValidator(new TGbkValidator(edit)); }

std::string GbkOf(const QString& text) { return Utf8ToGbk(text.toStdString()).value_or(std::string()); }

QString FromGbk(const std::string& gbk) {
  return QString::fromStdString(GbkToUtf8(gbk).value_or(std::string()));
}

}  // namespace arv
