/*
 * Converts GBK notice text for display through UTF-8; text that fails to convert becomes empty.
 */
#include "qtpolltimer.h"

#include "arv/arvfunc.h"
#include "arv/gbk.h"

namespace arv {

QString NoticeUiText(const std::string& gbk) {
  const std::string utf8 = GbkToUtf8(ReplaceText(gbk, "\r\n", "\n")).value_or(std::string());
  return QString::fromStdString(utf8);
}

}  // namespace arv
