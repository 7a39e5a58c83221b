// GBK texts of the core in windows: the one conversion pair between them and QString.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace arv {

// For display: bytes that are no valid GBK still show, replaced.
QString FromGbk(std::string_view gbk);
// nullopt for a text that GBK cannot hold; never a "?" in its place.
std::optional<std::string> ToGbk(const QString& text);

}  // namespace arv
