/*
 * Decides whether a notice may go out, before either statement is sent. CheckNotice tests title
 * and text first and hands a row that passes to CheckNoticeStatementSize, which builds the
 * statements and measures them as requests. The first problem found ends the check, so the user
 * gets one message and one field to change. No state is kept between calls.
 */
#include "arv/client/sendword/notice_checks.h"

#include <algorithm>

#include "arv/client/sendword/send_word_texts.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/sql_values.h"

namespace arv {

namespace {

std::size_t RequestSize(const std::string& sql) { return BuildExecSqlRequest(sql).size(); }

// The longer of the two requests; the delivery row only when there are targets.
std::size_t LongestRequest(const TNoticeRow& row, std::string_view targets, char receipt) {
  std::size_t longest = RequestSize(BuildNoticeInsert(row));
  if (!targets.empty())
    longest = std::max(longest, RequestSize(BuildNoticeMessageInsert(row.Sender, targets, row.Title, row.Text, receipt)));
  return longest;
}

}  // namespace

// GbkFind compares character by character; a plain byte search could also hit the second byte of
// one character joined to the first byte of the next.
bool HoldsResultTerminator(std::string_view text) {
  return GbkFind(text, FieldTerminator) != std::string_view::npos ||
         GbkFind(text, RowTerminator) != std::string_view::npos;
}

std::optional<TNoticeProblem> CheckNoticeStatementSize(const TNoticeRow& row, std::string_view targets, char receipt) {
  const std::size_t longest = LongestRequest(row, targets, receipt);
  if (longest <= MaxRequestMessage) return std::nullopt;
  const std::size_t excess = longest - MaxRequestMessage;
  // Either list may be the one that names the people: for a send to everybody AccStuffs is
  // AllCodesList while targets holds the staff codes, and without targets AccStuffs alone counts.
  const std::size_t recipients = std::max(SplitCodeList(targets).size(), SplitCodeList(row.AccStuffs).size());
  // Without any recipient codes: the title and the text alone are too long.
  TNoticeRow bare = row;
  bare.AccStuffs.clear();
  // The ";" keeps the delivery row in the measurement with almost no recipients in it; an empty
  // string here would make LongestRequest skip that row.
  if (LongestRequest(bare, targets.empty() ? "" : ";", receipt) > MaxRequestMessage)
    return TNoticeProblem{sendword_texts::NoticeTooLong(excess), TNoticeField::Text};
  // Without title and text: the recipients alone are too many.
  TNoticeRow blank = row;
  blank.Title.clear();
  blank.Text.clear();
  if (LongestRequest(blank, targets, receipt) > MaxRequestMessage)
    return TNoticeProblem{sendword_texts::TooManyRecipients(recipients, excess), TNoticeField::Recipients};
  return TNoticeProblem{sendword_texts::RecipientsAndTextTooLong(recipients, excess), TNoticeField::Text};
}

std::optional<TNoticeProblem> CheckNotice(const TNoticeRow& row, std::string_view targets, char receipt) {
  using F = TNoticeField;
  if (row.Title.size() > MaxNoticeTitleBytes) return TNoticeProblem{sendword_texts::TitleTooLong(), F::Title};
  if (HoldsResultTerminator(row.Title)) return TNoticeProblem{sendword_texts::TitleHoldsTerminator(), F::Title};
  if (row.Text.size() > MaxNoticeTextBytes) return TNoticeProblem{sendword_texts::TextTooLong(), F::Text};
  if (HoldsResultTerminator(row.Text)) return TNoticeProblem{sendword_texts::TextHoldsTerminator(), F::Text};
  return CheckNoticeStatementSize(row, targets, receipt);
}

}  // namespace arv
