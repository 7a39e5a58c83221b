/*
 * Converts between UTF-8 and GBK through iconv, and searches, cuts, splits and upper-cases GBK
 * text without mistaking half of a two-byte character for a byte of its own. The scanning
 * functions advance from a known boundary by the length of the current character, so they all
 * share one notion of where characters start. Both conversion directions, and the encoding of a
 * single code point, end in the same strict conversion loop.
 */
#include "arv/platform/core/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace arv {
namespace {

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

std::optional<std::string> Convert(const char* to, const char* from, std::string_view in,
                                   std::string* error) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (error) *error = std::string("no converter from ") + from + " to " + to;
    return std::nullopt;
  }
  std::string out;
  // Only a first guess, 14 bytes for 3 bytes of input; the E2BIG branch doubles it when it proves
  // too small.
  out.resize(in.size() * 2 + 8);
  char* inp = const_cast<char*>(in.data());
  std::size_t inleft = in.size();
  std::size_t done = 0;
  std::optional<std::string> result;
  for (;;) {
    // Recomputed each round from the offset done, because growing out may move its buffer. iconv
    // has advanced inp and inleft itself, so the next call resumes where the last one stopped.
    char* outp = out.data() + done;
    std::size_t outleft = out.size() - done;
    std::size_t rc = iconv(cd, &inp, &inleft, &outp, &outleft);
    done = out.size() - outleft;
    if (rc != static_cast<std::size_t>(-1)) {
      // glibc counts irreversible conversions in rc; strict means none are allowed.
      if (rc != 0) {
        if (error) *error = "the text holds characters that cannot be converted exactly";
        break;
      }
      out.resize(done);
      result = std::move(out);
      break;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (error) {
      // iconv leaves inp at the start of the sequence it rejected, so with 10 bytes of input and 4
      // left the message names byte 6, counted from zero.
      std::size_t at = in.size() - inleft;
      *error = (errno == EILSEQ ? "a character cannot be represented (byte " : "incomplete character (byte ") +
               std::to_string(at) + ")";
    }
    break;
  }
  iconv_close(cd);
  return result;
}

}  // namespace

std::optional<std::string> Utf8ToGbk(std::string_view utf8, std::string* error) {
  return Convert("GBK", "UTF-8", utf8, error);
}

std::optional<std::string> GbkToUtf8(std::string_view gbk, std::string* error) {
  return Convert("UTF-8", "GBK", gbk, error);
}

std::size_t GbkCharLength(std::string_view text, std::size_t pos) {
  // A lead byte at the very end has no trail byte and counts as 1, so stepping by this length
  // never runs past the text.
  if (pos + 1 < text.size() && IsLead(static_cast<unsigned char>(text[pos])) &&
      IsTrail(static_cast<unsigned char>(text[pos + 1])))
    return 2;
  return 1;
}

std::string GbkPrefix(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + GbkCharLength(text, end);
    // With two two-byte characters and limit 3, end goes from 0 to 2 and stops there, as 4 would
    // exceed the limit.
    if (next > limit) break;
    end = next;
  }
  return std::string(text.substr(0, end));
}

std::string GbkTailFrom(std::string_view text, std::size_t from) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t length = GbkCharLength(text, start);
    // Stops at the character that holds byte from: with two two-byte characters and from 3, start
    // stays at 2 because 2 + 2 > 3.
    if (start + length > from) break;
    start += length;
  }
  if (start >= text.size()) return {};
  return std::string(text.substr(start));
}

std::size_t GbkFind(std::string_view text, std::string_view needle, std::size_t from) {
  // The size check also keeps the unsigned subtraction below from wrapping around.
  if (needle.empty() || needle.size() > text.size()) return std::string_view::npos;
  const std::size_t last = text.size() - needle.size();
  for (std::size_t pos = from; pos <= last; pos += GbkCharLength(text, pos)) {
    if (std::memcmp(text.data() + pos, needle.data(), needle.size()) == 0) return pos;
  }
  return std::string_view::npos;
}

std::size_t GbkFindLast(std::string_view text, char separator) {
  std::size_t found = std::string_view::npos;
  // Runs from the front, since a byte seen from behind does not tell whether it is a trail byte;
  // the latest hit wins.
  for (std::size_t pos = 0; pos < text.size(); pos += GbkCharLength(text, pos))
    if (text[pos] == separator) found = pos;
  return found;
}

void GbkSplit(std::string_view text, std::string_view separator, bool keepEmpty,
              std::vector<std::string>& out) {
  out.clear();
  if (text.empty()) return;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = GbkFind(text, separator, start);
    if (at == std::string_view::npos) break;
    // Splitting "a,,b," at "," gives "a", "", "b" with keepEmpty and "a", "b" without. An empty
    // separator is never found, so the whole text becomes one piece.
    if (keepEmpty || at > start) out.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
}

std::optional<std::string> CodePointToGbk(char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  std::string utf8;
  if (c < 0x80) {
    utf8 += static_cast<char>(c);
  } else if (c < 0x800) {
    utf8 += static_cast<char>(0xC0 | (c >> 6));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three-byte form: U+4E2D becomes E4 B8 AD, from its top 4, middle 6 and low 6 bits.
    utf8 += static_cast<char>(0xE0 | (c >> 12));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (c >> 18));
    utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  return Utf8ToGbk(utf8);
}

std::string GbkUpperAscii(std::string_view text) {
  std::string out(text);
  for (std::size_t pos = 0; pos < out.size();) {
    std::size_t n = GbkCharLength(out, pos);
    // Trail bytes can fall in the range 'a' to 'z'; changing one would turn the character into
    // another, hence the check for n == 1.
    if (n == 1 && out[pos] >= 'a' && out[pos] <= 'z') out[pos] = static_cast<char>(out[pos] - 'a' + 'A');
    pos += n;
  }
  return out;
}

std::string GbkText(std::string_view utf8) {
  auto gbk = Utf8ToGbk(utf8);
  if (!gbk) std::abort();
  return *gbk;
}

}  // namespace arv
