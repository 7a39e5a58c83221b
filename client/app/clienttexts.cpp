#include "arv/clienttexts.h"

#include <cstdlib>

#include "arv/arvfunc.h"
#include "arv/gbk.h"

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
