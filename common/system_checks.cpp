/*
 * Gives a fixed system family name, tells whether a port is taken, and recognises a dotted IPv4
 * address by splitting it at the dots and converting each piece as an integer.
 */
#include "arv/common/system_checks.h"

#include <optional>

#include "arv/common/arv_sys_info.h"
#include "arv/common/file_helpers.h"

namespace arv {

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// The standard integer conversion: leading blanks, a sign, "$" for hexadecimal, then digits and
// nothing behind them; nullopt for anything else or a value beyond 32 bits.
std::optional<long long> ConvertInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], base);
    if (digit < 0) return std::nullopt;
    // The limit is checked after each digit, so value is at most 0xFFFFFFFF before this step and
    // times 16 plus 15 still fits a long long.
    value = value * base + digit;
    if (value > 0xFFFFFFFFLL) return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::string GetOSFamily() { return "WINNT"; }

// A port that may not be bound for lack of rights probes as Refused, and so counts as not in use.
bool IsPortInUse(std::uint16_t port) { return ProbePortBind(port) == TPortBind::InUse; }

// The pieces follow the rules of ConvertInteger, so "10.$0A.+1.7" passes; "1.2.3." fails because
// its fourth piece is empty.
bool IsIPv4Address(std::string_view text) {
  const std::optional<TStringList> pieces = SplitText(text, '.');
  if (!pieces || pieces->size() != 4) return false;
  for (const std::string& piece : *pieces) {
    const std::optional<long long> value = ConvertInteger(piece);
    if (!value || *value < 0 || *value > 255) return false;
  }
  return true;
}

}  // namespace arv
