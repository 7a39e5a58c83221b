#include "arv/client/sms/sms_texts.h"

#include <cstdlib>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

namespace arv {

std::string SmsGbk(std::string_view utf8) {
  auto gbk = Utf8ToGbk(utf8);
  // Only the fixed texts come here; one that GBK cannot hold is a programming error.
  if (!gbk) std::abort();
  return *gbk;
}

void SmsBoxGbk(const std::string& gbkText) { ShowMessageBox(gbkText, SmsGbk(sms_texts::BoxCaption), MB_OK); }

void SmsBox(std::string_view utf8Text) { SmsBoxGbk(SmsGbk(utf8Text)); }

}  // namespace arv
