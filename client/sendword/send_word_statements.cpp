/*
 * Builds the two SQL statements of a notice and checks that they can be sent. BuildNoticeInsert
 * writes the MINFO row and BuildNoticeMessageInsert the MKNOWN row that points to it, so they have
 * to run in that order on the server. The checks call the same builders, so what is measured is
 * the text that would be sent. All functions work on their arguments alone.
 */
#include "arv/client/sendword/send_word_statements.h"

#include <algorithm>

#include "arv/client/core/sql_values.h"
#include "arv/client/sendword/send_word_texts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"

namespace arv {

namespace {

// Measures the finished request, so that whatever quoting and the request's own wrapping add is
// counted.
std::size_t RequestSize(const std::string& sql) { return BuildExecSqlRequest(sql).size(); }

// The longer of the two requests; the delivery row only when there are targets.
std::size_t LongestRequest(const TNoticeRow& row, std::string_view targets, char receipt) {
  std::size_t longest = RequestSize(BuildNoticeInsert(row));
  if (!targets.empty())
    longest = std::max(longest, RequestSize(BuildNoticeMessageInsert(row.Sender, targets, row.Title, row.Text, receipt)));
  return longest;
}

}  // namespace

// The values must follow the order of the column list. Every field from the row passes through
// SqlText, which makes it a quoted literal; date and time are SQL expressions and go in unquoted,
// so the database evaluates them.
std::string BuildNoticeInsert(const TNoticeRow& row) {
  std::string sql =
      "INSERT INTO MINFO (SENDDEPART, SENDER, SENDDATE, SENDTIME, ACCSTUFFS, ISIMPORTANT, INFOTITLE, INFOCONTENT) "
      "VALUES (";
  sql += SqlText(row.SendDepart) + ", ";
  sql += SqlText(row.Sender) + ", ";
  sql += std::string(SqlDateNow) + ", " + std::string(SqlTimeNow) + ", ";
  sql += SqlText(row.AccStuffs) + ", ";
  sql += SqlText(std::string(1, row.Important)) + ", ";
  sql += SqlText(row.Title) + ", ";
  sql += SqlText(row.Text) + ")";
  return sql;
}

// The prefix and the CR LF make this longer than title and text together, which is why the
// delivery row can exceed the request limit when the notice row still fits.
std::string NoticeKnownText(std::string_view title, std::string_view text) {
  return sendword_texts::NoticePrefix() + std::string(title) + "\r\n" + std::string(text);
}

// Uses INSERT ... SELECT instead of VALUES so that the link comes from MINFO in the same
// statement, with no round trip to fetch the new number. The literals are constants in the select
// list, and the one row found supplies INFOID.
std::string BuildNoticeMessageInsert(std::string_view sender, std::string_view targets, std::string_view title,
                                     std::string_view text, char receipt) {
  std::string sql =
      "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, READERS, TAKERS, STATE, KNOWNTYPE, "
      "KNOWNLINK) SELECT ";
  sql += SqlText(sender) + ", ";
  sql += std::string(SqlDateNow) + ", " + std::string(SqlTimeNow) + ", ";
  sql += SqlText(targets) + ", ";
  sql += SqlText(NoticeKnownText(title, text)) + ", ";
  sql += SqlText("") + ", " + SqlText("") + ", ";
  sql += SqlText(std::string(1, receipt)) + ", ";
  sql += SqlText("INFO") + ", ";
  // The highest INFOID of this sender is the notice just inserted, provided no other insert by the
  // same sender came between. If the sender has no MINFO row, the SELECT yields nothing and no
  // delivery row is written.
  sql += "INFOID FROM MINFO WHERE SENDER = " + SqlText(sender) + " ORDER BY INFOID DESC LIMIT 1";
  return sql;
}

bool HoldsResultTerminator(std::string_view text) {
  return GbkFind(text, FieldTerminator) != std::string_view::npos ||
         GbkFind(text, RowTerminator) != std::string_view::npos;
}

std::optional<TNoticeProblem> CheckNoticeStatementSize(const TNoticeRow& row, std::string_view targets, char receipt) {
  const std::size_t longest = LongestRequest(row, targets, receipt);
  if (longest <= MaxRequestMessage) return std::nullopt;
  // The excess belongs to the longer request, not to the sum of both, since each statement is sent
  // as a request of its own.
  const std::size_t excess = longest - MaxRequestMessage;
  const std::size_t recipients = std::max(SplitCodeList(targets).size(), SplitCodeList(row.AccStuffs).size());
  // Without any recipient codes: the title and the text alone are too long.
  TNoticeRow bare = row;
  bare.AccStuffs.clear();
  if (LongestRequest(bare, targets.empty() ? "" : ";", receipt) > MaxRequestMessage)
    return TNoticeProblem{sendword_texts::NoticeTooLong(excess), TNoticeField::Text};
  // Without title and text: the recipients alone are too many.
  TNoticeRow blank = row;
  // Clearing both fields leaves the codes and the fixed parts of the statements. If that is still
  // too long, no shortening of the text can help, so the focus goes to the recipients.
  blank.Title.clear();
  blank.Text.clear();
  if (LongestRequest(blank, targets, receipt) > MaxRequestMessage)
    return TNoticeProblem{sendword_texts::TooManyRecipients(recipients, excess), TNoticeField::Recipients};
  // Here each part would fit without the other, so shortening either one can be enough.
  return TNoticeProblem{sendword_texts::RecipientsAndTextTooLong(recipients, excess), TNoticeField::Text};
}

std::optional<TNoticeProblem> CheckNotice(const TNoticeRow& row, std::string_view targets, char receipt) {
  using F = TNoticeField;
  // The sizes are GBK bytes as typed, before quoting. A text within both limits can therefore
  // still fail the statement check, where quotes count double.
  if (row.Title.size() > MaxNoticeTitleBytes) return TNoticeProblem{sendword_texts::TitleTooLong(), F::Title};
  if (HoldsResultTerminator(row.Title)) return TNoticeProblem{sendword_texts::TitleHoldsTerminator(), F::Title};
  if (row.Text.size() > MaxNoticeTextBytes) return TNoticeProblem{sendword_texts::TextTooLong(), F::Text};
  if (HoldsResultTerminator(row.Text)) return TNoticeProblem{sendword_texts::TextHoldsTerminator(), F::Text};
  return CheckNoticeStatementSize(row, targets, receipt);
}

}  // namespace arv
