/*
 * Builds the statements around notices: the poll for unread ones, the presence row, the mark that
 * a notice was read and the receipt sent back to its sender. The poll exists in three shapes put
 * together from shared pieces, so their columns and tests stay the same. A notice counts as unread
 * while the user's code is in TARGETS and not in TAKERS; MarkReadStatement adds it to TAKERS,
 * which takes the row out of the next poll.
 */
#include "arv/statements/notice_statements.h"

#include <initializer_list>

#include "arv/statements/sql_values.h"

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

constexpr std::string_view PollColumns =
    "SELECT MKNOWN.SENDDATE, MKNOWN.SENDTIME, MKNOWN.KNOWNTEXT, ASTUFF.NAME, MKNOWN.KNOWNID, ASTUFF.STUFFID, "
    "MKNOWN.KNOWNTYPE, MKNOWN.KNOWNLINK, MKNOWN.STATE ";
constexpr std::string_view PollJoin = "FROM MKNOWN INNER JOIN ASTUFF ON MKNOWN.SENDER = ASTUFF.STUFFID WHERE ";
// The text ends at the ORDER BY column, so IdOrder can be appended as a second sort key.
constexpr std::string_view PollTests =
    "MKNOWN.TARGETS LIKE {like:sender} AND NOT (MKNOWN.TAKERS LIKE {like:sender}) ORDER BY MKNOWN.SENDDATE";

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}

const TStatementShape& PollShape() {
  static const TStatementShape shape("notice poll", TStatementKind::query, Concat({PollColumns, PollJoin, PollTests}));
  return shape;
}

// The server's forms of the poll: rows of equal SENDDATE in the order of their ids, oldest first,
// whichever way they are found (the poll leaves that order to the database's plan).
constexpr std::string_view IdOrder = ", MKNOWN.KNOWNID";

const TStatementShape& PollInIdOrderShape() {
  static const TStatementShape shape("notice poll in id order", TStatementKind::query,
                                     Concat({PollColumns, PollJoin, PollTests, IdOrder}));
  return shape;
}

// The rows found through the unread index, then tested as the poll tests them.
const TStatementShape& UnreadIndexPollShape() {
  // STRAIGHT_JOIN makes MySQL read MKNOWNUNREAD first, so the user's entries there lead the
  // search. The tests on TARGETS and TAKERS still decide, so an entry for a notice already read
  // yields no row.
  static const TStatementShape shape(
      "notice poll through the unread index", TStatementKind::query,
      Concat({PollColumns,
              "FROM MKNOWNUNREAD STRAIGHT_JOIN MKNOWN ON MKNOWN.KNOWNID = MKNOWNUNREAD.KNOWNID INNER JOIN ASTUFF ON "
              "MKNOWN.SENDER = ASTUFF.STUFFID WHERE MKNOWNUNREAD.STUFFID = {text:sender} AND ",
              PollTests, IdOrder}));
  return shape;
}

const TStatementShape& PresenceSelectShape() {
  static const TStatementShape shape("presence row exists", TStatementKind::query,
                                     "SELECT STUFFID FROM AONLINE WHERE STUFFID = {text:sender}");
  return shape;
}

const TStatementShape& PresenceInsertShape() {
  static const TStatementShape shape(
      "presence insert", TStatementKind::exec,
      "INSERT INTO AONLINE (STUFFID, DEPARTCODE, SYSDATE, SYSTIME, IPADDR) VALUES ({text:sender}, {text}, {date}, "
      "{time}, '0.0.0.0')");
  return shape;
}

// The department comes first here and the user last, the reverse of the insert, so the values must
// be passed in that order.
const TStatementShape& PresenceUpdateShape() {
  static const TStatementShape shape("presence heartbeat", TStatementKind::exec,
                                     "UPDATE AONLINE SET DEPARTCODE = {text}, SYSDATE = {date}, SYSTIME = {time}, "
                                     "IPADDR = '0.0.0.0' WHERE STUFFID = {text:sender}");
  return shape;
}

// TAKERS grows by a framed code: ';A;' becomes ';A;;B;' when B reads. The NOT LIKE test keeps a
// repeat from adding the code again, since the second run finds ';B;' already there.
const TStatementShape& MarkReadShape() {
  static const TStatementShape shape(
      "mark read", TStatementKind::exec,
      "UPDATE MKNOWN SET TAKERS = CONCAT(TAKERS, {append:sender}) WHERE KNOWNID = {int} AND NOT (TAKERS LIKE "
      "{like:sender})");
  return shape;
}

const TStatementShape& ReceiptShape() {
  static const TStatementShape shape(
      "read receipt", TStatementKind::exec,
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS) VALUES ({text:sender}, {now}, "
      "{time}, {text}, {text}, '')");
  return shape;
}

}  // namespace

std::string PollStatement(std::string_view userCode) {
  return PollShape().Render({ShapeText(userCode), ShapeText(userCode)});
}

bool IsPollShape(std::string_view shapeName) { return shapeName == PollShape().Name(); }

// A code holding ';' can match across two entries of a paired list, as 'A;;B' does in ';A;;B;'.
// Such a code, an empty one and one longer than UnreadIndexCodeBytes are refused here, so
// ServerPollStatement falls back to the poll without the index.
bool UnreadIndexHolds(std::string_view userCode) {
  return !userCode.empty() && userCode.size() <= UnreadIndexCodeBytes && userCode.find(';') == std::string_view::npos;
}

std::string ServerPollStatement(std::string_view userCode, bool unreadIndexKept) {
  if (unreadIndexKept && UnreadIndexHolds(userCode))
    return UnreadIndexPollShape().Render({ShapeText(userCode), ShapeText(userCode), ShapeText(userCode)});
  return PollInIdOrderShape().Render({ShapeText(userCode), ShapeText(userCode)});
}

std::string PresenceSelectStatement(std::string_view userCode) {
  return PresenceSelectShape().Render({ShapeText(userCode)});
}

std::string PresenceInsertStatement(std::string_view userCode, std::string_view departCode) {
  return PresenceInsertShape().Render({ShapeText(userCode), ShapeText(departCode)});
}

std::string PresenceUpdateStatement(std::string_view userCode, std::string_view departCode) {
  return PresenceUpdateShape().Render({ShapeText(departCode), ShapeText(userCode)});
}

// The id is rendered from the parsed number, not from the text, so ' +007' becomes 7. A text that
// is no 64-bit integer gives no statement at all.
std::optional<std::string> MarkReadStatement(std::string_view knownId, std::string_view userCode) {
  const std::optional<long long> id = ParseSqlInteger(knownId);
  if (!id) return std::nullopt;
  return MarkReadShape().Render({ShapeText(userCode), ShapeInteger(*id), ShapeText(userCode)});
}

// The receiver is stored as a paired list of one: the code A becomes ';A;', the form the poll's
// TARGETS test looks for. An empty code gives an empty list, which that test never finds.
std::string ReceiptStatement(std::string_view userCode, std::string_view senderCode, std::string_view text) {
  return ReceiptShape().Render(
      {ShapeText(userCode), ShapeText(MakePairedCodeList({std::string(senderCode)})), ShapeText(text)});
}

std::string NoticeReceiptText(std::string_view userName, std::string_view title) {
  return Concat({SystemTag, userName, NoticeReceiptHead, title, NoticeReceiptTail});
}

std::string FileReceiptText(std::string_view userName, std::string_view title) {
  return Concat({SystemTag, userName, FileReceiptHead, title, FileReceiptTail});
}

// The two server forms of the poll are left out, so a request with their text matches none of the
// shapes listed here.
std::vector<const TStatementShape*> NoticeShapes() {
  return {&PollShape(), &PresenceSelectShape(), &PresenceInsertShape(), &PresenceUpdateShape(), &MarkReadShape(),
          &ReceiptShape()};
}

}  // namespace arv
