// The installer's edits take what GBK holds, up to a number of GBK bytes.
#pragma once

#include <QValidator>

#include <optional>
#include <string>

#include "arv/platform/qt/qt_gbk.h"

namespace arv {

class TGbkLimit : public QValidator {
 public:
  TGbkLimit(std::size_t maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int&) const override {
    const std::optional<std::string> gbk = ToGbk(input);
    return gbk && gbk->size() <= maxBytes_ ? Acceptable : Invalid;
  }

 private:
  std::size_t maxBytes_;
};

}  // namespace arv
