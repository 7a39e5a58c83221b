// GBK (code page 936) texts: the strict codec and character-boundary scanning.
//
// Core texts are std::string holding GBK bytes. A GBK character is one byte below 0x80, or a lead
// byte 0x81..0xFE followed by a trail byte 0x40..0xFE (not 0x7F). A separator such as "\" or "[" can
// be a trail byte, so every scan for a separator inside GBK text steps over two-byte characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// Strict conversion: a text GBK cannot hold (or bytes that are not valid in the source encoding) is
// refused, never replaced. On failure the result is empty and *error (when given) says why.
std::optional<std::string> Utf8ToGbk(std::string_view utf8, std::string* error = nullptr);
std::optional<std::string> GbkToUtf8(std::string_view gbk, std::string* error = nullptr);

// Byte length of the GBK character that starts at text[pos]: 2 for a lead byte followed by a
// valid trail byte, otherwise 1 (a stray high byte counts as a character of its own).
std::size_t GbkCharLength(std::string_view text, std::size_t pos);

// The longest start of text that is at most limit bytes and ends on a character boundary.
std::string GbkPrefix(std::string_view text, std::size_t limit);
// text from byte `from` on, moved back by one byte when `from` would fall on the trail byte of a
// two-byte character; the empty text when the text is shorter.
std::string GbkTailFrom(std::string_view text, std::size_t from);

// First occurrence of needle in text at or after from that starts on a character boundary, or npos.
// Positions are counted from the start of text; from itself must be a boundary.
std::size_t GbkFind(std::string_view text, std::string_view needle, std::size_t from = 0);

// Last character-boundary occurrence of a single-byte separator, or npos.
std::size_t GbkFindLast(std::string_view text, char separator);

// Splits at every boundary occurrence of separator. Empty pieces are kept when keepEmpty is set;
// like SplitToList, the piece behind the last separator is added only when it is not empty.
void GbkSplit(std::string_view text, std::string_view separator, bool keepEmpty,
              std::vector<std::string>& out);

// The GBK bytes of one Unicode character; nullopt for one GBK cannot hold (and for surrogates and
// values beyond Unicode).
std::optional<std::string> CodePointToGbk(char32_t c);

// Upper-cases ASCII letters only; GBK characters (including their trail bytes) are left alone.
std::string GbkUpperAscii(std::string_view text);

// The GBK bytes of one of a program's own fixed texts, written in UTF-8 in its source. They are all
// GBK-clean: one that is not is a programming error and ends the program.
std::string GbkText(std::string_view utf8);

}  // namespace arv
