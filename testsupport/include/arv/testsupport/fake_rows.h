// The rows of a fake connection's last query, handed out as the connections' GetRow does.
#pragma once

#include <vector>

#include "arv/common/text_helpers.h"

namespace arv::test {

// Row index of rows into row; false, with row emptied, outside the rows.
inline bool RowAt(const std::vector<TStringList>& rows, int index, TStringList& row) {
  row.clear();
  if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) return false;
  row = rows[static_cast<std::size_t>(index)];
  return true;
}

}  // namespace arv::test
