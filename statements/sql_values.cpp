/*
 * Turns values into the text they take in a statement, and makes and reads code lists. The list
 * makers and the tests share one framing by ';', so a code is found by a plain search for ';code;'
 * in either form.
 */
#include "arv/statements/sql_values.h"

#include <charconv>

namespace arv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string SqlText(std::string_view text) { return "'" + QuoteSqlText(text) + "'"; }

std::optional<long long> ParseSqlInteger(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The sign has been cut off by now, so a second one, as in '+-5', is refused here; from_chars
  // alone would accept it.
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Parse with the sign so that the smallest value still fits.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  long long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // 9223372036854775808 passes the digit test but overflows, so it ends here with
  // result_out_of_range.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string SqlInteger(long long value) { return std::to_string(value); }

std::string MakeCodeList(const TStringList& codes) {
  std::string out;
  for (const auto& code : codes) {
    if (code.empty()) continue;
    if (out.empty()) out = ";";
    out += code;
    out += ';';
  }
  return out;
}

std::string MakePairedCodeList(const TStringList& codes) {
  std::string out;
  for (const auto& code : codes) {
    if (code.empty()) continue;
    out += ';';
    out += code;
    out += ';';
  }
  return out;
}

TStringList SplitCodeList(std::string_view list) {
  TStringList codes;
  SplitToList(list, ";", false, codes);
  return codes;
}

// The frame keeps the code 1 from being found in ';12;', where a bare search would hit it.
bool CodeListHolds(std::string_view list, std::string_view code) {
  if (code.empty()) return false;
  std::string framed = ";";
  framed.append(code);
  framed += ';';
  return list.find(framed) != std::string_view::npos;
}

// Only a list that is exactly ';' means all; ';;' does not.
bool CodeListCovers(std::string_view list, std::string_view code) {
  if (code.empty()) return false;
  return list == AllCodesList || CodeListHolds(list, code);
}

}  // namespace arv
