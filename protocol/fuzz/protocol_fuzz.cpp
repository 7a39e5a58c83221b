// Fuzz target of the wire codec: everything a peer can send, fed to every reader, with the
// properties the server and the client rely on checked on the way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "arv/protocol/protocol.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A sanitized path stays inside its folder: relative, no ".." part, no control byte, no ":".
void CheckSanitized(const std::string& path) {
  Check(!path.empty() && path.front() != '/');
  Check(path.find(':') == std::string::npos);
  for (unsigned char c : path) Check(c >= 0x20 && c != 0x7F);
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    Check(std::string_view(path).substr(start, end - start) != "..");
    start = end + 1;
  }
}

// The frame reader takes the bytes in pieces whose sizes come from the input itself; every frame
// it gives framed again is exactly the bytes it came from.
void ReadFrames(std::string_view input) {
  arv::TFrameReader reader;
  std::size_t fed = 0;
  std::size_t consumed = 0;
  std::size_t step = input.empty() ? 1 : (static_cast<unsigned char>(input[0]) % 7) + 1;
  while (fed < input.size()) {
    const std::size_t take = std::min(step, input.size() - fed);
    reader.Feed(input.substr(fed, take));
    fed += take;
    step = step % 13 + 1;
    for (;;) {
      std::string payload;
      const auto status = reader.Next(&payload);
      if (status != arv::TFrameReader::Status::frame) {
        Check(status != arv::TFrameReader::Status::badHeader || reader.Failed());
        break;
      }
      const auto framed = arv::EncodeFrame(payload);
      Check(framed && input.substr(consumed, framed->size()) == *framed);
      consumed += framed->size();
    }
    if (reader.Failed()) break;
    Check(reader.BytesWanted() >= 1);
  }
}

void ReadRequest(std::string_view message) {
  using arv::TConnectionKind;
  for (const TConnectionKind kind :
       {TConnectionKind::ckNone, TConnectionKind::ckSql, TConnectionKind::ckUpload, TConnectionKind::ckDownload}) {
    const arv::TCommandId command = arv::ClassifyCommand(kind, message);
    if (kind == TConnectionKind::ckNone) Check(command == arv::TCommandId::unknown);
  }
  arv::OpenSqlText(message);
  arv::ExecSqlText(message);
  arv::SplitRequestParams(message);
  if (const auto upload = arv::ParseUploadRequest(message)) {
    Check(arv::IsValidTransferSize(upload->size));
    CheckSanitized(upload->relativePath);
  }
  if (const auto path = arv::ParseDownloadRequestPath(message)) CheckSanitized(*path);
  if (const auto path = arv::SanitizeRelativePath(message)) CheckSanitized(*path);
  if (const auto size = arv::ParseTransferSize(message)) Check(arv::IsValidTransferSize(*size));
}

void ReadReplies(std::string_view reply) {
  arv::ReadLoginReply(reply);
  arv::ParseResultSetText(reply);
  if (const auto rows = arv::ParseOpenSqlReply(reply)) Check(arv::AnnouncedResultLength(reply).has_value());
  arv::ParseFileSizeReply(reply);
  arv::ParseVersionReply(reply);
  arv::IsExecSqlSuccess(reply);
  for (const arv::TCommandId sent : {arv::TCommandId::openSql, arv::TCommandId::execSql, arv::TCommandId::upFile,
                                     arv::TCommandId::downFileName, arv::TCommandId::versionQuery}) {
    const arv::TReplyProgress progress = arv::CheckReplyProgress(sent, reply);
    if (progress.state == arv::TReplyState::complete && sent == arv::TCommandId::openSql &&
        progress.expectedLength > 0)
      Check(reply.size() >= progress.expectedLength);
  }
}

// Fields cut from the input at "\n" written and read back: as many rows as written, with as many
// fields each, whatever bytes the fields hold (only whole terminator characters split).
void WriteAndReadResult(std::string_view input) {
  arv::TResultSetWriter writer;
  std::size_t fields = 0;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view field = input.substr(start, end - start);
    start = end + 1;
    // A field must not hold a terminator (there is no escaping); such a field is left out.
    arv::TResultSetWriter alone;
    alone.AddField(field);
    alone.EndRow();
    const std::string written = alone.Text();
    const std::string kept = written.substr(0, written.size() - arv::FieldTerminator.size() - arv::RowTerminator.size());
    if (arv::ParseResultSetText(written) != arv::TResultRows{{kept}}) continue;
    writer.AddField(field);
    ++fields;
  }
  writer.EndRow();
  const std::string text = writer.Text();
  Check(text.size() == writer.Size());
  const auto rows = arv::ParseResultSetText(text);
  if (fields > 0) Check(rows.size() == 1 && rows[0].size() == fields);
  const auto reply = arv::BuildOpenSqlReply(text);
  Check(reply && arv::ParseOpenSqlReply(*reply) == rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ReadFrames(input);
  const arv::TLoginParseResult login = arv::ParseLoginMessage(input);
  if (login.status == arv::TLoginParseStatus::ok) {
    Check(login.login.userField.size() <= arv::MaxLoginField && login.login.passwordField.size() <= arv::MaxLoginField);
    Check(login.login.kind == arv::ConnectionKindFromLetter(login.login.kindLetter));
    arv::UnquoteSqlText(login.login.userField);
  }
  // The first half of the input as a key, the rest as a scrambled payload.
  const std::string_view key = input.substr(0, input.size() / 2);
  const std::string message = arv::DecodeRequestPayload(key, input.substr(input.size() / 2));
  ReadRequest(input);
  ReadRequest(message);
  ReadReplies(input);
  WriteAndReadResult(input);
  // What a client frames, the server reads back unchanged.
  if (!key.empty() && !input.empty()) {
    if (const auto frame = arv::EncodeRequestFrame(key, input)) {
      arv::TFrameReader reader;
      reader.Feed(*frame);
      std::string payload;
      Check(reader.Next(&payload) == arv::TFrameReader::Status::frame);
      Check(arv::DecodeRequestPayload(key, payload) == input);
    }
  }
  return 0;
}
