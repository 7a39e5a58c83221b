#include "arv/client/notices/qt_poll_timer.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

namespace arv {

QString NoticeUiText(const std::string& gbk) {
  const std::string utf8 = GbkToUtf8(ReplaceText(gbk, "\r\n", "\n")).value_or(std::string());
  return QString::fromStdString(utf8);
}

}  // namespace arv
