// Which version is newer: version texts compare byte by byte as unsigned numbers, the first
// differing byte decides, and a text that is the beginning of the other sorts first. So "2.3"
// sorts after "2.10" (no update) and before "2.3a" and "2.4".
#pragma once

#include <string_view>

#include "arv/client/update/update_link.h"

namespace arv {

bool VersionSortsBefore(std::string_view a, std::string_view b);

// TFormLogin.NewVersionAvailable: asks the server's version on the link; true when the client's
// version sorts before it. No answer gives the empty version, which never sorts above any.
bool NewVersionAvailable(TUpdateLink& link, std::string_view clientVersion);

}  // namespace arv
