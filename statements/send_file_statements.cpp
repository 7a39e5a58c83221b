/*
 * Builds the statements that store a bundle of files, find its id, announce it to the receivers
 * and read it back. The order matters: BuildTempFileInsert writes the row with a tag in TEMPCODE,
 * BuildFileIdQuery finds the row's FILEID by that tag, and BuildFileNoticeInsert puts the id into
 * KNOWNLINK of the notice. BundleQueryStatement reads the bundle by the same id.
 * BundleStatementsFit measures the first three without running them.
 */
#include "arv/statements/send_file_statements.h"

#include "arv/protocol/protocol.h"
#include "arv/statements/sql_values.h"

namespace arv {

namespace {

// [系统]接收文件 (with the blank behind it)
constexpr std::string_view FileNoticeHead = "[\xCF\xB5\xCD\xB3]\xBD\xD3\xCA\xD5\xCE\xC4\xBC\xFE ";

const TStatementShape& TempFileInsertShape() {
  static const TStatementShape shape(
      "bundle", TStatementKind::exec,
      "INSERT INTO TEMPFILE (FILENOW, FILETYPE, FILENAME, STUFFID, ACCEPTID, MKDATE, MKTIME, TOPIC, THISTEXT, "
      "DELSEND, DELACCEPT, TEMPCODE) VALUES ({text}, {text}, {text}, {text:sender}, {text}, {date}, {time}, {text}, "
      "{text}, 'N', ';', {text})");
  return shape;
}

const TStatementShape& FileIdQueryShape() {
  static const TStatementShape shape("bundle id by its tag", TStatementKind::query,
                                     "SELECT FILEID FROM TEMPFILE WHERE TEMPCODE = {text}");
  return shape;
}

const TStatementShape& FileNoticeShape() {
  static const TStatementShape shape(
      "delivery row of the bundle", TStatementKind::exec,
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTYPE, KNOWNACT, KNOWNLINK, KNOWNTEXT, "
      "READERS, TAKERS, STATE) VALUES ({text:sender}, {date}, {time}, {text}, 'FILE', 1, {text}, {text}, '', '', "
      "{text})");
  return shape;
}

const TStatementShape& BundleQueryShape() {
  static const TStatementShape shape(
      "bundle to receive", TStatementKind::query,
      "SELECT TOPIC, THISTEXT, MKDATE, MKTIME, FILENOW, FILENAME FROM TEMPFILE WHERE FILEID = {int}");
  return shape;
}

}  // namespace

// Frames the list on both ends, so a and b become ':a:b:'.
std::string MakeColonList(const TStringList& items) { return ":" + JoinList(items, ":") + ":"; }

std::string BuildTempFileInsert(const TBundleRow& row) {
  return TempFileInsertShape().Render({ShapeText(MakeColonList(row.ServerNames)), ShapeText(MakeColonList(row.MimeTypes)),
                                       ShapeText(MakeColonList(row.FileNames)), ShapeText(row.UserCode),
                                       ShapeText(row.AcceptIds), ShapeText(row.Title), ShapeText(row.Details),
                                       ShapeText(row.Tag)});
}

std::string BuildFileIdQuery(std::string_view tag) { return FileIdQueryShape().Render({ShapeText(tag)}); }

// fileId stands as quoted text here, unlike in BundleQueryStatement, which parses it into a
// number. The notice text is the head, a line break and the title.
std::string BuildFileNoticeInsert(std::string_view userCode, std::string_view targets, std::string_view fileId,
                                  std::string_view title, char receipt) {
  return FileNoticeShape().Render({ShapeText(userCode), ShapeText(targets), ShapeText(fileId),
                                   ShapeText(std::string(FileNoticeHead) + "\r\n" + std::string(title)),
                                   ShapeText(std::string(1, receipt))});
}

// Gives nothing for an id that is not a 64-bit integer, because the hole takes a number and not
// text.
std::optional<std::string> BundleQueryStatement(std::string_view fileId) {
  const std::optional<long long> id = ParseSqlInteger(fileId);
  if (!id) return std::nullopt;
  return BundleQueryShape().Render({ShapeInteger(*id)});
}

// The insert and the id query are measured in any case, the notice only when there are targets.
// The row's id does not exist until the insert has run, so MaxFileIdLength nines are used for it:
// an id of that length or shorter then fits as well.
bool BundleStatementsFit(const TBundleRow& row, std::string_view targets, char receipt) {
  const auto fits = [](const std::string& request) { return request.size() <= MaxRequestMessage; };
  if (!fits(BuildExecSqlRequest(BuildTempFileInsert(row)))) return false;
  if (!fits(BuildOpenSqlRequest(BuildFileIdQuery(row.Tag)))) return false;
  if (targets.empty()) return true;
  return fits(BuildExecSqlRequest(
      BuildFileNoticeInsert(row.UserCode, targets, std::string(MaxFileIdLength, '9'), row.Title, receipt)));
}

std::vector<const TStatementShape*> SendFileShapes() {
  return {&TempFileInsertShape(), &FileIdQueryShape(), &FileNoticeShape(), &BundleQueryShape()};
}

}  // namespace arv
