// The two statements of a sent notice (the MINFO row and its one MKNOWN delivery row), the limits
// of its title and text, and the check that both statements fit one request before either is sent.
// Texts are GBK.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arv/common/text_helpers.h"  // MemoLinesText, which the composer's window uses

namespace arv {

inline constexpr std::size_t MaxNoticeTitleBytes = 40;
inline constexpr std::size_t MaxNoticeTextBytes = 4000;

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

// True when the text holds "┆" or "▓" as characters of their own: stored, they would split the
// result set of every recipient's poll.
bool HoldsResultTerminator(std::string_view text);

// Where the user has to change something.
enum class TNoticeField { Title, Text, Recipients };
struct TNoticeProblem {
  std::string Message;  // GBK, for the warning box
  TNoticeField Field;
};

// Why a notice cannot go out; nullopt when it can. Checked in this order: title over 40 bytes,
// title with a terminator, text over 4000 bytes, text with a terminator, then the length of the
// two statements as requests (4999 bytes). targets are the delivery row's as they will be sent
// (the empty text: no delivery row).
std::optional<TNoticeProblem> CheckNotice(const TNoticeRow& row, std::string_view targets, char receipt);

// The statement part of CheckNotice: when a statement is too long for one request, whether the
// text alone, the recipients alone or both together are in the way, and by how many bytes.
std::optional<TNoticeProblem> CheckNoticeStatementSize(const TNoticeRow& row, std::string_view targets, char receipt);

}  // namespace arv
