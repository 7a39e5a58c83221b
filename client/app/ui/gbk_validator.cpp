/*
 * Refuses any edit that would leave text ToGbk cannot convert; the edit owns its validator.
 */
#include "arv/client/app/gbk_validator.h"

#include "arv/platform/qt/qt_gbk.h"

namespace arv {

QValidator::State TGbkValidator::validate(QString& input, int&) const {
  return ToGbk(input) ? Acceptable : Invalid;
}

void MakeGbkEdit(QLineEdit* edit) { edit->setValidator(new TGbkValidator(edit)); }

}  // namespace arv
