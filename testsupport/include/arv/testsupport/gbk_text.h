// Expected texts as the system holds them: the GBK bytes of a UTF-8 literal.
#pragma once

#include <string>
#include <string_view>

#include "arv/platform/core/gbk.h"

namespace arv::test {

// Throws when GBK cannot hold the text: an expected text the system could never produce.
inline std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value(); }

}  // namespace arv::test
