// Text helpers shared by every program: SQL quoting, replace, split and join, the text scrambler,
// file-name parts, the message box and the date and time texts.
//
// Texts are GBK byte strings. The scrambler and the quoting work byte by byte; the file-name
// helpers step over two-byte characters so that a trail byte 0x5C is never taken for "\".
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

using TStringList = std::vector<std::string>;

// The scrambler's fixed addend. Every output byte is the addend plus 0..30, i.e. '0'..'N': neither
// "'" nor "\" can occur, so QuoteSqlText leaves every scrambled text unchanged.
inline constexpr unsigned char ScrambleAddend = 48;

// "'" doubled, then "\" doubled; the statement supplies the surrounding quotes.
std::string QuoteSqlText(std::string_view text);
// QuoteSqlText in its quotes: 'text'.
std::string QuoteSqlLiteral(std::string_view text);
// A database or table name in backquotes, a backquote in it doubled.
std::string QuoteSqlIdentifier(std::string_view name);
// The statements of an SQL file, split at ";" + line break; blank pieces and pieces holding only
// "--" comment lines are dropped. A line "DELIMITER <text>" makes <text> at a line's end the
// terminator from there on, as in the mysql client (for trigger bodies that hold ";").
TStringList SplitSqlStatements(std::string_view text);

// Every non-overlapping occurrence of search replaced, scanning left to right; an empty search
// text returns the text unchanged.
std::string ReplaceText(std::string_view text, std::string_view search, std::string_view replacement);

// Empties target, then fills it with the pieces of text between separators. Empty pieces are kept
// only with keepEmpty; the piece behind the last separator is added only when not empty. An empty
// separator gives the whole text as one item.
void SplitToList(std::string_view text, std::string_view separator, bool keepEmpty, TStringList& target);

std::string JoinList(const TStringList& list, std::string_view separator);

// The text without the bytes up to space (blanks and control bytes) at both ends. Such bytes are
// never part of a two-byte GBK character, so byte-wise trimming is exact.
std::string TrimText(std::string_view text);

// A memo's lines each ended by CR LF, from text whose lines end in LF (a last line without its
// LF counts as a line; a final LF opens no empty line).
std::string MemoLinesText(std::string_view lfText);

std::string ScrambleText(std::string_view key, std::string_view text);
std::string UnscrambleText(std::string_view key, std::string_view scrambled);

// File name behind the last "/", "\" or ":", without its extension (from its last "." on).
std::string FileNameWithoutExt(std::string_view path);
// The extension of the file name without its dot, or the empty text.
std::string FileExtWithoutDot(std::string_view path);

// Windows message-box style bits and button ids, kept so that callers read as they always did.
enum : unsigned {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF,
  MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
  MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00,
  MB_APPLMODAL = 0x0000, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows the application's modal message box through the installed presenter (see
// arv/platform/core/message_box.h) and returns the id of the button that closed it. Texts are GBK.
int ShowMessageBox(std::string_view text, std::string_view caption, unsigned flags);

// The client's date and time texts: 2005/03/07, 09:05:03 and "2005/03/07 09:05:03".
std::string FormatDateText(const std::tm& t);
std::string FormatTimeText(const std::tm& t);
std::string FormatDateTimeText(const std::tm& t);

}  // namespace arv
