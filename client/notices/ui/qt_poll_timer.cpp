/*
 * Converts notice text for display, replacing CR LF in the GBK bytes before decoding.
 */
#include "arv/client/notices/qt_poll_timer.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/qt/qt_gbk.h"

namespace arv {

QString NoticeUiText(const std::string& gbk) { return FromGbk(ReplaceText(gbk, "\r\n", "\n")); }

}  // namespace arv
