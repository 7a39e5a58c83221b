#include "arv/client/app/client_texts.h"

#include <cstdlib>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

namespace arv {

std::string GbkText(std::string_view utf8) {
  auto gbk = Utf8ToGbk(utf8);
  // Only the fixed texts come here; one that GBK cannot hold is a programming error.
  if (!gbk) std::abort();
  return *gbk;
}

int ClientBox(std::string_view utf8Text, unsigned flags) {
  return ShowMessageBox(GbkText(utf8Text), GbkText(texts::BoxCaption), flags);
}

}  // namespace arv
