/*
 * Builds the library's queries for categories, folders and documents, and the insert that records
 * uploaded documents. The builders turn their arguments into values and render them into shapes
 * whose holes fix the order and type of what is passed; NetDiskShapes gives out the same shapes
 * for matching. The folder query has two forms, chosen by whether the user has a department.
 * NetDiskUploadFits renders the insert in full to measure it, so its answer holds only for the
 * same arguments.
 */
#include "arv/statements/net_disk_statements.h"

#include <limits>
#include <string_view>

#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/sql_values.h"

namespace arv {
namespace {

const TStatementShape& CategoriesShape() {
  static const TStatementShape shape(
      "library categories", TStatementKind::query,
      "SELECT SUBID, MAINID, SUBNAME FROM FILESUB WHERE MAINID={text} ORDER BY TABORDER");
  return shape;
}

// The folder query up to its membership tests of the department and the user.
constexpr std::string_view FoldersHead =
    "SELECT DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, CONCAT(';', UPLOADSTUFF) AS "
    "LOGDSTUFF FROM FILEDIR WHERE MAINID={text} AND ((STUFFLIM<>-1 AND STUFFLIM<={int} AND "
    "STUFFID<>{text:sender}) OR STUFFID={text:sender} OR DEPARTLIST=';' OR STUFFLIST=';' OR ";

const TStatementShape& FoldersShape() {
  static const TStatementShape shape(
      "visible library folders", TStatementKind::query,
      std::string(FoldersHead) + "DEPARTLIST LIKE {like} OR STUFFLIST LIKE {like:sender})");
  return shape;
}

// A user without a department: no department list names them.
const TStatementShape& FoldersWithoutDepartmentShape() {
  static const TStatementShape shape("visible library folders, no department", TStatementKind::query,
                                     std::string(FoldersHead) + "STUFFLIST LIKE {like:sender})");
  return shape;
}

const TStatementShape& DocumentsShape() {
  static const TStatementShape shape(
      "library documents", TStatementKind::query,
      "SELECT FILEID, FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MODIFYFLAG, TOPIC, THISTEXT, MKDATE, "
      "MKTIME FROM FILEFILE WHERE MAINID={text} ORDER BY FILEID DESC");
  return shape;
}

// The part between {each} and {end} is one row, so two documents render as VALUES (...), (...) in
// a single insert. The date and time holes take no value, which leaves eleven per row.
const TStatementShape& UploadShape() {
  static const TStatementShape shape(
      "library upload", TStatementKind::exec,
      "INSERT INTO FILEFILE ( FILENOW, FILETYPE, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID, MKDATE, MKTIME, "
      "MODIFYFLAG, TOPIC, THISTEXT)  VALUES {each}({text}, {text}, {text}, {text}, {int}, {int}, {int}, "
      "{text:sender}, {date}, {time}, {text}, {text}, {text}){end}");
  return shape;
}

}  // namespace

std::string NetDiskCategoriesStatement(std::string_view kind) { return CategoriesShape().Render({ShapeText(kind)}); }

std::string NetDiskFoldersStatement(std::string_view kind, std::string_view limCode, std::string_view userCode,
                                    std::string_view departCode) {
  // No folder's level is at or below the smallest number.
  const long long level = ParseSqlInteger(limCode).value_or(std::numeric_limits<long long>::min());
  // With an empty code the department test would read '%;;%', which finds the ';;' inside a paired
  // list such as ';A;;B;', so the test is left out instead.
  if (departCode.empty())
    return FoldersWithoutDepartmentShape().Render(
        {ShapeText(kind), ShapeInteger(level), ShapeText(userCode), ShapeText(userCode), ShapeText(userCode)});
  return FoldersShape().Render({ShapeText(kind), ShapeInteger(level), ShapeText(userCode), ShapeText(userCode),
                                ShapeText(departCode), ShapeText(userCode)});
}

// A title that trims to nothing gives way to the default, which is not trimmed itself; either one
// then passes through GbkPrefix with the limit NetDiskTopicBytes.
std::string NetDiskTopic(std::string_view title, std::string_view defaultTitle) {
  const std::string trimmed = TrimText(title);
  return GbkPrefix(trimmed.empty() ? defaultTitle : std::string_view(trimmed), NetDiskTopicBytes);
}

std::string NetDiskDocumentsStatement(std::string_view kind) { return DocumentsShape().Render({ShapeText(kind)}); }

// The ids and the user code repeat in each row. An empty document list leaves {each} without
// groups, and Render throws std::logic_error.
std::string NetDiskUploadInsert(long long mainId, long long subId, long long dirId, std::string_view userCode,
                                const std::vector<TNetDiskDocument>& documents) {
  std::vector<std::vector<TShapeValue>> groups;
  for (const TNetDiskDocument& d : documents) {
    groups.push_back({ShapeText(d.ServerName), ShapeText(d.MimeType), ShapeText(d.FileName), ShapeText(d.ExtName),
                      ShapeInteger(mainId), ShapeInteger(subId), ShapeInteger(dirId), ShapeText(userCode),
                      ShapeText(d.ModifyFlag), ShapeText(d.Topic), ShapeText(d.Text)});
  }
  return UploadShape().Render({ShapeGroups(std::move(groups))});
}

// Measures what BuildExecSqlRequest returns, not the bare statement, because the limit applies to
// the whole request. An empty document list throws here as it does in NetDiskUploadInsert.
bool NetDiskUploadFits(long long mainId, long long subId, long long dirId, std::string_view userCode,
                       const std::vector<TNetDiskDocument>& documents) {
  return BuildExecSqlRequest(NetDiskUploadInsert(mainId, subId, dirId, userCode, documents)).size() <=
         MaxRequestMessage;
}

std::vector<const TStatementShape*> NetDiskShapes() {
  return {&CategoriesShape(), &FoldersShape(), &FoldersWithoutDepartmentShape(), &DocumentsShape(), &UploadShape()};
}

}  // namespace arv
