/*
 * Orders versions byte by byte, not as numbers, so "2.10" sorts before "2.3".
 */
#include "arv/client/update/version_order.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace arv {

bool VersionSortsBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

bool NewVersionAvailable(TUpdateLink& link, std::string_view clientVersion) {
  std::int64_t size = 0;
  // Starts empty, and no text sorts before an empty one, so a missing answer means no update.
  std::string serverVersion;
  link.CheckVersion(clientVersion, size, serverVersion);
  return VersionSortsBefore(clientVersion, serverVersion);
}

}  // namespace arv
