// The statements of the net disk and the rules library: the categories, the folders the user may
// see and the documents of one library, and the one insert that records an upload of several
// documents. The library kind is "1" (net disk) or "2" (rules library).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "arv/statements/statement_shape.h"

namespace arv {

// SUBID, MAINID, SUBNAME of the library's categories, in display order.
std::string NetDiskCategoriesStatement(std::string_view kind);
// DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG and LOGDSTUFF (";" in front
// of UPLOADSTUFF) of the folders the user sees: the user's own, those whose level is set and within
// limCode, those for everybody, and those that name the department or the user. A limCode that is
// no integer lets no folder in by its level; an empty department names no department (its test
// would otherwise match every paired list).
std::string NetDiskFoldersStatement(std::string_view kind, std::string_view limCode, std::string_view userCode,
                                    std::string_view departCode);
// FILEID, FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MODIFYFLAG, TOPIC, THISTEXT,
// MKDATE, MKTIME of the library's documents, newest first.
std::string NetDiskDocumentsStatement(std::string_view kind);

// TOPIC holds at most this many bytes.
inline constexpr std::size_t NetDiskTopicBytes = 40;
// The title as recorded: the trimmed title, or the default (the file name with its extension) when
// it is blank; cut to NetDiskTopicBytes at a GBK character boundary.
std::string NetDiskTopic(std::string_view title, std::string_view defaultTitle);

// One uploaded document, its values as they are recorded.
struct TNetDiskDocument {
  std::string ServerName;  // FILENOW
  std::string MimeType;
  std::string FileName;  // without folder and extension
  std::string ExtName;   // without the dot
  std::string ModifyFlag;
  std::string Topic;
  std::string Text;
};

// One insert of a row per document into the folder; documents must not be empty.
std::string NetDiskUploadInsert(long long mainId, long long subId, long long dirId, std::string_view userCode,
                                const std::vector<TNetDiskDocument>& documents);

// True when the insert travels in one request.
bool NetDiskUploadFits(long long mainId, long long subId, long long dirId, std::string_view userCode,
                       const std::vector<TNetDiskDocument>& documents);

// The shapes of the statements above, for the server's catalogue.
std::vector<const TStatementShape*> NetDiskShapes();

}  // namespace arv
