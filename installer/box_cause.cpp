/*
 * Builds the GBK text of the installer's message boxes: CauseText converts a UTF-8 error, and
 * WithCause sets such a cause below the main text.
 */
#include "arv/installer/box_cause.h"

#include <optional>

#include "arv/installer/installer_texts.h"
#include "arv/platform/core/gbk.h"

namespace arv {

std::string CauseText(std::string_view utf8) {
  if (std::optional<std::string> gbk = Utf8ToGbk(utf8)) return *gbk;
  std::string out;
  for (char c : utf8) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
  return out;
}

std::string WithCause(std::string_view textUtf8, const std::string& causeGbk) {
  std::string box = GbkText(textUtf8);
  if (!causeGbk.empty()) box += "\r\n\r\n" + GbkText(insttexts::CauseLabel) + causeGbk;
  return box;
}

}  // namespace arv
