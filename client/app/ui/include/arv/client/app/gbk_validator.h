// Edits whose text goes to the wire, the database or the settings file take only what GBK holds,
// and hand it over as GBK bytes.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QValidator>

#include <string>

namespace arv {

class TGbkValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Refuses typed or pasted text GBK cannot hold.
void MakeGbkEdit(QLineEdit* edit);
// The text as GBK (the edit only holds GBK-clean text).
std::string GbkOf(const QString& text);
QString FromGbk(const std::string& gbk);

}  // namespace arv
