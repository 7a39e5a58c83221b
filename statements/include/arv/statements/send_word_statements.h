// The two statements of a sent notice: the MINFO row and its one MKNOWN delivery row. Texts are
// GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arv/statements/statement_shape.h"

namespace arv {

struct TNoticeRow {
  std::string SendDepart;  // the sender's department code
  std::string Sender;      // the sender's staff code
  std::string AccStuffs;   // the recipient code list
  char Important = 'N';
  std::string Title;
  std::string Text;
};

std::string BuildNoticeInsert(const TNoticeRow& row);
// The delivery row; its KNOWNLINK is the sender's newest INFOID, taken inside the statement.
std::string BuildNoticeMessageInsert(std::string_view sender, std::string_view targets, std::string_view title,
                                     std::string_view text, char receipt);
// "通知: " + title + CR LF + text: what the recipients' inbox shows.
std::string NoticeKnownText(std::string_view title, std::string_view text);

// The shapes of the statements above, for the server's catalogue.
std::vector<const TStatementShape*> SendWordShapes();

}  // namespace arv
