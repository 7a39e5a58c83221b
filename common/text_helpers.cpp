#include "arv/common/text_helpers.h"

#include <cstdio>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"

namespace arv {

std::string QuoteSqlText(std::string_view text) {
  return ReplaceText(ReplaceText(text, "'", "''"), "\\", "\\\\");
}

std::string QuoteSqlLiteral(std::string_view text) { return "'" + QuoteSqlText(text) + "'"; }

std::string QuoteSqlIdentifier(std::string_view name) { return "`" + ReplaceText(name, "`", "``") + "`"; }

namespace {

bool OnlyCommentsAndBlanks(std::string_view piece) {
  for (std::size_t start = 0; start < piece.size();) {
    std::size_t end = piece.find('\n', start);
    if (end == std::string_view::npos) end = piece.size();
    const std::string_view line = piece.substr(start, end - start);
    start = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string_view::npos && line.substr(first, 2) != "--") return false;
  }
  return true;
}

}  // namespace

TStringList SplitSqlStatements(std::string_view text) {
  TStringList out;
  std::string terminator = ";";
  std::string piece;
  const auto flush = [&] {
    if (!OnlyCommentsAndBlanks(piece)) out.push_back(piece);
    piece.clear();
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The mysql client's directive: the lines that follow end their statements with another text,
    // so that a trigger's body may hold ";" at its line ends.
    constexpr std::string_view Directive = "DELIMITER ";
    if (line.starts_with(Directive) && line.size() > Directive.size()) {
      flush();
      terminator = std::string(line.substr(Directive.size()));
      continue;
    }
    if (line.ends_with(terminator)) {
      piece.append(line.substr(0, line.size() - terminator.size()));
      flush();
      continue;
    }
    piece.append(line);
    if (end < text.size()) piece += '\n';
  }
  flush();
  return out;
}

std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement) {
  if (search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(search, start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    out.append(replacement);
    start = at + search.size();
  }
  out.append(text.substr(start));
  return out;
}

void SplitToList(std::string_view text, std::string_view separator, bool keepEmpty, TStringList& target) {
  target.clear();
  if (text.empty()) return;
  std::size_t start = 0;
  if (!separator.empty()) {
    for (;;) {
      std::size_t at = text.find(separator, start);
      if (at == std::string_view::npos) break;
      if (keepEmpty || at > start) target.emplace_back(text.substr(start, at - start));
      start = at + separator.size();
    }
  }
  if (start < text.size()) target.emplace_back(text.substr(start));
}

std::string JoinList(const TStringList& list, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out.append(separator);
    out.append(list[i]);
  }
  return out;
}

std::string TrimText(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string MemoLinesText(std::string_view lfText) {
  // LF (0x0A) is below every GBK trail byte, so byte scanning finds only real line ends.
  std::string out;
  std::size_t start = 0;
  while (start < lfText.size()) {
    std::size_t end = lfText.find('\n', start);
    if (end == std::string_view::npos) end = lfText.size();
    out.append(lfText.substr(start, end - start));
    out += "\r\n";
    start = end + 1;
  }
  return out;
}

std::string ScrambleText(std::string_view key, std::string_view text) {
  if (key.empty() || text.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t j = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it, ++j) {
    const unsigned b = static_cast<unsigned char>(*it);
    const unsigned k = static_cast<unsigned char>(key[j % key.size()]);
    out.push_back(static_cast<char>((b & 0x0Fu) + (k >> 4) + ScrambleAddend));
    out.push_back(static_cast<char>((b >> 4) + (k & 0x0Fu) + ScrambleAddend));
  }
  return out;
}

std::string UnscrambleText(std::string_view key, std::string_view scrambled) {
  if (key.empty() || scrambled.empty() || scrambled.size() % 2 != 0) return {};
  std::string out(scrambled.size() / 2, '\0');
  for (std::size_t j = 0; j < out.size(); ++j) {
    const unsigned k = static_cast<unsigned char>(key[j % key.size()]);
    const unsigned c1 = static_cast<unsigned char>(scrambled[2 * j]);
    const unsigned c2 = static_cast<unsigned char>(scrambled[2 * j + 1]);
    const unsigned low = c1 - (k >> 4) - ScrambleAddend;
    const unsigned high = c2 - (k & 0x0Fu) - ScrambleAddend;
    // Reversed on the way out: the j-th pair is the j-th byte from the end.
    out[out.size() - 1 - j] = static_cast<char>((low ^ (high << 4)) & 0xFFu);
  }
  return out;
}

namespace {
// The file-name part of a path: behind the last "/", "\" or ":" that starts a character.
std::string_view FileNamePart(std::string_view path) {
  std::size_t cut = 0;
  for (std::size_t pos = 0; pos < path.size(); pos += GbkCharLength(path, pos)) {
    char c = path[pos];
    if (c == '/' || c == '\\' || c == ':') cut = pos + 1;
  }
  return path.substr(cut);
}
}  // namespace

std::string FileNameWithoutExt(std::string_view path) {
  std::string_view name = FileNamePart(path);
  std::size_t dot = GbkFindLast(name, '.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string FileExtWithoutDot(std::string_view path) {
  std::string_view name = FileNamePart(path);
  std::size_t dot = GbkFindLast(name, '.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  if (TMessageBoxPresenter* presenter = CurrentMessageBoxPresenter()) return presenter->Show(text, caption, flags);
  return DefaultButtonFor(flags);
}

namespace {
std::string Format(const char* fmt, int a, int b, int c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}
}  // namespace

std::string FormatDateText(const std::tm& t) {
  return Format("%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string FormatTimeText(const std::tm& t) { return Format("%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec); }

std::string FormatDateTimeText(const std::tm& t) { return FormatDateText(t) + " " + FormatTimeText(t); }

}  // namespace arv
