// The statements of a file bundle: the three a sender writes (the TEMPFILE row, its id read back
// by its tag, the MKNOWN delivery row), the query of the receiver, and the length check that
// runs before the first upload.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/common/text_helpers.h"
#include "arv/statements/statement_shape.h"

namespace arv {

// ":a:b:c:" from a, b, c.
std::string MakeColonList(const TStringList& items);

struct TBundleRow {
  TStringList ServerNames;
  TStringList MimeTypes;
  TStringList FileNames;  // GBK
  std::string UserCode;
  std::string AcceptIds;  // the recipient code list
  std::string Title;
  std::string Details;
  std::string Tag;  // TEMPCODE
};

// The insert of the TEMPFILE row, dated by the database clock.
std::string BuildTempFileInsert(const TBundleRow& row);
// The query of the row's FILEID by its tag.
std::string BuildFileIdQuery(std::string_view tag);
// The insert of the MKNOWN row of kind "FILE" that points at the bundle.
std::string BuildFileNoticeInsert(std::string_view userCode, std::string_view targets, std::string_view fileId,
                                  std::string_view title, char receipt);

// Columns by position: TOPIC, THISTEXT, MKDATE, MKTIME, FILENOW, FILENAME of the bundle; nullopt
// for an id that is no integer.
std::optional<std::string> BundleQueryStatement(std::string_view fileId);

// The longest id text the notice may have to carry (a 64-bit number).
inline constexpr std::size_t MaxFileIdLength = 20;

// True when every statement of the bundle fits in one request, computed with names of the length
// the real ones will have.
bool BundleStatementsFit(const TBundleRow& row, std::string_view targets, char receipt);

// The shapes of the statements above, for the server's catalogue.
std::vector<const TStatementShape*> SendFileShapes();

}  // namespace arv
