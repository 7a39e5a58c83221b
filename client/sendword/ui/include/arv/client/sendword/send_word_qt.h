// GBK texts in the composer's windows. Kept in their own namespace: the client program links
// other windows with helpers of their own.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace arv::sendword_ui {

// Bad bytes are shown replaced; the core never hands such texts out.
QString FromGbk(const std::string& gbk);
// nullopt for a text that GBK cannot hold.
std::optional<std::string> ToGbk(const QString& text);

}  // namespace arv::sendword_ui
