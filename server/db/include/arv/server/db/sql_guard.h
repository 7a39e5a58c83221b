#pragma once

#include <string>
#include <string_view>

namespace arv {

struct TSqlGuardVerdict {
  bool allowed = false;
  std::string reason;  // why it was refused, for the log; empty when allowed
};

// Decides whether a client's statement may run. Allowed: exactly one SELECT (without INTO,
// OUTFILE, DUMPFILE or LOAD_FILE), or one INSERT or UPDATE of a single table among AONLINE,
// MINFO, MKNOWN, TEMPFILE, FILEFILE (unqualified name). The text is lexed as the server does on
// a latin1 connection with backslash escapes on: '...' and "..." strings ('' / "" and backslash
// escapes; bytes inside are opaque), `...` identifiers, comments "-- " / "#" / "/* */" skipped.
// Refused: executable comments (/*! and /*M!), any ";" followed by more than blanks and comments
// (one trailing ";" is allowed and reaches the server unchanged), NUL bytes outside strings,
// unterminated strings, identifiers or comments, and every other statement kind.
TSqlGuardVerdict CheckClientSql(std::string_view sql);

// True when the statement's first keyword is SELECT (comments and blanks skipped); used to
// decide whether a statement may be retried after the link broke during it.
bool IsSelectStatement(std::string_view sql);

}  // namespace arv
