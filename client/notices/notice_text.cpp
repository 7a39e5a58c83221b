#include "arv/client/notices/notice_text.h"

#include "arv/platform/core/gbk.h"

namespace arv {
namespace {

bool IsBreak(char c) { return static_cast<unsigned char>(c) <= 32; }

bool NeedsQuotes(std::string_view word) {
  for (char c : word)
    if (IsBreak(c) || c == '"') return true;
  return false;
}

}  // namespace

std::string NoticeFullText(std::string_view knownText) {
  std::string out;
  out.reserve(knownText.size() + knownText.size() / 16);
  for (char c : knownText) {
    if (c == '\r') continue;
    if (c == '\n') out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

TStringList NoticeWords(std::string_view text) {
  TStringList words;
  std::size_t i = 0;
  const auto skipBreaks = [&] {
    while (i < text.size() && IsBreak(text[i])) ++i;
  };
  skipBreaks();
  while (i < text.size()) {
    std::string word;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        const std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) {  // unclosed: the rest of the text
          word.append(text.substr(i));
          i = text.size();
          break;
        }
        word.append(text.substr(i, quote - i));
        if (quote + 1 < text.size() && text[quote + 1] == '"') {
          word.push_back('"');
          i = quote + 2;
          continue;
        }
        i = quote + 1;
        break;
      }
    } else {
      const std::size_t start = i;
      while (i < text.size() && !IsBreak(text[i])) ++i;
      word.assign(text.substr(start, i - start));
    }
    words.push_back(std::move(word));
    skipBreaks();
  }
  return words;
}

std::string NoticeSummary(std::string_view fullText) {
  const TStringList words = NoticeWords(fullText);
  if (words.size() == 1 && words.front().empty()) return "\"\"";
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i > 0) out.push_back(' ');
    if (NeedsQuotes(word)) out += "\"" + ReplaceText(word, "\"", "\"\"") + "\"";
    else out += word;
  }
  return out;
}

std::string NoticeFirstLine(std::string_view fullText) {
  const std::size_t end = fullText.find("\r\n");
  if (end == std::string_view::npos || NoticeWords(fullText).empty()) return {};
  return std::string(fullText.substr(0, end));
}

std::string NoticeTitle(std::string_view kind, std::string_view summary, std::string_view firstLine) {
  if (kind != noticetext::KindInfo || !summary.starts_with(noticetext::NoticePrefix)) return {};
  return GbkTailFrom(firstLine, noticetext::NoticePrefix.size() + 1);
}

std::string FileNoticeTitle(std::string_view summary) {
  if (!summary.starts_with(noticetext::FilePrefix)) return {};
  return GbkTailFrom(summary, noticetext::FilePrefix.size() + 1);
}

}  // namespace arv
