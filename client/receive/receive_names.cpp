/*
 * Turns names sent in GBK into single UTF-8 file names and keeps the names of one run distinct.
 * SafeLocalName cuts out and converts the last component; FirstFreeName tries the variants of
 * MakeNumberedName until SameLocalName finds no match in the taken list.
 */
#include "arv/client/receive/receive_names.h"

#include <algorithm>

#include "arv/platform/core/gbk.h"

namespace arv {

std::string MakeNumberedName(std::string_view name, int n) {
  const std::string number = "(" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + number;
  if (dot == 0) return number + std::string(name);
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::optional<std::string> SafeLocalName(std::string_view gbkName) {
  // "\" can be the trail byte of a two-byte character, so the scan steps over characters.
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < gbkName.size();) {
    const std::size_t length = GbkCharLength(gbkName, pos);
    if (length == 1 && (gbkName[pos] == '/' || gbkName[pos] == '\\')) start = pos + 1;
    pos += length;
  }
  std::string component;
  for (std::size_t pos = start; pos < gbkName.size();) {
    const std::size_t length = GbkCharLength(gbkName, pos);
    const auto byte = static_cast<unsigned char>(gbkName[pos]);
    // Control bytes are dropped before the test for dots below, so a dot, a 0x01 and a dot become
    // ".." and are refused.
    if (length == 2 || (byte >= 0x20 && byte != 0x7F)) component.append(gbkName.substr(pos, length));
    pos += length;
  }
  if (component.empty() || component == "." || component == "..") return std::nullopt;
  std::optional<std::string> utf8 = GbkToUtf8(component);
  if (!utf8 || utf8->empty()) return std::nullopt;
  return utf8;
}

bool SameLocalName(std::string_view a, std::string_view b) {
  // Texts of different length are unequal; only A to Z are folded, so other bytes must match
  // exactly.
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string FirstFreeName(const std::string& name, const std::vector<std::string>& taken) {
  auto isTaken = [&](const std::string& candidate) {
    return std::ranges::any_of(taken, [&](const std::string& t) { return SameLocalName(t, candidate); });
  };
  if (!isTaken(name)) return name;
  // Ends because the candidates all differ and taken is finite: k taken names can rule out at most
  // k of them.
  for (int n = 1;; ++n) {
    std::string candidate = MakeNumberedName(name, n);
    if (!isTaken(candidate)) return candidate;
  }
}

}  // namespace arv
