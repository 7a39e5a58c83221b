/*
 * Builds the SQL that records a sent bundle of files. One insert writes the TEMPFILE row, a query
 * finds that row's FILEID again through its TEMPCODE, and a second insert writes the MKNOWN notice
 * that carries the id in KNOWNLINK. Insert and query must therefore get the same tag. The size
 * check builds the same statements from the same row, so it can be asked before anything is sent.
 */
#include "arv/client/sendfile/send_file_statements.h"

#include "arv/client/core/sql_values.h"
#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"

namespace arv {

namespace {

std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value_or(std::string()); }

}  // namespace

// Puts a colon at both ends too, so three names give ":one.txt:two.doc:three:". An item holding a
// colon itself would shift the entries behind it.
std::string MakeColonList(const TStringList& items) { return ":" + JoinList(items, ":") + ":"; }

std::string BuildTempFileInsert(const TBundleRow& row) {
  std::string sql =
      "INSERT INTO TEMPFILE (FILENOW, FILETYPE, FILENAME, STUFFID, ACCEPTID, MKDATE, MKTIME, TOPIC, THISTEXT, "
      "DELSEND, DELACCEPT, TEMPCODE) VALUES (";
  // The values must keep the order of the column list above. Entry n of each of the three colon
  // lists describes the same file.
  sql += SqlText(MakeColonList(row.ServerNames)) + ", ";
  sql += SqlText(MakeColonList(row.MimeTypes)) + ", ";
  sql += SqlText(MakeColonList(row.FileNames)) + ", ";
  sql += SqlText(row.UserCode) + ", ";
  sql += SqlText(row.AcceptIds) + ", ";
  sql += std::string(SqlDateNow) + ", " + std::string(SqlTimeNow) + ", ";
  sql += SqlText(row.Title) + ", ";
  sql += SqlText(row.Details) + ", ";
  sql += SqlText("N") + ", " + SqlText(";") + ", ";
  sql += SqlText(row.Tag) + ")";
  return sql;
}

std::string BuildFileIdQuery(std::string_view tag) {
  return "SELECT FILEID FROM TEMPFILE WHERE TEMPCODE = " + SqlText(tag);
}

std::string BuildFileNoticeInsert(std::string_view userCode, std::string_view targets, std::string_view fileId,
                                  std::string_view title, char receipt) {
  std::string sql =
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTYPE, KNOWNACT, KNOWNLINK, KNOWNTEXT, "
      "READERS, TAKERS, STATE) VALUES (";
  sql += SqlText(userCode) + ", ";
  sql += std::string(SqlDateNow) + ", " + std::string(SqlTimeNow) + ", ";
  sql += SqlText(targets) + ", ";
  sql += SqlText("FILE") + ", ";
  sql += SqlInteger(1) + ", ";
  sql += SqlText(fileId) + ", ";
  // The title is appended as it comes, so it must already be GBK like the converted prefix.
  sql += SqlText(Gbk("[系统]接收文件 ") + "\r\n" + std::string(title)) + ", ";
  sql += SqlText("") + ", " + SqlText("") + ", ";
  sql += SqlText(std::string(1, receipt)) + ")";
  return sql;
}

bool BundleStatementsFit(const TBundleRow& row, std::string_view targets, char receipt) {
  const auto fits = [](const std::string& request) { return request.size() <= MaxRequestMessage; };
  if (!fits(BuildExecSqlRequest(BuildTempFileInsert(row)))) return false;
  if (!fits(BuildOpenSqlRequest(BuildFileIdQuery(row.Tag)))) return false;
  // Without targets no notice is needed, so its length does not count.
  if (targets.empty()) return true;
  // The real id is not known yet, so the longest possible one stands in for it.
  return fits(BuildExecSqlRequest(
      BuildFileNoticeInsert(row.UserCode, targets, std::string(MaxFileIdLength, '9'), row.Title, receipt)));
}

}  // namespace arv
