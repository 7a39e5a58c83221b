/*
 * Shows message boxes, converting the UTF-8 text and the fixed caption to GBK first.
 */
#include "arv/client/app/client_texts.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

namespace arv {

int ClientBox(std::string_view utf8Text, unsigned flags) {
  return ShowMessageBox(GbkText(utf8Text), GbkText(texts::BoxCaption), flags);
}

}  // namespace arv
