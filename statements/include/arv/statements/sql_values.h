// How values stand in the OA statements: quoted texts, integers, code lists and the database clock.
//
// Code lists frame codes by ";" in two forms: single ";A;B;" and paired ";A;;B;". Both answer the
// same membership test: the code framed by two semicolons occurs in the list. A lone ";" means
// "all" (every staff member, every function); the empty text means none.
//
// ";" is 0x3B, below the GBK trail-byte range (0x40..0xFE), so it never occurs inside a two-byte
// character and plain byte scanning finds exactly the separators.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arv/common/text_helpers.h"

namespace arv {

inline constexpr std::string_view AllCodesList = ";";

// The database clock as stored date and time texts ("2005-03-07", "09:05:03"), and whole.
inline constexpr std::string_view SqlDateNow = "LEFT(NOW(),10)";
inline constexpr std::string_view SqlTimeNow = "RIGHT(NOW(),8)";
inline constexpr std::string_view SqlNow = "NOW()";

// A complete text literal: "'" + QuoteSqlText(text) + "'".
std::string SqlText(std::string_view text);

// An integer read from the database or another outside text (LIMCODE, an id): optional blanks
// around an optional sign and decimal digits that fit a 64-bit integer. Anything else is refused,
// so a non-numeric value never reaches a statement as a bare token.
std::optional<long long> ParseSqlInteger(std::string_view text);
// The decimal text of an integer, ready to stand unquoted.
std::string SqlInteger(long long value);

// ";A;B;C;" from A, B, C; the empty text for no codes. Empty codes are left out.
std::string MakeCodeList(const TStringList& codes);
// ";A;;B;;C;" from A, B, C; the empty text for no codes. Empty codes are left out.
std::string MakePairedCodeList(const TStringList& codes);
// The codes of either form in stored order; empty pieces (and so a lone ";") give nothing.
TStringList SplitCodeList(std::string_view list);

// True when ";code;" occurs in the list: what the LIKE test of a statement answers. A lone ";"
// holds no code here, and neither does an empty code.
bool CodeListHolds(std::string_view list, std::string_view code);
// As CodeListHolds, but a lone ";" (all) covers every non-empty code.
bool CodeListCovers(std::string_view list, std::string_view code);

}  // namespace arv
