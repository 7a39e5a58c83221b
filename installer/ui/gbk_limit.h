// The installer's edits take what GBK holds, up to a number of GBK bytes, and hand it over as GBK.
#pragma once

#include <QValidator>

#include <optional>
#include <string>

#include "arv/platform/core/gbk.h"

namespace arv {

class TGbkLimit : public QValidator {
 public:
  TGbkLimit(std::size_t maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int&) const override {
    const std::optional<std::string> gbk = Utf8ToGbk(input.toStdString());
    return gbk && gbk->size() <= maxBytes_ ? Acceptable : Invalid;
  }

 private:
  std::size_t maxBytes_;
};

inline std::string GbkOf(const QString& text) { return Utf8ToGbk(text.toStdString()).value_or(std::string()); }

}  // namespace arv
