// The cause of a failure under the text of an installer's box.
#pragma once

#include <string>
#include <string_view>

namespace arv {

// A message of the system (UTF-8, perhaps with paths GBK cannot hold) for a box: GBK, with what GBK
// cannot hold shown as "?".
std::string CauseText(std::string_view utf8);
// The box text (UTF-8) as GBK, followed by "原因：" and the cause (GBK) when there is one.
std::string WithCause(std::string_view textUtf8, const std::string& causeGbk);

}  // namespace arv
