/*
 * Turns login data, requests and replies into wire bytes and back, keeping state only in
 * TFrameReader and TResultSetWriter. A client request goes from a Build function through
 * EncodeRequestFrame; on the other side TFrameReader cuts out the payload, DecodeRequestPayload
 * recovers the message, ClassifyCommand picks the command and the matching parser takes its
 * parameters. Replies travel without a frame, so the client asks CheckReplyProgress whether enough
 * bytes are there before it parses them. Separators are searched with the Gbk helpers, while
 * lengths and prefixes are compared byte by byte.
 */
#include "arv/protocol/protocol.h"

#include "arv/common/text_helpers.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/gbk.h"

#include <algorithm>
#include <array>

namespace arv {

namespace {

// Compares the byte directly because std::isdigit is undefined for negative values, which GBK
// bytes have wherever char is signed.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text counts as "not digits", so the parsers built on this refuse a missing number without
// a check of their own.
bool AllDigits(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return !text.empty();
}


// Keeps only the last two decimal digits: 7 gives "07", but 100 would give "00". Callers therefore
// have to bound n to 99 first, as BuildLoginMessage does by refusing and BuildOpenSqlRequest by
// clamping.
std::string TwoDigits(std::size_t n) {
  std::string out(2, '0');
  out[0] = static_cast<char>('0' + n / 10 % 10);
  out[1] = static_cast<char>('0' + n % 10);
  return out;
}

// Signed decimal, optional "-" in front, digits only, within 64 bits.
std::optional<std::int64_t> ParseSignedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (!AllDigits(text)) return std::nullopt;
  std::uint64_t value = 0;
  // The negative range reaches one further than the positive one, so the limit for the magnitude
  // depends on the sign.
  const std::uint64_t limit = negative ? std::uint64_t{9223372036854775808ULL} : std::uint64_t{9223372036854775807ULL};
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value * 10 + digit cannot pass the limit. With the positive
    // limit ending in 807, a value of 922337203685477580 still accepts the digit 7 but refuses 8.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // The magnitude 9223372036854775808 has no positive int64 counterpart to negate, so it is mapped
  // to INT64_MIN directly.
  if (negative) return value == limit ? INT64_MIN : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

}  // namespace

// --------------------------------------------------------------------------------------------
// Connection kinds

char ConnectionKindLetter(TConnectionKind kind) {
  switch (kind) {
    case TConnectionKind::ckSql: return 'S';
    case TConnectionKind::ckUpload: return 'U';
    case TConnectionKind::ckDownload: return 'D';
    case TConnectionKind::ckNone: break;
  }
  return '\0';
}

TConnectionKind ConnectionKindFromLetter(char letter) {
  switch (letter) {
    case 'S': return TConnectionKind::ckSql;
    case 'U': return TConnectionKind::ckUpload;
    case 'D': return TConnectionKind::ckDownload;
    default: return TConnectionKind::ckNone;
  }
}

// --------------------------------------------------------------------------------------------
// Login

TLoginFields MakeLoginFields(std::string_view staffCode, std::string_view password) {
  // The same normalised text becomes the user field and the scramble key, so " ab1 " and "AB1"
  // produce identical login bytes.
  const std::string code = GbkUpperAscii(TrimText(staffCode));
  TLoginFields fields;
  fields.userField = QuoteSqlText(code);
  fields.passwordField = QuoteSqlText(ScrambleText(code, TrimText(password)));
  return fields;
}

std::optional<std::string> BuildLoginMessage(std::string_view userField, std::string_view passwordField,
                                             char kindLetter, std::string* error) {
  // Both sizes are checked before anything is written, because a length of three digits would not
  // fit the two-digit slot and would shift every position the server reads.
  if (userField.size() > MaxLoginField) {
    Fail(error, "the user field is longer than 99 bytes");
    return std::nullopt;
  }
  if (passwordField.size() > MaxLoginField) {
    Fail(error, "the password field is longer than 99 bytes");
    return std::nullopt;
  }
  // For the fields "AB" and "xyz" and the letter S the result is "*Login*02AB03xyz|S".
  std::string message(CmdLogin);
  message += TwoDigits(userField.size());
  message += userField;
  message += TwoDigits(passwordField.size());
  message += passwordField;
  message += '|';
  message += kindLetter;
  return message;
}

TLoginParseResult ParseLoginMessage(std::string_view message) {
  TLoginParseResult result;
  if (!StartsWithCommand(message, CmdLogin)) {
    result.status = TLoginParseStatus::notLogin;
    result.error = "the first frame is no login message";
    return result;
  }
  // From here on every early return means a malformed login; ok is set only after the last check
  // has passed, and the fields are collected in a local until then, so a failed parse hands out no
  // partial login.
  result.status = TLoginParseStatus::malformed;
  std::size_t pos = CmdLogin.size();
  // Reads a two-digit length and the field behind it, never past the end.
  auto takeField = [&](std::string* field, const char* what) -> bool {
    // pos never exceeds message.size(), which keeps the unsigned subtraction from wrapping. The
    // size test has to come first, as it is what allows the two digit bytes to be read.
    if (message.size() - pos < 2 || !IsDigit(message[pos]) || !IsDigit(message[pos + 1])) {
      result.error = std::string("the length of the ") + what + " is not two digits";
      return false;
    }
    const auto length = static_cast<std::size_t>((message[pos] - '0') * 10 + (message[pos + 1] - '0'));
    pos += 2;
    // Compares with the remaining bytes rather than adding to pos. In "*Login*05AB" the length 5
    // meets only 2 remaining bytes, so the login is malformed. A length of 00 is accepted and
    // gives an empty field.
    if (message.size() - pos < length) {
      result.error = std::string("the ") + what + " ends before its announced length";
      return false;
    }
    field->assign(message.substr(pos, length));
    pos += length;
    return true;
  };
  TLoginMessage login;
  if (!takeField(&login.userField, "user field")) return result;
  if (!takeField(&login.passwordField, "password field")) return result;
  // Two bytes have to remain: the separator at pos and the kind letter behind it.
  if (message.size() - pos < 2) {
    result.error = "the separator or the kind letter is missing";
    return result;
  }
  login.kindLetter = message[pos + 1];
  // An unknown letter still parses as ok but leaves kind at ckNone, for which ClassifyCommand
  // knows no command. Callers have to look at kind as well as at status.
  login.kind = ConnectionKindFromLetter(login.kindLetter);
  result.status = TLoginParseStatus::ok;
  result.login = std::move(login);
  return result;
}

std::string UnquoteSqlText(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    out += c;
    // Skips the second byte of a doubled pair once the first has been copied, so each pair is used
    // up at once: three quotes in a row give two, one from the pair and one kept as a lone quote.
    // A quote followed by a backslash is no pair, and both stay.
    if ((c == '\'' || c == '\\') && i + 1 < quoted.size() && quoted[i + 1] == c) ++i;
  }
  return out;
}

int ReadLoginReply(std::string_view reply) {
  if (reply == ReplyLoginTrue) return 1;
  if (reply == ReplyLoginFalseUser) return -1;
  if (reply == ReplyLoginFalsePass) return -2;
  return 0;
}

// --------------------------------------------------------------------------------------------
// Frames

std::optional<std::string> MakeLengthHeader(std::size_t payloadLength) {
  if (payloadLength < 1 || payloadLength > MaxFramePayload) return std::nullopt;
  std::string header(LengthHeaderSize, '0');
  // Fills the digits from the right, so unused places keep their '0': a length of 37 gives "0037".
  // The range check above ensures that four places are enough.
  for (std::size_t i = LengthHeaderSize; i-- > 0; payloadLength /= 10)
    header[i] = static_cast<char>('0' + payloadLength % 10);
  return header;
}

std::optional<std::size_t> ParseLengthHeader(std::string_view header) {
  if (header.size() != LengthHeaderSize || !AllDigits(header)) return std::nullopt;
  std::size_t length = 0;
  for (char c : header) length = length * 10 + static_cast<std::size_t>(c - '0');
  if (length == 0) return std::nullopt;
  return length;
}

std::optional<std::string> EncodeFrame(std::string_view payload, std::string* error) {
  auto header = MakeLengthHeader(payload.size());
  if (!header) {
    Fail(error, payload.empty() ? "an empty message cannot be framed" : "the message is too long to be framed");
    return std::nullopt;
  }
  // The payload is appended to the header string itself, which then is the whole frame.
  header->append(payload);
  return header;
}

std::optional<std::string> EncodeRequestFrame(std::string_view key, std::string_view message,
                                              std::string* error) {
  // Scrambling doubles the size, so 4999 bytes become 9998 and fit, while 5000 would become 10000
  // and need a fifth digit. Checking here spares the scrambling and gives an error in terms of the
  // original message. With an empty key nothing doubles, and EncodeFrame's own limit of 9999
  // applies.
  if (!key.empty() && message.size() > MaxRequestMessage) {
    Fail(error, "the request is longer than 4999 bytes");
    return std::nullopt;
  }
  return EncodeFrame(key.empty() ? std::string(message) : ScrambleText(key, message), error);
}

std::string DecodeRequestPayload(std::string_view key, std::string_view payload) {
  return UnscrambleText(key, payload);
}

// start_ marks where the unread bytes begin and never exceeds the buffer size. Next only moves it
// forward; the bytes in front of it are removed here, so that taking many small frames does not
// shift the buffer each time.
void TFrameReader::Feed(std::string_view bytes) {
  if (failed_) return;
  // Drop what was taken already before growing the buffer.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096 && start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// Returns at most one frame per call, so callers repeat it until it stops giving frame. After
// "0003abc0002x" the first call gives "abc" and sets start_ to 7; the second finds one of two
// payload bytes, gives needMore and leaves everything in place for the next Feed.
TFrameReader::Status TFrameReader::Next(std::string* payload) {
  if (failed_) return Status::badHeader;
  const std::string_view pending = std::string_view(buffer_).substr(start_);
  if (pending.size() < LengthHeaderSize) return Status::needMore;
  const auto length = ParseLengthHeader(pending.substr(0, LengthHeaderSize));
  if (!length) {
    // Without a valid length there is no way to find where the next frame begins, so the failure
    // is permanent and the buffered bytes are dropped.
    failed_ = true;
    buffer_.clear();
    start_ = 0;
    return Status::badHeader;
  }
  if (pending.size() - LengthHeaderSize < *length) return Status::needMore;
  // A null payload skips the frame: start_ still moves past it. The string is written only when
  // frame is returned.
  if (payload) payload->assign(pending.substr(LengthHeaderSize, *length));
  start_ += LengthHeaderSize + *length;
  return Status::frame;
}

// Asks first for the rest of the header and only then, once the length is known, for the rest of
// the payload: "00" gives 2, and "0005ab" gives 9 - 6 = 3. The result is 0 when a whole frame is
// waiting or the header is bad, so callers should drain Next before they size a read with this.
std::size_t TFrameReader::BytesWanted() const {
  if (failed_) return 0;
  const std::string_view pending = std::string_view(buffer_).substr(start_);
  if (pending.size() < LengthHeaderSize) return LengthHeaderSize - pending.size();
  const auto length = ParseLengthHeader(pending.substr(0, LengthHeaderSize));
  if (!length) return 0;  // Next() reports the bad header
  const std::size_t need = LengthHeaderSize + *length;
  return pending.size() >= need ? 0 : need - pending.size();
}

std::string TFrameReader::TakeBuffered() {
  // Starts at start_, so frames already handed out are not repeated. failed_ stays as it is; after
  // a bad header the result is empty.
  std::string rest = buffer_.substr(start_);
  buffer_.clear();
  start_ = 0;
  return rest;
}

// --------------------------------------------------------------------------------------------
// Client-side builders

std::string BuildOpenSqlRequest(std::string_view sql, int columnCount) {
  const int clamped = columnCount < 0 ? 0 : (columnCount > 99 ? 99 : columnCount);
  std::string message(CmdOpenSql);
  message += TwoDigits(static_cast<std::size_t>(clamped));
  message += '*';
  message += sql;
  return message;
}

std::string BuildExecSqlRequest(std::string_view sql) {
  std::string message(CmdExecSql);
  message += sql;
  return message;
}

namespace {
// Ends each parameter with "|", so calls can be nested to add another one: "*UpFile*|" with
// "a.txt" and then "12" becomes "*UpFile*|a.txt|12|".
std::string WithParams(std::string_view command, std::string_view name) {
  std::string message(command);
  message += name;
  message += ParamSeparator;
  return message;
}
}  // namespace

std::string BuildVersionQuery(std::string_view clientVersion) {
  return WithParams(CmdVersionQuery, clientVersion);
}

std::string BuildUpFileRequest(std::string_view serverFileName, std::int64_t size) {
  return WithParams(WithParams(CmdUpFileRequest, serverFileName), std::to_string(size));
}

std::string BuildUpNetDiskRequest(std::string_view relativePath, std::int64_t size) {
  return WithParams(WithParams(CmdUpNetDiskRequest, relativePath), std::to_string(size));
}

std::string BuildDownFileRequest(std::string_view serverFileName) {
  return WithParams(CmdDownFileName, serverFileName);
}

std::string BuildDownNetDiskRequest(std::string_view relativePath) {
  return WithParams(CmdDownNetDisk, relativePath);
}

// --------------------------------------------------------------------------------------------
// Server-side classification and parameters

bool StartsWithCommand(std::string_view message, std::string_view command) {
  // substr shortens the range to what is there, so a message shorter than the command compares
  // unequal instead of being read past its end.
  return message.substr(0, command.size()) == command;
}

TCommandId ClassifyCommand(TConnectionKind kind, std::string_view message) {
  struct Prefix {
    std::string_view text;
    TCommandId id;
  };
  // These tables are the dispatch rules: a command is recognised only on the connection kind whose
  // table lists it, and the first matching prefix wins. A new command that shares its beginning
  // with a shorter one has to stand before it.
  static constexpr std::array<Prefix, 3> sqlOrder{{
      {CmdOpenSql, TCommandId::openSql},
      {CmdExecSql, TCommandId::execSql},
      {CmdVersionQuery, TCommandId::versionQuery},
  }};
  // The commit first: it also begins with "*UpFile*".
  static constexpr std::array<Prefix, 3> uploadOrder{{
      {CmdUpFileSave, TCommandId::upFileSave},
      {CmdUpFile, TCommandId::upFile},
      {CmdUpNetDisk, TCommandId::upNetDisk},
  }};
  static constexpr std::array<Prefix, 5> downloadOrder{{
      {CmdDownFileName, TCommandId::downFileName},
      {CmdDownNetDisk, TCommandId::downNetDisk},
      {CmdDownUpExe, TCommandId::downUpExe},
      {CmdVersionQuery, TCommandId::versionQuery},
      {CmdDownBegin, TCommandId::downBegin},
  }};
  auto first = [message](const auto& order) {
    for (const Prefix& p : order)
      if (StartsWithCommand(message, p.text)) return p.id;
    return TCommandId::unknown;
  };
  switch (kind) {
    case TConnectionKind::ckSql: return first(sqlOrder);
    case TConnectionKind::ckUpload: return first(uploadOrder);
    case TConnectionKind::ckDownload: return first(downloadOrder);
    case TConnectionKind::ckNone: break;
  }
  return TCommandId::unknown;
}

std::string_view OpenSqlText(std::string_view message) {
  // The prefix takes 9 bytes, the column count 2 and the "*" 1, so the SQL starts at offset 12.
  // The result is a view into message and is valid only as long as the bytes behind it.
  constexpr std::size_t sqlStart = 12;  // prefix, two digits, "*"
  return message.size() > sqlStart ? message.substr(sqlStart) : std::string_view{};
}

std::string_view ExecSqlText(std::string_view message) {
  return message.size() > CmdExecSql.size() ? message.substr(CmdExecSql.size()) : std::string_view{};
}

std::vector<std::string> SplitRequestParams(std::string_view message) {
  std::vector<std::string> pieces;
  // Dropping empty pieces means positions count only pieces with content: "*UpFile*|a.txt|12|"
  // gives the command, the name and the size, while "*UpFile*||12|" gives just two pieces and is
  // refused by ParseUploadRequest.
  GbkSplit(message, ParamSeparator, false, pieces);
  return pieces;
}

std::optional<std::int32_t> ParseTransferSize(std::string_view text) {
  if (!AllDigits(text)) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checked after every digit, so value is at most 2147483647 before the next step and the
    // product stays far inside 64 bits however long the text is. It also makes the final narrowing
    // to 32 bits lossless.
    if (value > MaxTransferSize) return std::nullopt;
  }
  if (value < 1) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::string> SanitizeRelativePath(std::string_view name, std::string* error) {
  if (name.empty()) {
    Fail(error, "the name is empty");
    return std::nullopt;
  }
  std::string path;
  path.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    // Walks whole characters because 0x5C, the backslash, can also be the second byte of a GBK
    // character; replacing it byte by byte would corrupt such names.
    const std::size_t n = GbkCharLength(name, pos);
    if (n == 1) {
      const auto c = static_cast<unsigned char>(name[pos]);
      if (c < 0x20 || c == 0x7F) {
        Fail(error, "the name holds a control byte");
        return std::nullopt;
      }
      if (c == ':') {
        Fail(error, "the name holds a drive or \":\"");
        return std::nullopt;
      }
      path += c == '\\' ? '/' : static_cast<char>(c);
    } else {
      path.append(name.substr(pos, n));
    }
    pos += n;
  }
  // Tested after the conversion, so one comparison covers both a leading "\" and a leading "/".
  // path cannot be empty here, since name was not empty and each accepted character added at least
  // one byte.
  if (path.front() == '/') {
    Fail(error, "the name starts with \"\\\" or \"/\"");
    return std::nullopt;
  }
  // "/" (0x2F) is never a trail byte, so the parts can be cut byte-wise.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (std::string_view(path).substr(start, end - start) == "..") {
      Fail(error, "the name leads out of its folder");
      return std::nullopt;
    }
    start = end + 1;
  }
  return path;
}

std::optional<TUploadRequest> ParseUploadRequest(std::string_view message, std::string* error) {
  const std::vector<std::string> pieces = SplitRequestParams(message);
  if (pieces.size() < 3) {
    Fail(error, "the upload request lacks its name or size");
    return std::nullopt;
  }
  // pieces[0] is the command itself, so the name is at 1 and the size at 2. Pieces behind the size
  // are ignored.
  const auto size = ParseTransferSize(pieces[2]);
  if (!size) {
    Fail(error, "the upload size is not a whole number from 1 to 2147483647");
    return std::nullopt;
  }
  auto path = SanitizeRelativePath(pieces[1], error);
  if (!path) return std::nullopt;
  return TUploadRequest{std::move(*path), *size};
}

std::optional<std::string> ParseDownloadRequestPath(std::string_view message, std::string* error) {
  const std::vector<std::string> pieces = SplitRequestParams(message);
  if (pieces.size() < 2) {
    Fail(error, "the request lacks its name");
    return std::nullopt;
  }
  return SanitizeRelativePath(pieces[1], error);
}

TUploadReplies UploadRepliesFor(TCommandId command) {
  switch (command) {
    case TCommandId::upFile: return {ReplyUpFileReady, ReplyUpFileFinish, ReplyUpFileError};
    case TCommandId::upNetDisk: return {ReplyUpNetDiskReady, ReplyUpNetDiskFinish, ReplyUpNetDiskError};
    default: return {};
  }
}

// --------------------------------------------------------------------------------------------
// Server-side replies

std::string BuildFileSizeReply(std::int64_t size) {
  std::string reply(ReplyFileSizePrefix);
  reply += std::to_string(size);
  return reply;
}

std::string BuildVersionReply(std::string_view versionNo, std::int64_t size) {
  std::string reply(ReplyFileSizePrefix);
  reply += versionNo;
  reply += ParamSeparator;
  reply += std::to_string(size);
  return reply;
}

std::optional<std::string> MakeResultHeader(std::uint64_t resultLength) {
  constexpr std::size_t digits = 12;
  if (resultLength > 999999999999ULL) return std::nullopt;
  std::string header(ResultHeaderPrefix);
  // A length of 57 gives "*OpenSQL*000000000057*": 9 bytes of prefix, 12 digits and the closing
  // star, which together are the ResultHeaderSize that the readers skip.
  std::string number(digits, '0');
  for (std::size_t i = digits; i-- > 0; resultLength /= 10)
    number[i] = static_cast<char>('0' + resultLength % 10);
  header += number;
  header += '*';
  return header;
}

std::optional<std::string> BuildOpenSqlReply(std::string_view resultSetText) {
  auto reply = MakeResultHeader(resultSetText.size());
  if (reply) reply->append(resultSetText);
  return reply;
}

void TResultSetWriter::AddField(std::string_view text) {
  // A value cut in the middle of a two-byte character (a latin1 column holding GBK truncates by
  // bytes) would end in a lone lead byte that pairs with the terminator's first byte, and the
  // reader would lose the field boundary. The half character carries nothing; drop it.
  std::size_t last = 0;
  // Steps by characters so that last ends up at the start of the final one. If that is also the
  // last byte and lies in the lead-byte range, its partner is missing: "A" followed by 0xB0 is cut
  // to "A", while a complete pair starts one byte earlier and is kept.
  for (std::size_t pos = 0; pos < text.size(); pos += GbkCharLength(text, pos)) last = pos;
  if (!text.empty() && last == text.size() - 1) {
    const auto byte = static_cast<unsigned char>(text[last]);
    if (byte >= 0x81 && byte <= 0xFE) text.remove_suffix(1);
  }
  Append(text);
  Append(FieldTerminator);
}

void TResultSetWriter::EndRow() {
  Append(RowTerminator);
  ++rows_;
}

void TResultSetWriter::Append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Opens a new piece only when the last one is full, so below there is always room for at least
    // one byte and the loop makes progress. Pieces are cut at exact byte counts: a two-byte
    // terminator can end up half in one piece and half in the next, so pieces only make sense
    // joined in order.
    if (pieces_.empty() || pieces_.back().size() >= PieceSize) {
      pieces_.emplace_back();
      pieces_.back().reserve(PieceSize);
    }
    std::string& piece = pieces_.back();
    const std::size_t take = std::min(PieceSize - piece.size(), bytes.size());
    piece.append(bytes.substr(0, take));
    size_ += take;
    bytes.remove_prefix(take);
  }
}

std::string TResultSetWriter::Text() const {
  std::string text;
  text.reserve(size_);
  for (const std::string& piece : pieces_) text += piece;
  return text;
}

std::string TResultSetWriter::TakeText() {
  // Copies the text before TakePieces resets the writer, so for a moment the text exists twice;
  // TakePieces avoids that for large results.
  std::string text = Text();
  TakePieces();
  return text;
}

std::vector<std::string> TResultSetWriter::TakePieces() {
  std::vector<std::string> out = std::move(pieces_);
  // A moved-from vector is only guaranteed to be in some valid state, so it is cleared explicitly
  // to let the writer start again from empty.
  pieces_.clear();
  size_ = 0;
  rows_ = 0;
  return out;
}

std::string FormatTemporalField(std::string_view databaseText) {
  // "YYYY-MM-DD HH:MM:SS.ffffff" or "HH:MM:SS.ffffff": only a fraction behind a full time goes.
  auto isTime = [](std::string_view t) {
    return t.size() == 8 && IsDigit(t[0]) && IsDigit(t[1]) && t[2] == ':' && IsDigit(t[3]) &&
           IsDigit(t[4]) && t[5] == ':' && IsDigit(t[6]) && IsDigit(t[7]);
  };
  auto isDate = [](std::string_view t) {
    return t.size() == 10 && AllDigits(t.substr(0, 4)) && t[4] == '-' && AllDigits(t.substr(5, 2)) &&
           t[7] == '-' && AllDigits(t.substr(8, 2));
  };
  const std::size_t dot = databaseText.find('.');
  // Requires digits right up to the end behind the first dot, so text with a second dot or nothing
  // behind the dot is returned unchanged.
  if (dot == std::string_view::npos || !AllDigits(databaseText.substr(dot + 1)))
    return std::string(databaseText);
  const std::string_view whole = databaseText.substr(0, dot);
  // Tests the shape so that other values with a dot survive: "2024-01-02 03:04:05.000000" loses
  // its fraction, but "12.50" has the whole part "12", which is no time, and stays. Only digits
  // and punctuation are compared, not whether the month or hour exists.
  const bool dateTime = whole.size() == 19 && isDate(whole.substr(0, 10)) && whole[10] == ' ' &&
                        isTime(whole.substr(11));
  if (dateTime || isTime(whole)) return std::string(whole);
  return std::string(databaseText);
}

// --------------------------------------------------------------------------------------------
// Client-side reading

TResultRows ParseResultSetText(std::string_view text) {
  TResultRows rows;
  std::vector<std::string> rowTexts;
  // Rows are split first, then fields within each row. With / for the field terminator and # for
  // the row terminator, "a//#b/c/#" gives the rows {"a", ""} and {"b", "c"}; the kept empty field
  // is what holds later columns in their place.
  GbkSplit(text, RowTerminator, false, rowTexts);
  rows.reserve(rowTexts.size());
  for (const std::string& rowText : rowTexts) {
    TResultRow fields;
    GbkSplit(rowText, FieldTerminator, true, fields);
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::optional<std::uint64_t> AnnouncedResultLength(std::string_view reply) {
  // The digits end at byte 21, so the length can be read one byte before the header is complete.
  // The closing star is not examined.
  if (reply.size() < ResultHeaderSize - 1 || !StartsWithCommand(reply, ResultHeaderPrefix))
    return std::nullopt;
  const std::string_view digits = reply.substr(ResultHeaderPrefix.size(), 12);
  if (!AllDigits(digits)) return std::nullopt;
  std::uint64_t length = 0;
  for (char c : digits) length = length * 10 + static_cast<std::uint64_t>(c - '0');
  return length;
}

std::optional<TResultRows> ParseOpenSqlReply(std::string_view reply) {
  const auto length = AnnouncedResultLength(reply);
  // The test against the header size has to precede the subtraction, which would otherwise wrap.
  // Comparing the remaining bytes also proves that the length fits size_t before the cast below.
  if (!length || reply.size() < ResultHeaderSize || reply.size() - ResultHeaderSize < *length)
    return std::nullopt;
  return ParseResultSetText(reply.substr(ResultHeaderSize, static_cast<std::size_t>(*length)));
}

bool IsExecSqlSuccess(std::string_view reply) {
  // The prefix test guards substr, which throws when its start lies beyond the end. Bytes behind
  // "TRUE" do not matter.
  return StartsWithCommand(reply, CmdExecSql) && reply.substr(CmdExecSql.size(), 4) == "TRUE";
}

std::optional<std::int64_t> ParseFileSizeReply(std::string_view reply) {
  if (!StartsWithCommand(reply, ReplyFileSizeTag)) return std::nullopt;
  constexpr std::size_t sizeStart = 20;  // behind the tag and its "|"
  if (reply.size() <= sizeStart) return std::nullopt;
  // Everything to the end has to be the number, which keeps the two size replies apart: for
  // "*DownFile*FileSize*|1.2|500" the rest is "1.2|500" and the result is nullopt.
  return ParseSignedDecimal(reply.substr(sizeStart));
}

std::optional<TVersionReply> ParseVersionReply(std::string_view reply) {
  if (!StartsWithCommand(reply, ReplyFileSizeTag)) return std::nullopt;
  const std::size_t first = GbkFind(reply, ParamSeparator);
  if (first == std::string_view::npos) return std::nullopt;
  // A plain size reply has no second separator and ends here. In "*DownFile*FileSize*|1.2|500" the
  // separators are at 19 and 23, so the version is the 23 - 19 - 1 = 3 bytes between them.
  const std::size_t second = GbkFind(reply, ParamSeparator, first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto size = ParseSignedDecimal(reply.substr(second + 1));
  if (!size) return std::nullopt;
  return TVersionReply{std::string(reply.substr(first + 1, second - first - 1)), *size};
}

TReplyProgress CheckReplyProgress(TCommandId sent, std::string_view received) {
  TReplyProgress progress;
  if (received.empty()) return progress;
  if (sent != TCommandId::openSql) {
    progress.state = TReplyState::complete;
    return progress;
  }
  // Decides as early as the bytes allow: "*Open" can still grow into a query reply and waits,
  // whereas "*Exec" cannot and counts as complete, so the caller does not wait for bytes that may
  // never come.
  if (received.size() < ResultHeaderPrefix.size()) {
    // A beginning of the header: wait for more; anything else is an unexpected reply.
    progress.state = ResultHeaderPrefix.substr(0, received.size()) == received ? TReplyState::incomplete
                                                                               : TReplyState::complete;
    return progress;
  }
  if (!StartsWithCommand(received, ResultHeaderPrefix)) {
    progress.state = TReplyState::complete;
    return progress;
  }
  if (received.size() < ResultHeaderSize - 1) return progress;
  const auto length = AnnouncedResultLength(received);
  if (!length) {
    progress.state = TReplyState::malformed;
    return progress;
  }
  // Set even while the reply is incomplete, so the caller can judge the size before collecting it
  // all. An announced length of 57 gives 79, and the reply is complete once 79 bytes have arrived.
  progress.expectedLength = ResultHeaderSize + *length;
  progress.state = received.size() >= progress.expectedLength ? TReplyState::complete : TReplyState::incomplete;
  return progress;
}

}  // namespace arv
