// The limits of a notice's title and text, and the check that both of its statements (the MINFO
// row and its one MKNOWN delivery row) fit one request before either is sent. Texts are GBK.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arv/common/text_helpers.h"  // MemoLinesText, which the composer's window uses
#include "arv/statements/send_word_statements.h"

namespace arv {

inline constexpr std::size_t MaxNoticeTitleBytes = 40;
inline constexpr std::size_t MaxNoticeTextBytes = 4000;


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
