// What the editor's fields hold: byte limits counted in GBK, staff codes of digits and ASCII letters
// only. The same filter serves typing and pasting, and the operations check again before a
// statement is sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace arv {

struct TFieldRule {
  std::size_t maxBytes;
  bool codeCharsOnly;  // 0-9, A-Z, a-z
};

inline constexpr TFieldRule StaffCodeField{12, true};
inline constexpr TFieldRule StaffNameField{16, false};
inline constexpr TFieldRule DeptCodeField{8, false};
inline constexpr TFieldRule DeptNameField{16, false};

// GBK bytes of one character; 0 for one GBK cannot hold.
std::size_t GbkSizeOf(char32_t c);

struct TFittedField {
  std::u32string text;
  std::size_t cursor = 0;
};

// An edit's text after a change, with the cursor behind what came in: characters the field cannot
// hold (control characters, what GBK cannot hold, and for codes everything but digits and ASCII
// letters) are dropped, then characters before the cursor until the text fits its bytes. Text that
// already stood in the field stays whole.
TFittedField FitField(std::u32string text, std::size_t cursor, const TFieldRule& rule);

// A GBK text that the field could hold.
bool FieldHolds(std::string_view gbk, const TFieldRule& rule);

}  // namespace arv
