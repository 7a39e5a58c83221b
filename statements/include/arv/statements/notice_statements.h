// The statements of the notice poll, the presence row, marking read and the read receipts. Codes
// are raw staff codes; every text value is quoted here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/statements/statement_shape.h"

namespace arv {

// Columns by position: SENDDATE, SENDTIME, KNOWNTEXT, NAME, KNOWNID, STUFFID, KNOWNTYPE, KNOWNLINK,
// STATE; the unread rows addressed to the user whose sender has a staff row, oldest first.
std::string PollStatement(std::string_view userCode);
inline constexpr int PollColumnCount = 9;

// True for the name of the poll's shape in the catalogue.
bool IsPollShape(std::string_view shapeName);

// The database's index of unread rows (MKNOWNUNREAD, kept by triggers) holds the codes of 1 to
// UnreadIndexCodeBytes bytes without a ";".
inline constexpr std::size_t UnreadIndexCodeBytes = 32;
bool UnreadIndexHolds(std::string_view userCode);

// What the server runs for the user's poll: the poll's rows and columns, rows of equal SENDDATE in
// the order of their KNOWNID; found through the unread index when the database keeps it and it
// holds the code, otherwise by the poll's own tests over the whole table.
std::string ServerPollStatement(std::string_view userCode, bool unreadIndexKept);

std::string PresenceSelectStatement(std::string_view userCode);
std::string PresenceInsertStatement(std::string_view userCode, std::string_view departCode);
std::string PresenceUpdateStatement(std::string_view userCode, std::string_view departCode);

// Appends the user to TAKERS of the row, unless it is there already; nullopt for an id that is no
// integer. Opening a notice and opening a file bundle both send it.
std::optional<std::string> MarkReadStatement(std::string_view knownId, std::string_view userCode);

// A read receipt from the user to the sender.
std::string ReceiptStatement(std::string_view userCode, std::string_view senderCode, std::string_view text);
// "[系统]<name>已收到您发的标题为“<title>”的通知。"
std::string NoticeReceiptText(std::string_view userName, std::string_view title);
// "[系统]<name>已收到您传送的标题为“<title>”的文件。"
std::string FileReceiptText(std::string_view userName, std::string_view title);

// The shapes of the statements above, for the server's catalogue.
std::vector<const TStatementShape*> NoticeShapes();

}  // namespace arv
