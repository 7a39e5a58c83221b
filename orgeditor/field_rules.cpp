/*
 * Applies a field rule in two forms: FitField() trims Unicode text while it is being edited, and
 * FieldHolds() accepts or refuses finished GBK text without changing it.
 */
#include "arv/orgeditor/field_rules.h"

#include "arv/platform/core/gbk.h"

namespace arv {
namespace {

bool CodeChar(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Allowed(char32_t c, const TFieldRule& rule) {
  if (c < 0x20 || c == 0x7F) return false;
  if (rule.codeCharsOnly) return CodeChar(c);
  return GbkSizeOf(c) > 0;
}

}  // namespace

std::size_t GbkSizeOf(char32_t c) {
  if (c > 0 && c < 0x80) return 1;
  const auto gbk = CodePointToGbk(c);
  return gbk ? gbk->size() : 0;
}

TFittedField FitField(std::u32string text, std::size_t cursor, const TFieldRule& rule) {
  if (cursor > text.size()) cursor = text.size();
  TFittedField out;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!Allowed(text[i], rule)) continue;
    // Only kept characters before the old cursor count, so the cursor stays at the same place in
    // the filtered text.
    if (i < cursor) ++out.cursor;
    out.text += text[i];
    bytes += GbkSizeOf(text[i]);
  }
  // Removes backwards from the cursor: with a limit of 8, a two-byte character typed after seven
  // letters makes 9 bytes and is taken out again. At cursor 0 the loop stops, even if the text
  // behind it is still too long.
  while (bytes > rule.maxBytes && out.cursor > 0) {
    --out.cursor;
    bytes -= GbkSizeOf(out.text[out.cursor]);
    out.text.erase(out.cursor, 1);
  }
  return out;
}

bool FieldHolds(std::string_view gbk, const TFieldRule& rule) {
  if (gbk.size() > rule.maxBytes) return false;
  for (std::size_t i = 0; i < gbk.size();) {
    const std::size_t len = GbkCharLength(gbk, i);
    const auto c = static_cast<unsigned char>(gbk[i]);
    // A single byte must be printable ASCII; one from 0x80 up standing alone is not a whole GBK
    // character.
    if (len == 1 && (c < 0x20 || c == 0x7F || c >= 0x80)) return false;
    if (rule.codeCharsOnly && (len != 1 || !CodeChar(c))) return false;
    i += len;
  }
  return true;
}

}  // namespace arv
