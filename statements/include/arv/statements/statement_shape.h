// A statement shape: the text of one statement the client programs send, with typed holes where
// the values go. The builder renders its shape with values; the server's catalogue matches a
// request against the same shape, the literal parts byte for byte and the holes by their type.
//
// A shape is written as its statement text with the holes in braces:
//   {text}    a quoted text: "'" + QuoteSqlText(value) + "'"
//   {like}    the code of a membership test: "'%;" + QuoteSqlText(the code, "%", "_", "\" escaped
//             for LIKE) + ";%'"
//   {append}  a code appended to a paired code list: "';" + QuoteSqlText(code) + ";'"
//   {int}     a whole number in its decimal text
//   {date} {time} {now}  the database clock: LEFT(NOW(),10), RIGHT(NOW(),8), NOW()
//   {each} ... {end}     the part between, once or more, the repeats separated by ", "
// "{text:sender}", "{like:sender}", "{append:sender}" mark the holes that name the sending user:
// the server accepts them only when they hold the logged-in user's code.
//
// The quoting read back is the one the builders write and the server reads on its latin1
// connection with backslash escapes on: inside a text "''" is a quote and "\\" a backslash; a
// lone backslash is never written, so a text holding one does not match. Bytes are taken one by
// one as the server takes them, so a GBK character whose second byte is 0x5C has that byte
// doubled like any other backslash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// The request a statement travels in: "*OpenSQL*" (rows) or "*ExecSQL*" (a count).
enum class TStatementKind { query, exec };

enum class THoleKind { text, likeCode, appendCode, integer, dateNow, timeNow, now };

// One value for a hole, or the groups of an {each} part.
struct TShapeValue {
  enum class TForm { text, integer, groups };
  TForm form = TForm::text;
  std::string text;
  long long integer = 0;
  std::vector<std::vector<TShapeValue>> groups;
};

TShapeValue ShapeText(std::string_view text);
TShapeValue ShapeInteger(long long value);
TShapeValue ShapeGroups(std::vector<std::vector<TShapeValue>> groups);

// A value a match found in a hole: texts and codes as the statement means them (quoting undone),
// integers in their decimal text. Holes of the database clock give nothing.
struct THoleValue {
  THoleKind kind = THoleKind::text;
  bool sender = false;
  std::string value;
};

class TStatementShape {
 public:
  // Throws std::logic_error for a pattern that is not well formed: an unknown or unclosed hole,
  // two holes without literal text between them, a number hole followed by a digit, an {each}
  // without {end} or followed by its own separator.
  TStatementShape(std::string name, TStatementKind kind, std::string_view pattern);

  const std::string& Name() const { return name_; }
  TStatementKind Kind() const { return kind_; }
  // The literal text of the shape, holes left out; what a reader of the catalogue checks for
  // table and column names.
  std::string LiteralText() const;

  // The statement with the values in the holes, in order; the clock holes take none. Throws
  // std::logic_error when the values do not fit the holes (a builder's fault).
  std::string Render(const std::vector<TShapeValue>& values) const;

  // True when sql is exactly this shape with well-formed values in its holes; values then gets
  // what the holes held, in order (the groups' holes in turn).
  bool Match(std::string_view sql, std::vector<THoleValue>* values = nullptr) const;

  struct TPart {
    enum class TForm { literal, hole, group };
    TForm form = TForm::literal;
    std::string literal;
    THoleKind hole = THoleKind::text;
    bool sender = false;
    std::vector<TPart> group;
  };

 private:
  std::string name_;
  TStatementKind kind_;
  std::vector<TPart> parts_;
};

// The separator between the repeats of an {each} part.
inline constexpr std::string_view ShapeGroupSeparator = ", ";

}  // namespace arv
