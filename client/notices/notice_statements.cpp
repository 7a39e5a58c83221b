#include "arv/client/notices/notice_statements.h"

#include "arv/client/core/sql_values.h"

namespace arv {
namespace {

// [系统]
constexpr std::string_view SystemTag = "[\xCF\xB5\xCD\xB3]";
// 已收到您发的标题为“ ... ”的通知。
constexpr std::string_view NoticeReceiptHead =
    "\xD2\xD1\xCA\xD5\xB5\xBD\xC4\xFA\xB7\xA2\xB5\xC4\xB1\xEA\xCC\xE2\xCE\xAA\xA1\xB0";
constexpr std::string_view NoticeReceiptTail = "\xA1\xB1\xB5\xC4\xCD\xA8\xD6\xAA\xA1\xA3";
// 已收到您传送的标题为“ ... ”的文件。
constexpr std::string_view FileReceiptHead =
    "\xD2\xD1\xCA\xD5\xB5\xBD\xC4\xFA\xB4\xAB\xCB\xCD\xB5\xC4\xB1\xEA\xCC\xE2\xCE\xAA\xA1\xB0";
constexpr std::string_view FileReceiptTail = "\xA1\xB1\xB5\xC4\xCE\xC4\xBC\xFE\xA1\xA3";

std::string Join(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
                 std::string_view e) {
  std::string out;
  for (std::string_view part : {a, b, c, d, e}) out += part;
  return out;
}

}  // namespace

std::string PollStatement(std::string_view userCode) {
  return "SELECT MKNOWN.SENDDATE, MKNOWN.SENDTIME, MKNOWN.KNOWNTEXT, ASTUFF.NAME, MKNOWN.KNOWNID, "
         "ASTUFF.STUFFID, MKNOWN.KNOWNTYPE, MKNOWN.KNOWNLINK, MKNOWN.STATE "
         "FROM MKNOWN INNER JOIN ASTUFF ON MKNOWN.SENDER = ASTUFF.STUFFID WHERE " +
         SqlListHoldsCode("MKNOWN.TARGETS", userCode) + " AND NOT (" + SqlListHoldsCode("MKNOWN.TAKERS", userCode) +
         ") ORDER BY MKNOWN.SENDDATE";
}

std::string PresenceSelectStatement(std::string_view userCode) {
  return "SELECT STUFFID FROM AONLINE WHERE STUFFID = " + SqlText(userCode);
}

std::string PresenceInsertStatement(std::string_view userCode, std::string_view departCode) {
  return "INSERT INTO AONLINE (STUFFID, DEPARTCODE, SYSDATE, SYSTIME, IPADDR) VALUES (" + SqlText(userCode) + ", " +
         SqlText(departCode) + ", " + std::string(SqlDateNow) + ", " + std::string(SqlTimeNow) + ", '0.0.0.0')";
}

std::string PresenceUpdateStatement(std::string_view userCode, std::string_view departCode) {
  return "UPDATE AONLINE SET DEPARTCODE = " + SqlText(departCode) + ", SYSDATE = " + std::string(SqlDateNow) +
         ", SYSTIME = " + std::string(SqlTimeNow) + ", IPADDR = '0.0.0.0' WHERE STUFFID = " + SqlText(userCode);
}

std::optional<std::string> MarkReadStatement(std::string_view knownId, std::string_view userCode) {
  const std::optional<long long> id = ParseSqlInteger(knownId);
  if (!id) return std::nullopt;
  return "UPDATE MKNOWN SET TAKERS = " + SqlAppendCode("TAKERS", userCode) + " WHERE KNOWNID = " + SqlInteger(*id) +
         " AND NOT (" + SqlListHoldsCode("TAKERS", userCode) + ")";
}

std::string ReceiptStatement(std::string_view userCode, std::string_view senderCode, std::string_view text) {
  return "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS) VALUES (" + SqlText(userCode) +
         ", NOW(), " + std::string(SqlTimeNow) + ", " + SqlText(MakePairedCodeList({std::string(senderCode)})) + ", " +
         SqlText(text) + ", '')";
}

std::string NoticeReceiptText(std::string_view userName, std::string_view title) {
  return Join(SystemTag, userName, NoticeReceiptHead, title, NoticeReceiptTail);
}

std::string FileReceiptText(std::string_view userName, std::string_view title) {
  return Join(SystemTag, userName, FileReceiptHead, title, FileReceiptTail);
}

}  // namespace arv
