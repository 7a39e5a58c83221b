#include "arv/server/db/sql_guard.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace arv {
namespace {

enum class TTokenKind { Word, QuotedName, Text, Symbol };

struct TToken {
  TTokenKind kind;
  std::string text;  // words upper-cased; quoted names as written inside the backticks
};

struct TLexed {
  std::vector<TToken> tokens;  // up to the first top-level ";"
  std::string error;          // non-empty: refuse
};

bool IsWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperText(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

bool IsDigitByte(unsigned char c) { return c >= '0' && c <= '9'; }

// Where an exponent ("e5", "E+5") starting at i ends; i itself when there is none, npos when
// an "e" stands there without digits.
std::size_t ExponentEnd(std::string_view s, std::size_t i) {
  if (i >= s.size() || (s[i] != 'e' && s[i] != 'E')) return i;
  std::size_t k = i + 1;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
  if (k >= s.size() || !IsDigitByte(static_cast<unsigned char>(s[k]))) return std::string_view::npos;
  while (k < s.size() && IsDigitByte(static_cast<unsigned char>(s[k]))) ++k;
  return k;
}

// The end of a number at i as the server cuts it ("1.5INTO" is "1.5" and "INTO"); npos when the
// bytes form a name instead (or, after a ".", a number the guard does not read).
std::size_t NumberEnd(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j < s.size() && IsDigitByte(static_cast<unsigned char>(s[j]))) ++j;
  if (j < s.size() && s[j] == '.') {
    ++j;
    while (j < s.size() && IsDigitByte(static_cast<unsigned char>(s[j]))) ++j;
    return ExponentEnd(s, j);
  }
  if (j > i && j < s.size() && IsWordByte(static_cast<unsigned char>(s[j]))) {
    const std::size_t e = ExponentEnd(s, j);
    return e == j ? std::string_view::npos : e;
  }
  return j;
}

// "0x41" and "0b01" are numbers; "0x4g" is a name.
bool IsHexOrBitNumber(std::string_view word) {
  if (word.size() < 3 || word[0] != '0') return false;
  const char kind = Upper(word[1]);
  if (kind != 'X' && kind != 'B') return false;
  for (char c : word.substr(2)) {
    const char u = Upper(c);
    const bool ok = kind == 'X' ? (IsDigitByte(static_cast<unsigned char>(u)) || (u >= 'A' && u <= 'F'))
                                : (u == '0' || u == '1');
    if (!ok) return false;
  }
  return true;
}

// Skips a blank or a comment at i; returns false when nothing was skipped. Sets error for
// comments that must be refused.
bool SkipBlankOrComment(std::string_view s, std::size_t& i, std::string& error) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (IsBlank(c)) {
    ++i;
    return true;
  }
  if (c == '#') {
    std::size_t end = s.find('\n', i);
    i = end == std::string_view::npos ? s.size() : end + 1;
    return true;
  }
  if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
    // The server takes "--" as a comment only before a blank or a control byte (or at the end).
    if (i + 2 >= s.size() || static_cast<unsigned char>(s[i + 2]) <= ' ') {
      std::size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end + 1;
      return true;
    }
    return false;
  }
  if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
    if (s.compare(i, 3, "/*!") == 0 || s.compare(i, 4, "/*M!") == 0) {
      error = "executable comment";
      return true;
    }
    std::size_t end = s.find("*/", i + 2);
    if (end == std::string_view::npos) {
      error = "unterminated comment";
      return true;
    }
    // Nested comment openers are read differently by server versions; refuse them.
    if (s.substr(i + 2, end - (i + 2)).find("/*") != std::string_view::npos) {
      error = "nested comment";
      return true;
    }
    i = end + 2;
    return true;
  }
  return false;
}

// Quoted text or name starting at i (the opening quote); backslash escapes only in texts.
bool ScanQuoted(std::string_view s, std::size_t& i, char quote, bool backslash, std::string& body) {
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (backslash && c == '\\') {
      if (i + 1 >= s.size()) return false;
      body += s.substr(i, 2);
      i += 2;
      continue;
    }
    if (c == quote) {
      if (i + 1 < s.size() && s[i + 1] == quote) {
        body += quote;
        i += 2;
        continue;
      }
      ++i;
      return true;
    }
    body += c;
    ++i;
  }
  return false;
}

TLexed Lex(std::string_view s) {
  TLexed out;
  std::size_t i = 0;
  bool ended = false;  // a top-level ";" was seen
  // A name ending here makes a following "." a separator and the next word a name ("t.5x").
  std::size_t nameEnd = std::string_view::npos;
  bool nameNext = false;
  while (i < s.size()) {
    if (SkipBlankOrComment(s, i, out.error)) {
      if (!out.error.empty()) return out;
      continue;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    if (ended) {
      out.error = c == ';' ? "more than one ';'" : "a second statement after ';'";
      return out;
    }
    if (c == ';') {
      ended = true;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      std::string body;
      if (!ScanQuoted(s, i, static_cast<char>(c), true, body)) {
        out.error = "unterminated text";
        return out;
      }
      out.tokens.push_back({TTokenKind::Text, std::move(body)});
      continue;
    }
    if (c == '`') {
      std::string body;
      if (!ScanQuoted(s, i, '`', false, body)) {
        out.error = "unterminated quoted name";
        return out;
      }
      // The server reads "`a`.5" as a name and a number, so no separator here.
      out.tokens.push_back({TTokenKind::QuotedName, std::move(body)});
      nameEnd = std::string_view::npos;
      nameNext = false;
      continue;
    }
    const bool separator = c == '.' && nameEnd == i && i + 1 < s.size() &&
                           IsWordByte(static_cast<unsigned char>(s[i + 1]));
    const bool startsNumber =
        !nameNext && !separator &&
        (IsDigitByte(c) || (c == '.' && i + 1 < s.size() && IsDigitByte(static_cast<unsigned char>(s[i + 1]))));
    if (startsNumber && !(c == '0' && i + 1 < s.size() && (Upper(s[i + 1]) == 'X' || Upper(s[i + 1]) == 'B'))) {
      const std::size_t end = NumberEnd(s, i);
      std::size_t digits = i;
      while (digits < s.size() && IsDigitByte(static_cast<unsigned char>(s[digits]))) ++digits;
      if (end == std::string_view::npos && digits < s.size() && s[digits] == '.') {
        out.error = "unexpected number form";
        return out;
      }
      if (end != std::string_view::npos) {
        out.tokens.push_back({TTokenKind::Word, UpperText(s.substr(i, end - i))});
        i = end;
        nameEnd = std::string_view::npos;
        continue;
      }
    }
    if (IsWordByte(c)) {
      std::string word;
      while (i < s.size() && IsWordByte(static_cast<unsigned char>(s[i]))) word += Upper(s[i++]);
      nameEnd = nameNext || !IsHexOrBitNumber(word) ? i : std::string_view::npos;
      nameNext = false;
      out.tokens.push_back({TTokenKind::Word, std::move(word)});
      continue;
    }
    // Outside texts only printable ASCII is expected; other bytes could be read as blanks or
    // name bytes by the server, so nothing is guessed.
    if (c < 0x21 || c > 0x7e) {
      out.error = "unexpected byte outside a text";
      return out;
    }
    out.tokens.push_back({TTokenKind::Symbol, std::string(1, static_cast<char>(c))});
    ++i;
    nameNext = separator;
    nameEnd = std::string_view::npos;
  }
  return out;
}

bool IsWord(const TToken& t, std::string_view word) { return t.kind == TTokenKind::Word && t.text == word; }

bool IsName(const TToken& t) { return t.kind == TTokenKind::Word || t.kind == TTokenKind::QuotedName; }

constexpr std::array<std::string_view, 5> kWritableTables = {"AONLINE", "MINFO", "MKNOWN", "TEMPFILE",
                                                             "FILEFILE"};
constexpr std::array<std::string_view, 4> kForbiddenWords = {"INTO", "OUTFILE", "DUMPFILE", "LOAD_FILE"};

// Any forbidden word from index from on; quoted names count too (a quoted LOAD_FILE can still
// name the function).
std::optional<std::string> FindForbidden(const std::vector<TToken>& tokens, std::size_t from) {
  for (std::size_t k = from; k < tokens.size(); ++k) {
    const TToken& t = tokens[k];
    if (!IsName(t)) continue;
    std::string name = t.kind == TTokenKind::Word ? t.text : UpperText(t.text);
    for (std::string_view bad : kForbiddenWords) {
      if (name == bad) return "uses " + std::string(bad);
    }
  }
  return std::nullopt;
}

// The table named at tokens[k]; refuses qualified names and tables outside the list.
std::optional<std::string> CheckWritableTable(const std::vector<TToken>& tokens, std::size_t k) {
  if (k >= tokens.size() || !IsName(tokens[k])) return "no table name";
  if (k + 1 < tokens.size() && tokens[k + 1].kind == TTokenKind::Symbol && tokens[k + 1].text == ".")
    return "qualified table name";
  std::string table = UpperText(tokens[k].text);
  for (std::string_view allowed : kWritableTables) {
    if (table == allowed) return std::nullopt;
  }
  return "writes table " + tokens[k].text;
}

TSqlGuardVerdict Refuse(std::string reason) { return {false, std::move(reason)}; }

TSqlGuardVerdict CheckInsert(const std::vector<TToken>& t) {
  std::size_t k = 1;
  while (k < t.size() && (IsWord(t[k], "LOW_PRIORITY") || IsWord(t[k], "DELAYED") ||
                          IsWord(t[k], "HIGH_PRIORITY") || IsWord(t[k], "IGNORE")))
    ++k;
  if (k < t.size() && IsWord(t[k], "INTO")) ++k;
  if (auto bad = CheckWritableTable(t, k)) return Refuse("INSERT " + *bad);
  ++k;
  if (k >= t.size()) return Refuse("INSERT without values");
  const TToken& next = t[k];
  bool shapeOk = (next.kind == TTokenKind::Symbol && next.text == "(") || IsWord(next, "VALUES") ||
                 IsWord(next, "VALUE") || IsWord(next, "SELECT") || IsWord(next, "SET");
  if (!shapeOk) return Refuse("INSERT of an unexpected form");
  if (auto bad = FindForbidden(t, k)) return Refuse("INSERT " + *bad);
  return {true, {}};
}

TSqlGuardVerdict CheckUpdate(const std::vector<TToken>& t) {
  std::size_t k = 1;
  while (k < t.size() && (IsWord(t[k], "LOW_PRIORITY") || IsWord(t[k], "IGNORE"))) ++k;
  if (auto bad = CheckWritableTable(t, k)) return Refuse("UPDATE " + *bad);
  ++k;
  // One table with an optional alias, then SET: joins and table lists never get there.
  if (k < t.size() && IsWord(t[k], "AS")) ++k;
  if (k < t.size() && IsName(t[k]) && !IsWord(t[k], "SET")) ++k;
  if (k >= t.size() || !IsWord(t[k], "SET")) return Refuse("UPDATE of more than one table or without SET");
  if (auto bad = FindForbidden(t, k)) return Refuse("UPDATE " + *bad);
  return {true, {}};
}

}  // namespace

TSqlGuardVerdict CheckClientSql(std::string_view sql) {
  TLexed lexed = Lex(sql);
  if (!lexed.error.empty()) return Refuse(lexed.error);
  const std::vector<TToken>& t = lexed.tokens;
  if (t.empty()) return Refuse("empty statement");
  if (IsWord(t[0], "SELECT")) {
    if (auto bad = FindForbidden(t, 1)) return Refuse("SELECT " + *bad);
    return {true, {}};
  }
  if (IsWord(t[0], "INSERT")) return CheckInsert(t);
  if (IsWord(t[0], "UPDATE")) return CheckUpdate(t);
  if (t[0].kind == TTokenKind::Word) return Refuse("statement kind not allowed: " + t[0].text);
  return Refuse("statement does not begin with a keyword");
}

bool IsSelectStatement(std::string_view sql) {
  TLexed lexed = Lex(sql);
  return !lexed.tokens.empty() && IsWord(lexed.tokens[0], "SELECT");
}

}  // namespace arv
