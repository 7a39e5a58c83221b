/*
 * Builds the two statements that send a notice: BuildNoticeInsert writes the notice row, and
 * BuildNoticeMessageInsert writes its delivery row. They must run in that order, because the
 * second looks up the notice's INFOID in MINFO itself instead of being given it.
 */
#include "arv/statements/send_word_statements.h"

namespace arv {
namespace {

// 通知: (with the blank behind it)
constexpr std::string_view NoticePrefix = "\xCD\xA8\xD6\xAA: ";

const TStatementShape& NoticeInsertShape() {
  static const TStatementShape shape(
      "notice", TStatementKind::exec,
      "INSERT INTO MINFO (SENDDEPART, SENDER, SENDDATE, SENDTIME, ACCSTUFFS, ISIMPORTANT, INFOTITLE, INFOCONTENT) "
      "VALUES ({text}, {text:sender}, {date}, {time}, {text}, {text}, {text}, {text})");
  return shape;
}

// INSERT ... SELECT takes INFOID from the sender's row with the highest id, so no other notice of
// that sender may be inserted in between. Without a row for the sender the SELECT is empty and
// nothing is inserted.
const TStatementShape& NoticeMessageShape() {
  static const TStatementShape shape(
      "delivery row of the newest notice", TStatementKind::exec,
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, READERS, TAKERS, STATE, KNOWNTYPE, "
      "KNOWNLINK) SELECT {text:sender}, {date}, {time}, {text}, {text}, '', '', {text}, 'INFO', INFOID FROM MINFO "
      "WHERE SENDER = {text:sender} ORDER BY INFOID DESC LIMIT 1");
  return shape;
}

}  // namespace

std::string BuildNoticeInsert(const TNoticeRow& row) {
  return NoticeInsertShape().Render({ShapeText(row.SendDepart), ShapeText(row.Sender), ShapeText(row.AccStuffs),
                                     ShapeText(std::string(1, row.Important)), ShapeText(row.Title),
                                     ShapeText(row.Text)});
}

std::string NoticeKnownText(std::string_view title, std::string_view text) {
  return std::string(NoticePrefix) + std::string(title) + "\r\n" + std::string(text);
}

// The sender is passed twice, for the inserted column and for the WHERE test.
std::string BuildNoticeMessageInsert(std::string_view sender, std::string_view targets, std::string_view title,
                                     std::string_view text, char receipt) {
  return NoticeMessageShape().Render({ShapeText(sender), ShapeText(targets), ShapeText(NoticeKnownText(title, text)),
                                      ShapeText(std::string(1, receipt)), ShapeText(sender)});
}

std::vector<const TStatementShape*> SendWordShapes() { return {&NoticeInsertShape(), &NoticeMessageShape()}; }

}  // namespace arv
