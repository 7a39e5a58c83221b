// GBK texts of the core in windows: the one conversion pair between them and QString.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QValidator>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

// For display: bytes that are no valid GBK still show, replaced.
QString FromGbk(std::string_view gbk);
// nullopt for a text that GBK cannot hold; never a "?" in its place.
std::optional<std::string> ToGbk(const QString& text);

// Edits whose text goes to the wire, the database or a settings file take only what GBK holds, and
// at most maxBytes of it; ToGbk then hands it over as GBK bytes.
class TGbkValidator : public QValidator {
 public:
  explicit TGbkValidator(QObject* parent, std::size_t maxBytes = std::numeric_limits<std::size_t>::max())
      : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int& pos) const override;

 private:
  std::size_t maxBytes_;
};

// Refuses typed or pasted text GBK cannot hold (or longer than maxBytes of it).
void MakeGbkEdit(QLineEdit* edit, std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace arv
