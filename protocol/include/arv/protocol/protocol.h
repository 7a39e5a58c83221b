// The wire codec shared by the client and the server: connection kinds, the login message, request
// frames, every command and reply text, and the result-set text of a query.
//
// Everything here works on byte buffers only; sockets belong to the callers. Texts are GBK byte
// strings. Wherever a separator ("|", the result-set terminators) could also be the trail byte of a
// two-byte character, the scan steps over whole characters. No function throws on bad input; failures
// come back as empty optionals or status values, with a readable reason where an `error` out-parameter
// is offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// ---------------------------------------------------------------------------------------------
// Limits

// Raw file bytes: the pieces of the first clients were at most TransferBlockSize. A receiver never
// relies on where a piece ends, so both sides now read, write and send them in blocks of
// FileBlockSize, which cost one system call each.
inline constexpr std::size_t TransferBlockSize = 2000;
inline constexpr std::size_t FileBlockSize = 64 * 1024;
inline constexpr std::size_t LengthHeaderSize = 4;       // "0001".."9999"
inline constexpr std::size_t MaxFramePayload = 9999;
inline constexpr std::size_t MaxRequestMessage = 4999;   // scrambled, it doubles to at most 9998
inline constexpr std::size_t MaxLoginField = 99;
inline constexpr std::int64_t MaxTransferSize = 2147483647;  // both sides read sizes as signed 32 bit

// ---------------------------------------------------------------------------------------------
// Connection kinds

enum class TConnectionKind : int { ckNone = 0, ckSql = 1, ckUpload = 2, ckDownload = 3 };

// 'S', 'U', 'D'; ckNone has no letter and gives '\0'.
char ConnectionKindLetter(TConnectionKind kind);
// 'S' ckSql, 'U' ckUpload, 'D' ckDownload, any other byte ckNone.
TConnectionKind ConnectionKindFromLetter(char letter);

// ---------------------------------------------------------------------------------------------
// Command texts (messages before scrambling). "|" is the parameter separator.

inline constexpr std::string_view CmdLogin = "*Login*";
inline constexpr std::string_view CmdOpenSql = "*OpenSQL*";
inline constexpr std::string_view CmdExecSql = "*ExecSQL*";
inline constexpr std::string_view CmdVersionQuery = "*DownFile*UpDate|";
inline constexpr std::string_view CmdUpFileSave = "*UpFile*Save*";      // the commit of uploads
inline constexpr std::string_view CmdUpFile = "*UpFile*";                // prefix the server tests
inline constexpr std::string_view CmdUpFileRequest = "*UpFile*|";        // what the client sends
inline constexpr std::string_view CmdUpNetDisk = "*UpNetDisk*";
inline constexpr std::string_view CmdUpNetDiskRequest = "*UpNetDisk*|";
inline constexpr std::string_view CmdDownFileName = "*DownFile*FileName|";
inline constexpr std::string_view CmdDownNetDisk = "*DownNetDisk*FileName|";
inline constexpr std::string_view CmdDownUpExe = "*DownFile*UpExe|";
inline constexpr std::string_view CmdDownBegin = "*DownFile*Begin*";
inline constexpr std::string_view ParamSeparator = "|";

// Reply texts (never scrambled, sent in one piece).
inline constexpr std::string_view ReplyLoginTrue = "*Login*TRUE*";
inline constexpr std::string_view ReplyLoginFalseUser = "*Login*FALSE*User";
inline constexpr std::string_view ReplyLoginFalsePass = "*Login*FALSE*Pass";
inline constexpr std::string_view ReplyExecSqlTrue = "*ExecSQL*TRUE";
inline constexpr std::string_view ReplyExecSqlFalse = "*ExecSQL*FALSE";
inline constexpr std::string_view ReplyUpFileReady = "*UpFile*Ready";
inline constexpr std::string_view ReplyUpFileFinish = "*UpFile*Finish";
inline constexpr std::string_view ReplyUpFileError = "*UpFile*Error";
inline constexpr std::string_view ReplyUpNetDiskReady = "*UpNetDisk*Ready";
inline constexpr std::string_view ReplyUpNetDiskFinish = "*UpNetDisk*Finish";
inline constexpr std::string_view ReplyUpNetDiskError = "*UpNetDisk*Error";
inline constexpr std::string_view ReplyFileSizeTag = "*DownFile*FileSize*";     // 19 bytes the client tests
inline constexpr std::string_view ReplyFileSizePrefix = "*DownFile*FileSize*|";  // what the server writes
inline constexpr std::string_view ReplyNoFile = "*DownFile*NoFile*";

// Result set of a query.
inline constexpr std::string_view ResultHeaderPrefix = "*OpenSQL*";
inline constexpr std::size_t ResultHeaderSize = 22;  // prefix, 12 length digits, "*"
inline constexpr std::string_view FieldTerminator = "\xA9\xAA";  // "┆"
inline constexpr std::string_view RowTerminator = "\xA8\x88";    // "▓"

// ---------------------------------------------------------------------------------------------
// Login message: "*Login*" nn user nn password "|" kind-letter

struct TLoginFields {
  std::string userField;      // upper-case code, quoted; also the connection's scramble key
  std::string passwordField;  // scrambled password, quoted
};

// Client side. The code is trimmed (bytes up to space at both ends) and its ASCII letters
// upper-cased (trail bytes of two-byte characters untouched), then QuoteSqlText. The password is
// trimmed, scrambled under the trimmed upper-case code (unquoted) and then quoted too. Because the
// scrambler's output bytes are '0'..'N', the quoting never changes a scrambled text, so the quoted
// field equals the text stored for the staff member and the server compares it unchanged.
TLoginFields MakeLoginFields(std::string_view staffCode, std::string_view password);

// The login message for the two fields and the kind letter. A field over 99 bytes gives nullopt
// (nothing is to be sent) and the reason in *error.
std::optional<std::string> BuildLoginMessage(std::string_view userField, std::string_view passwordField,
                                             char kindLetter, std::string* error = nullptr);

struct TLoginMessage {
  std::string userField;
  std::string passwordField;
  char kindLetter = '\0';
  TConnectionKind kind = TConnectionKind::ckNone;
};

enum class TLoginParseStatus {
  ok,         // fields taken by position
  notLogin,   // does not begin with "*Login*": end the connection without a reply
  malformed,  // a length is not two digits, or a field, the separator or the kind byte is missing:
              // end the connection without a reply
};

struct TLoginParseResult {
  TLoginParseStatus status = TLoginParseStatus::malformed;
  TLoginMessage login;  // filled only with ok
  std::string error;   // reason, for the log, when not ok
};

// Server side: reads the login message by position, every length checked against the bytes that
// are there. The separator byte is not looked at; bytes behind the kind letter are ignored.
TLoginParseResult ParseLoginMessage(std::string_view message);

// The content of a quoted SQL text read back: "''" gives "'", "\\" gives "\" (byte-wise, exactly
// undoing QuoteSqlText). A lone quote or backslash is kept as it is. The server turns the login's
// user field into the staff code for its lookup with this.
std::string UnquoteSqlText(std::string_view quoted);

// Client's reading of the login reply: 1 "*Login*TRUE*", -1 "*Login*FALSE*User",
// -2 "*Login*FALSE*Pass", 0 anything else (exact comparison).
int ReadLoginReply(std::string_view reply);

// ---------------------------------------------------------------------------------------------
// Request frames: 4 decimal digits of payload length, then the payload.

// "0001".."9999" for 1..9999, nullopt otherwise.
std::optional<std::string> MakeLengthHeader(std::size_t payloadLength);
// The length of a 4-byte header: 4 decimal digits, not 0; nullopt otherwise (also for a wrong size).
std::optional<std::size_t> ParseLengthHeader(std::string_view header);

// A plain frame (the login): header + payload. Empty or over 9999 bytes: nullopt.
std::optional<std::string> EncodeFrame(std::string_view payload, std::string* error = nullptr);

// A request frame: the message scrambled under key, then framed. With a non-empty key a message of
// 1..4999 bytes can be framed (the payload doubles); an empty key leaves the message plain, as
// ScrambleText does. Too long or empty: nullopt, nothing is to be sent.
std::optional<std::string> EncodeRequestFrame(std::string_view key, std::string_view message,
                                              std::string* error = nullptr);

// Server side: the message of a request payload (UnscrambleText; an odd length gives the empty
// text, which no command matches).
std::string DecodeRequestPayload(std::string_view key, std::string_view payload);

// Server side: incremental frame reader fed arbitrary byte chunks.
class TFrameReader {
 public:
  enum class Status {
    needMore,   // no complete frame yet
    frame,      // *payload holds the next frame's payload
    badHeader,  // header not 4 digits, or "0000": the connection ends without a reply
  };

  // Appends bytes that came from the connection. Ignored once a bad header was seen.
  void Feed(std::string_view bytes);
  // Takes the next complete frame out of the buffer. After badHeader every call gives badHeader.
  Status Next(std::string* payload);
  // Bytes still needed to complete the current frame (at least 1 while waiting for a header), so
  // that a caller may read no more than that and leave later bytes (raw file bytes) in the socket.
  std::size_t BytesWanted() const;
  // Bytes fed but not taken as a frame yet.
  std::size_t Buffered() const { return buffer_.size() - start_; }
  // Hands out and forgets the buffered bytes (e.g. raw file bytes that arrived right behind a frame).
  std::string TakeBuffered();
  bool Failed() const { return failed_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
};

// ---------------------------------------------------------------------------------------------
// Commands: client-side builders

// "*OpenSQL*" + column count as 2 digits (clamped to 0..99) + "*" + SQL. Callers give 99.
std::string BuildOpenSqlRequest(std::string_view sql, int columnCount = 99);
std::string BuildExecSqlRequest(std::string_view sql);
// "*DownFile*UpDate|" + own version + "|"
std::string BuildVersionQuery(std::string_view clientVersion);
// "*UpFile*|" + server file name + "|" + size + "|". Callers keep the size in 1..2147483647
// (IsValidTransferSize); the request itself is written as given.
std::string BuildUpFileRequest(std::string_view serverFileName, std::int64_t size);
// "*UpNetDisk*|" + folder path + "/" + server file name + "|" + size + "|"
std::string BuildUpNetDiskRequest(std::string_view relativePath, std::int64_t size);
// "*DownFile*FileName|" + server file name + "|"
std::string BuildDownFileRequest(std::string_view serverFileName);
// "*DownNetDisk*FileName|" + relative path + "|"
std::string BuildDownNetDiskRequest(std::string_view relativePath);
// The fixed requests CmdUpFileSave, CmdDownUpExe and CmdDownBegin are sent as they are.

// ---------------------------------------------------------------------------------------------
// Commands: server-side classification and parameters

enum class TCommandId {
  unknown,       // no reply
  openSql,
  execSql,
  versionQuery,  // "*DownFile*UpDate|", on statement and download connections
  upFileSave,
  upFile,
  upNetDisk,
  downFileName,
  downNetDisk,
  downUpExe,
  downBegin,
};

// True when message begins with command.
bool StartsWithCommand(std::string_view message, std::string_view command);

// The command of a message on a connection of the given kind, testing the prefixes in the order
// the protocol fixes for that kind (statement: OpenSQL, ExecSQL, version query; upload: commit,
// "*UpFile*", "*UpNetDisk*"; download: FileName, NetDisk FileName, UpExe, UpDate, Begin).
// ckNone knows no command.
TCommandId ClassifyCommand(TConnectionKind kind, std::string_view message);

// The SQL text of an "*OpenSQL*" request: the message from its 13th byte on (the two column-count
// digits and the "*" are not looked at); empty when the message is shorter.
std::string_view OpenSqlText(std::string_view message);
// The SQL text of an "*ExecSQL*" request: the message from its 10th byte on.
std::string_view ExecSqlText(std::string_view message);

// The message split at "|" with empty pieces dropped; a "|" that is the trail byte of a two-byte
// character does not split.
std::vector<std::string> SplitRequestParams(std::string_view message);

// A size of an upload: a whole number of 1..2147483647 written as decimal digits only (leading
// zeros allowed; signs, spaces, other bytes and overflow refused).
std::optional<std::int32_t> ParseTransferSize(std::string_view text);
constexpr bool IsValidTransferSize(std::int64_t size) { return size >= 1 && size <= MaxTransferSize; }

// A file name or relative path from a request, made safe to append to its folder. Refused (nullopt,
// reason in *error): empty; a ":" (drive); starting with "\" or "/"; a ".." part; NUL or other control
// bytes (below 0x20, 0x7F). A "\" that is a character of its own becomes "/"; a "\" that is the
// trail byte of a two-byte character stays. The result is relative, parts separated by "/".
std::optional<std::string> SanitizeRelativePath(std::string_view name, std::string* error = nullptr);

struct TUploadRequest {
  std::string relativePath;  // sanitized
  std::int32_t size = 0;     // 1..2147483647
};

// An "*UpFile*|name|size|" or "*UpNetDisk*|path|size|" request: second piece the name, third the
// size. nullopt (reason in *error) when a piece is missing, the size is not valid or the name is
// refused: the server then gives the command's Error reply and no Ready.
std::optional<TUploadRequest> ParseUploadRequest(std::string_view message, std::string* error = nullptr);

// The sanitized name of a "*DownFile*FileName|" or "*DownNetDisk*FileName|" request (its second
// piece). nullopt when missing or refused: the server treats the file as missing.
std::optional<std::string> ParseDownloadRequestPath(std::string_view message, std::string* error = nullptr);

// The three replies of an upload command (upFile or upNetDisk); empty views for other commands.
struct TUploadReplies {
  std::string_view ready;
  std::string_view finish;
  std::string_view error;
};
TUploadReplies UploadRepliesFor(TCommandId command);

// ---------------------------------------------------------------------------------------------
// Replies: server-side builders

// "*DownFile*FileSize*|" + size
std::string BuildFileSizeReply(std::int64_t size);
// "*DownFile*FileSize*|" + VersionNo + "|" + size (size -1 missing, 0 empty or unreadable)
std::string BuildVersionReply(std::string_view versionNo, std::int64_t size);

// "*OpenSQL*" + length as 12 digits with leading zeros + "*". A length beyond 12 digits cannot be
// announced: nullopt.
std::optional<std::string> MakeResultHeader(std::uint64_t resultLength);
// The whole query reply: header + result-set text (a failed query passes the empty text). nullopt
// only for a text too long to announce.
std::optional<std::string> BuildOpenSqlReply(std::string_view resultSetText);

// Builds a result-set text: each field's text followed by "┆", each row followed by "▓". The
// caller passes field texts already formatted (see FormatTemporalField); NULL is the empty text.
// There is no escaping: a field text must not hold a terminator.
//
// The text is kept in pieces of PieceSize bytes or so, so that a large one grows without being
// copied (a single string that doubles holds the old and the new buffer at once) and what it
// costs stays close to Size().
class TResultSetWriter {
 public:
  static constexpr std::size_t PieceSize = 64 * 1024;

  void AddField(std::string_view text);
  void AddNull() { AddField({}); }
  // Closes the current row (also a row without fields, which the reader then drops).
  void EndRow();
  std::size_t RowCount() const { return rows_; }
  // Bytes of text so far.
  std::size_t Size() const { return size_; }
  // The text in one piece.
  std::string Text() const;
  std::string TakeText();
  // The text as it is kept, in order; the writer is empty afterwards.
  std::vector<std::string> TakePieces();

 private:
  void Append(std::string_view bytes);

  std::vector<std::string> pieces_;
  std::size_t size_ = 0;
  std::size_t rows_ = 0;
};

// A date-time, date or time value as the database's text protocol gives it, in the form the wire
// wants: "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD", "HH:MM:SS". Fractional seconds (".ffffff") are cut
// off; any other text comes back unchanged.
std::string FormatTemporalField(std::string_view databaseText);

// ---------------------------------------------------------------------------------------------
// Replies: client-side reading

using TResultRow = std::vector<std::string>;
using TResultRows = std::vector<TResultRow>;

// Splits a result-set text into rows at "▓" (empty rows dropped) and each row into fields at "┆"
// (empty fields kept, the empty piece behind the last terminator dropped), only at character
// boundaries, so a terminator's byte pair spread over two characters does not split.
TResultRows ParseResultSetText(std::string_view text);

// The 12-digit length of a query reply, once its first 21 bytes are there; nullopt when fewer
// bytes are there, the reply does not begin with "*OpenSQL*" or the digits are not all digits.
std::optional<std::uint64_t> AnnouncedResultLength(std::string_view reply);

// The rows of a complete query reply: it begins with "*OpenSQL*", its length digits are a number
// and the announced bytes are there; bytes beyond the announced length are ignored. nullopt
// otherwise (the query failed for the client).
std::optional<TResultRows> ParseOpenSqlReply(std::string_view reply);

// "*ExecSQL*" followed by "TRUE".
bool IsExecSqlSuccess(std::string_view reply);

// A plain size reply: begins with "*DownFile*FileSize*"; the size is the decimal number from the
// 21st byte to the end (a "-" in front allowed). nullopt for any other reply ("*DownFile*NoFile*"
// included) and for a size that is not a number.
std::optional<std::int64_t> ParseFileSizeReply(std::string_view reply);

struct TVersionReply {
  std::string version;  // between the first and the second "|"
  std::int64_t size = 0;  // behind the second "|": -1 missing, 0 empty or unreadable
};
// The version reply; nullopt for any other reply or when the second "|" or the number is missing.
std::optional<TVersionReply> ParseVersionReply(std::string_view reply);

enum class TReplyState {
  incomplete,  // keep collecting
  complete,    // the reply is whole
  malformed,   // a query reply whose length digits are not a number: the operation fails
};

struct TReplyProgress {
  TReplyState state = TReplyState::incomplete;
  // For a query reply whose header is there: 22 + the announced length (the caller may refuse a
  // length it is not willing to hold). 0 otherwise.
  std::uint64_t expectedLength = 0;
};

// Whether the bytes received so far make the whole reply to the command sent. A query reply is
// whole once 22 bytes plus the announced length are there; while the bytes are still a beginning
// of "*OpenSQL*" it is incomplete; any other text is a whole (unexpected) reply. Every other reply is
// whole with the first bytes that arrive. Nothing received is always incomplete.
TReplyProgress CheckReplyProgress(TCommandId sent, std::string_view received);

}  // namespace arv
