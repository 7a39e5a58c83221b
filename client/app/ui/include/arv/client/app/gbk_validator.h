// Edits whose text goes to the wire, the database or the settings file take only what GBK holds
// (ToGbk of arv/platform/qt/qt_gbk.h then hands it over as GBK bytes).
#pragma once

#include <QLineEdit>
#include <QString>
#include <QValidator>

namespace arv {

class TGbkValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Refuses typed or pasted text GBK cannot hold.
void MakeGbkEdit(QLineEdit* edit);

}  // namespace arv
