// The local names of received files: a name from the bundle becomes a local name only as one
// file-name component, and duplicates in one run get numbered names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// The name with the number n in parentheses: "a" → "a(n)", ".profile" → "(n).profile",
// "report.doc" → "report(n).doc", "a.b.c" → "a.b(n).c". Works on GBK and UTF-8 texts alike ("." is
// never part of a two-byte character in either).
std::string MakeNumberedName(std::string_view name, int n);

// The local name (UTF-8) for a GBK name as sent: the part behind the last "/" or "\", without
// control bytes, converted strictly. nullopt when nothing usable remains ("", ".", "..") or the
// bytes are no valid GBK.
std::optional<std::string> SafeLocalName(std::string_view gbkName);

// Local names compare without regard to the case of ASCII letters.
bool SameLocalName(std::string_view a, std::string_view b);

// The first of name, MakeNumberedName(name, 1), (name, 2), ... that is not among taken.
std::string FirstFreeName(const std::string& name, const std::vector<std::string>& taken);

}  // namespace arv
