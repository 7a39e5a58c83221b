/*
 * Parses statement patterns into parts and runs those parts in two directions: Render writes
 * values into the holes, Match reads them back from a text. ParseParts splits the pattern into
 * literals, holes and groups, and CheckBoundaries then refuses patterns where the end of a part
 * would be unclear. Because of that, matching goes through the text from left to right with a
 * single position and never goes back. The readers accept the spelling their writers produce, so a
 * change to the quoting or the number format on one side must be made on the other too.
 */
#include "arv/statements/statement_shape.h"

#include <charconv>
#include <stdexcept>

#include "arv/common/text_helpers.h"
#include "arv/statements/sql_values.h"

namespace arv {
namespace {

using TPart = TStatementShape::TPart;

struct THoleName {
  std::string_view name;
  THoleKind kind;
};

constexpr THoleName HoleNames[] = {
    {"text", THoleKind::text},   {"like", THoleKind::likeCode}, {"append", THoleKind::appendCode},
    {"int", THoleKind::integer}, {"date", THoleKind::dateNow},  {"time", THoleKind::timeNow},
    {"now", THoleKind::now},
};

// The clock's holes are fixed expressions: they take no value and give none back.
bool TakesValue(THoleKind kind) {
  return kind != THoleKind::dateNow && kind != THoleKind::timeNow && kind != THoleKind::now;
}

// Callers pass clock kinds only, so the default stands for {now}.
std::string_view ClockText(THoleKind kind) {
  switch (kind) {
    case THoleKind::dateNow: return SqlDateNow;
    case THoleKind::timeNow: return SqlTimeNow;
    default: return SqlNow;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void BadPattern(std::string_view pattern, const std::string& why) {
  throw std::logic_error("statement shape: " + why + " in: " + std::string(pattern.substr(0, 120)));
}

// The parts of pattern from at up to its end or an "{end}" (which ends a group).
std::vector<TPart> ParseParts(std::string_view pattern, std::size_t& at, bool inGroup) {
  std::vector<TPart> parts;
  const auto addLiteral = [&](std::string_view text) {
    if (text.empty()) return;
    if (!parts.empty() && parts.back().form == TPart::TForm::literal) {
      parts.back().literal += text;
      return;
    }
    TPart part;
    part.literal = std::string(text);
    parts.push_back(std::move(part));
  };
  // Two holes without text between them are refused, since no literal would mark where the first
  // ends. A group counts as a hole here.
  const auto addNonLiteral = [&](TPart part) {
    if (!parts.empty() && parts.back().form != TPart::TForm::literal) BadPattern(pattern, "two holes side by side");
    parts.push_back(std::move(part));
  };
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    // find gives npos, the largest value, when nothing is found, so this also catches a '}' with
    // no '{' behind it; with neither brace the two are equal and the test passes.
    if (pattern.find('}', at) < open) BadPattern(pattern, "a '}' outside a hole");
    addLiteral(pattern.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) {
      at = pattern.size();
      break;
    }
    const std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) BadPattern(pattern, "an unclosed hole");
    std::string_view name = pattern.substr(open + 1, close - open - 1);
    at = close + 1;
    if (name == "end") {
      if (!inGroup) BadPattern(pattern, "{end} without {each}");
      return parts;
    }
    if (name == "each") {
      TPart group;
      group.form = TPart::TForm::group;
      // The nested call moves the shared at past the group's {end}, so the loop goes on with the
      // text behind it.
      group.group = ParseParts(pattern, at, true);
      if (group.group.empty()) BadPattern(pattern, "an empty {each}");
      addNonLiteral(std::move(group));
      continue;
    }
    TPart hole;
    hole.form = TPart::TForm::hole;
    constexpr std::string_view SenderMark = ":sender";
    if (name.ends_with(SenderMark)) {
      hole.sender = true;
      name.remove_suffix(SenderMark.size());
    }
    bool known = false;
    for (const THoleName& h : HoleNames) {
      if (h.name != name) continue;
      hole.hole = h.kind;
      known = true;
      if (hole.sender && (h.kind == THoleKind::integer || !TakesValue(h.kind)))
        BadPattern(pattern, "a sender mark on a hole that holds no code");
    }
    if (!known) BadPattern(pattern, "an unknown hole {" + std::string(name) + "}");
    addNonLiteral(std::move(hole));
  }
  if (inGroup) BadPattern(pattern, "{each} without {end}");
  return parts;
}

// ReadInteger takes as many digits as it finds, so in '{int}5' it would swallow the literal 5 and
// the match would fail.
bool NumberBeforeDigit(const TPart& part, std::string_view next) {
  return part.form == TPart::TForm::hole && part.hole == THoleKind::integer && !next.empty() && IsDigit(next.front());
}

// What must not stand right behind a part so that a match never has to guess where it ends.
void CheckBoundaries(const std::vector<TPart>& parts, std::string_view pattern) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const TPart& part = parts[i];
    const std::string_view next = i + 1 < parts.size() && parts[i + 1].form == TPart::TForm::literal
                                      ? std::string_view(parts[i + 1].literal)
                                      : std::string_view();
    if (NumberBeforeDigit(part, next)) BadPattern(pattern, "a digit right behind a number hole");
    if (part.form == TPart::TForm::group) {
      // MatchParts takes ', ' behind a group as the start of another repeat, so a literal
      // beginning with it would never be reached.
      if (next.starts_with(ShapeGroupSeparator)) BadPattern(pattern, "{each} followed by its separator");
      // The last hole of the group stands right before the literal behind {end}, so the number
      // rule reaches across that border.
      if (NumberBeforeDigit(part.group.back(), next)) BadPattern(pattern, "a digit right behind a number hole");
      CheckBoundaries(part.group, pattern);
    }
  }
}

// LIKE's own escape character is "\", so the wildcards are escaped with it before the text is
// quoted (QuoteSqlText doubles the "\" again for the string literal).
std::string EscapeLike(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The code a_b becomes a\_b here and a\\_b once quoted; a single backslash in a code ends up
    // as four.
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

[[noreturn]] void BadValues(const std::string& name, const std::string& why) {
  throw std::logic_error("statement " + name + ": " + why);
}

// Takes values in order through next, which the caller compares with the number of values to catch
// extra ones. Literals and clock holes use none; a whole group uses one, which holds the values of
// its repeats.
void RenderParts(const std::vector<TPart>& parts, const std::vector<TShapeValue>& values, std::size_t& next,
                 const std::string& name, std::string& out) {
  for (const TPart& part : parts) {
    if (part.form == TPart::TForm::literal) {
      out += part.literal;
      continue;
    }
    if (part.form == TPart::TForm::hole && !TakesValue(part.hole)) {
      out += ClockText(part.hole);
      continue;
    }
    if (next >= values.size()) BadValues(name, "fewer values than holes");
    const TShapeValue& value = values[next++];
    if (part.form == TPart::TForm::group) {
      if (value.form != TShapeValue::TForm::groups || value.groups.empty()) BadValues(name, "no groups for {each}");
      for (std::size_t g = 0; g < value.groups.size(); ++g) {
        if (g) out += ShapeGroupSeparator;
        // Each repeat counts its own values from zero, so a repeat with too few or too many
        // throws.
        std::size_t inner = 0;
        RenderParts(part.group, value.groups[g], inner, name, out);
        if (inner != value.groups[g].size()) BadValues(name, "more values than holes in a group");
      }
      continue;
    }
    const bool wantsInteger = part.hole == THoleKind::integer;
    if (wantsInteger != (value.form == TShapeValue::TForm::integer) || value.form == TShapeValue::TForm::groups)
      BadValues(name, "a value of the wrong type");
    switch (part.hole) {
      case THoleKind::text: out += SqlText(value.text); break;
      case THoleKind::likeCode: out += "'%;" + QuoteSqlText(EscapeLike(value.text)) + ";%'"; break;
      case THoleKind::appendCode: out += "';" + QuoteSqlText(value.text) + ";'"; break;
      case THoleKind::integer: out += SqlInteger(value.integer); break;
      default: break;
    }
  }
}

// ---- Reading holes back ------------------------------------------------------------------------

// A quoted text at at, exactly as SqlText writes it.
bool ReadText(std::string_view sql, std::size_t& at, std::string& value) {
  // at moves only on success, so after a failure it is where it was. In 'a''b' the doubled quote
  // gives one quote of the value a'b, and the single quote at the end closes the text.
  if (at >= sql.size() || sql[at] != '\'') return false;
  std::size_t i = at + 1;
  value.clear();
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      if (i + 1 < sql.size() && sql[i + 1] == '\'') {
        value += '\'';
        i += 2;
        continue;
      }
      at = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= sql.size() || sql[i + 1] != '\\') return false;
      value += '\\';
      i += 2;
      continue;
    }
    value += c;
    ++i;
  }
  return false;
}

// The pattern '%;<code>;%' of a membership test, with the code's LIKE escapes undone.
bool ReadLikeCode(std::string_view sql, std::size_t& at, std::string& value) {
  // compare throws when at lies beyond the end of sql, which does not happen, as at moves only
  // over bytes already matched. A text that ends early simply compares unequal.
  if (sql.compare(at, 3, "'%;") != 0) return false;
  std::size_t i = at + 3;
  value.clear();
  bool lastPlainSemicolon = false;  // the byte before is a ";" of its own, not part of an escape
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '%') {
      // Only the closing ";%'" holds an unescaped "%".
      if (!lastPlainSemicolon || i + 1 >= sql.size() || sql[i + 1] != '\'') return false;
      // The ';' of the closing frame was taken as part of the code, so it comes off again:
      // '%;U1;%' has collected 'U1;' and gives 'U1'.
      value.pop_back();
      at = i + 2;
      return true;
    }
    lastPlainSemicolon = false;
    // EscapeLike never leaves '_' bare; a bare one would be a wildcard for one character.
    if (c == '_') return false;
    if (c == '\'') {
      if (i + 1 >= sql.size() || sql[i + 1] != '\'') return false;
      value += '\'';
      i += 2;
      continue;
    }
    if (c == '\\') {
      // "\\" in the statement is LIKE's escape; what follows it is the escaped character.
      if (sql.compare(i, 4, "\\\\\\\\") == 0) {
        // Four backslashes stand for one in the code: LIKE's escape doubles it and the string
        // literal doubles both again.
        value += '\\';
        i += 4;
        continue;
      }
      // Two backslashes and a wildcard character give that character itself, as a\\_b gives a_b.
      if (i + 2 < sql.size() && sql[i + 1] == '\\' && (sql[i + 2] == '%' || sql[i + 2] == '_')) {
        value += sql[i + 2];
        i += 3;
        continue;
      }
      return false;
    }
    value += c;
    // Set only here, so a '%' right after an escape or a quote does not count as the closing one.
    lastPlainSemicolon = c == ';';
    ++i;
  }
  return false;
}

// ';<code>;' as the append writes it.
bool ReadAppendCode(std::string_view sql, std::size_t& at, std::string& value) {
  std::size_t i = at;
  std::string framed;
  // The length test keeps a lone ';' from serving as both ends of the frame; ';;' is accepted and
  // gives the empty code.
  if (!ReadText(sql, i, framed) || framed.size() < 2 || framed.front() != ';' || framed.back() != ';') return false;
  value = framed.substr(1, framed.size() - 2);
  at = i;
  return true;
}

// A whole number as SqlInteger writes it: no sign but "-", no leading zeros, no "-0".
bool ReadInteger(std::string_view sql, std::size_t& at, std::string& value) {
  std::size_t i = at;
  if (i < sql.size() && sql[i] == '-') ++i;
  const std::size_t digits = i;
  while (i < sql.size() && IsDigit(sql[i])) ++i;
  if (i == digits) return false;
  // '0' passes; '05', '-0' and '-05' are refused. digits differs from at exactly when a '-' was
  // read.
  if (sql[digits] == '0' && (i - digits > 1 || digits != at)) return false;
  long long number = 0;
  const auto [end, ec] = std::from_chars(sql.data() + at, sql.data() + i, number);
  // A number beyond 64 bits passes the digit loop and is refused here.
  if (ec != std::errc() || end != sql.data() + i) return false;
  value = std::string(sql.substr(at, i - at));
  at = i;
  return true;
}

bool ReadHole(THoleKind kind, std::string_view sql, std::size_t& at, std::string& value) {
  switch (kind) {
    case THoleKind::text: return ReadText(sql, at, value);
    case THoleKind::likeCode: return ReadLikeCode(sql, at, value);
    case THoleKind::appendCode: return ReadAppendCode(sql, at, value);
    case THoleKind::integer: return ReadInteger(sql, at, value);
    default: {
      const std::string_view clock = ClockText(kind);
      if (sql.compare(at, clock.size(), clock) != 0) return false;
      at += clock.size();
      return true;
    }
  }
}

// Goes through the parts in step with the text. On failure at and values keep what was read so
// far, so their contents count only when the result is true.
bool MatchParts(const std::vector<TPart>& parts, std::string_view sql, std::size_t& at, std::vector<THoleValue>* values) {
  for (const TPart& part : parts) {
    switch (part.form) {
      case TPart::TForm::literal:
        if (sql.compare(at, part.literal.size(), part.literal) != 0) return false;
        at += part.literal.size();
        break;
      case TPart::TForm::hole: {
        std::string value;
        if (!ReadHole(part.hole, sql, at, value)) return false;
        if (values && TakesValue(part.hole)) values->push_back({part.hole, part.sender, std::move(value)});
        break;
      }
      case TPart::TForm::group:
        if (!MatchParts(part.group, sql, at, values)) return false;
        // Once a separator is taken another repeat must follow; a ', ' without one fails the match
        // instead of being given back.
        while (sql.substr(at).starts_with(ShapeGroupSeparator)) {
          at += ShapeGroupSeparator.size();
          if (!MatchParts(part.group, sql, at, values)) return false;
        }
        break;
    }
  }
  return true;
}

// A group's literals are added once, without the separators between repeats.
void AppendLiterals(const std::vector<TPart>& parts, std::string& out) {
  for (const TPart& part : parts) {
    if (part.form == TPart::TForm::literal) out += part.literal;
    if (part.form == TPart::TForm::group) AppendLiterals(part.group, out);
  }
}

}  // namespace

TShapeValue ShapeText(std::string_view text) {
  TShapeValue v;
  v.text = std::string(text);
  return v;
}

TShapeValue ShapeInteger(long long value) {
  TShapeValue v;
  v.form = TShapeValue::TForm::integer;
  v.integer = value;
  return v;
}

TShapeValue ShapeGroups(std::vector<std::vector<TShapeValue>> groups) {
  TShapeValue v;
  v.form = TShapeValue::TForm::groups;
  v.groups = std::move(groups);
  return v;
}

TStatementShape::TStatementShape(std::string name, TStatementKind kind, std::string_view pattern)
    : name_(std::move(name)), kind_(kind) {
  std::size_t at = 0;
  parts_ = ParseParts(pattern, at, false);
  if (parts_.empty()) BadPattern(pattern, "an empty shape");
  // Runs after parsing because it looks at what stands behind each part.
  CheckBoundaries(parts_, pattern);
}

std::string TStatementShape::LiteralText() const {
  std::string out;
  AppendLiterals(parts_, out);
  return out;
}

std::string TStatementShape::Render(const std::vector<TShapeValue>& values) const {
  std::string out;
  std::size_t next = 0;
  RenderParts(parts_, values, next, name_, out);
  // RenderParts catches too few values itself; too many show only here.
  if (next != values.size()) BadValues(name_, "more values than holes");
  return out;
}

bool TStatementShape::Match(std::string_view sql, std::vector<THoleValue>* values) const {
  if (values) values->clear();
  std::size_t at = 0;
  // Text left over behind the last part makes the match fail.
  return MatchParts(parts_, sql, at, values) && at == sql.size();
}

}  // namespace arv
