#include "arv/server/session/work_thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <vector>

#include "arv/common/update_trailer.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"
#include "session_socket.h"
#include "update_offer.h"

namespace arv {

namespace {

using detail::TSessionIoResult;
using detail::TSessionSocket;

constexpr std::size_t LoggedSqlLength = 200;
// The socket moves blocks of TransferBlockSize; the file is read and written in runs of them.
constexpr std::size_t FileBufferSize = 32 * TransferBlockSize;

// A sanitized relative path (GBK) as a path under base; nullopt when its bytes are no GBK text.
std::optional<std::filesystem::path> LocalPathUnder(const std::filesystem::path& base, const std::string& relative) {
  auto utf8 = GbkToUtf8(relative);
  if (!utf8) return std::nullopt;
  return base / std::filesystem::path(*utf8);
}

// The address of the peer without its port ("?" when the system cannot tell).
std::string PeerAddress(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = address.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&address)->sin_addr);
  if (::inet_ntop(address.ss_family, raw, text, sizeof text) == nullptr) return "?";
  return text;
}

// Tells sessions apart for the connection pool, also when one's memory is reused by the next.
std::uint64_t NextSessionNumber() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

TWorkThread::TWorkThread(int socket, const TRunFlag& workersRun, TSessionDatabase& database,
                         TSocketClients& clients, TClientPtr record)
    : socket_(socket),
      workersRun_(workersRun),
      database_(database),
      clients_(clients),
      record_(std::move(record)),
      sessionNumber_(NextSessionNumber()) {}

TWorkThread::~TWorkThread() { CloseConnection(); }

void TWorkThread::Configure(TSessionPaths paths, TSessionTimings timings, TServerLog log, TLoginThrottle* throttle) {
  paths_ = std::move(paths);
  timings_ = timings;
  log_ = std::move(log);
  throttle_ = throttle;
}

void TWorkThread::Execute() {
  auto lastHandled = Clock::now();
  peer_ = PeerAddress(socket_);
  std::string first;
  if (record_ && ReadFrame(first) && clients_.Contains(record_) && HandleLogin(first)) {
    kind_ = record_->GetConnType();
    while (workersRun_.IsSet() && clients_.Contains(record_) && kind_ > 0) {
      if (IsIdle(timings_.idleLimit, lastHandled)) break;
      std::string message;
      if (!ReadMessage(message)) break;
      bool handled = false;
      switch (static_cast<TConnectionKind>(kind_)) {
        case TConnectionKind::ckSql: handled = HandleSqlCommand(message); break;
        case TConnectionKind::ckUpload: handled = HandleUploadCommand(message); break;
        case TConnectionKind::ckDownload: handled = HandleDownloadCommand(message); break;
        case TConnectionKind::ckNone: break;
      }
      if (handled)
        lastHandled = Clock::now();
      else if (!workersRun_.SleepFor(timings_.unhandledPause))
        break;
    }
  }
  if (kind_ == static_cast<int>(TConnectionKind::ckUpload)) DeleteUncommittedUploads();
  // The record goes before the socket: once the descriptor is closed its number may come back
  // from accept at once, and the new connection must find no record of this one.
  if (record_) clients_.Remove(record_);
  CloseConnection();
}

bool TWorkThread::ReadFrame(std::string& payload) {
  TSessionSocket socket(socket_, workersRun_, timings_.pollInterval);
  TFrameReader reader;
  std::array<char, 4096> buffer{};
  for (;;) {
    switch (reader.Next(&payload)) {
      case TFrameReader::Status::frame: return true;
      case TFrameReader::Status::badHeader: return false;
      case TFrameReader::Status::needMore: break;
    }
    // Never more than the frame needs: raw file bytes may follow right behind it.
    const std::size_t want = std::min(reader.BytesWanted(), buffer.size());
    std::size_t got = 0;
    if (socket.ReceiveSome(buffer.data(), want, got) != TSessionIoResult::ok) return false;
    reader.Feed(std::string_view(buffer.data(), got));
  }
}

bool TWorkThread::ReadMessage(std::string& message) {
  if (!workersRun_.IsSet()) return false;
  std::string payload;
  if (!ReadFrame(payload)) return false;
  if (!clients_.Contains(record_)) return false;
  const std::string key = record_->GetUserId();
  if (key.empty()) return false;
  message = DecodeRequestPayload(key, payload);
  return true;
}

bool TWorkThread::HandleLogin(const std::string& message) {
  const TLoginParseResult parsed = ParseLoginMessage(message);
  if (parsed.status != TLoginParseStatus::ok) return false;
  const TLoginMessage& login = parsed.login;
  const std::string code = UnquoteSqlText(login.userField);
  // A try that may not be made now waits here; one that would wait too long is not made.
  TLoginThrottle::TTurn turn;
  if (throttle_ && !throttle_->Begin(peer_, code, workersRun_, turn)) return false;
  const auto done = [&](TLoginThrottle::TOutcome outcome) {
    if (throttle_) throttle_->End(turn, outcome);
  };
  const auto passwords = database_.LookupPasswords(code);
  if (!passwords || passwords->empty()) {
    done(passwords ? TLoginThrottle::TOutcome::refused : TLoginThrottle::TOutcome::undecided);
    SendReply(ReplyLoginFalseUser);
    return false;
  }
  // Exactly one row whose password is the field byte for byte; a NULL password matches nothing.
  if (passwords->size() == 1 && passwords->front() && *passwords->front() == login.passwordField) {
    done(TLoginThrottle::TOutcome::accepted);
    // The record is complete before the client can learn of the login.
    record_->SetUserId(login.userField);
    record_->SetConnType(static_cast<int>(login.kind));
    return SendReply(ReplyLoginTrue);
  }
  done(TLoginThrottle::TOutcome::refused);
  SendReply(ReplyLoginFalsePass);
  return false;
}

bool TWorkThread::HandleSqlCommand(const std::string& message) {
  if (!workersRun_.IsSet() || !clients_.Contains(record_)) return false;
  const TSqlSender sender{UnquoteSqlText(record_->GetUserId()), sessionNumber_};
  const auto logRefused = [&](std::string_view sql, const std::string& reason) {
    Log("SQL refused (" + record_->GetUserId() + " from " + peer_ + "): " + reason + ": " +
        std::string(sql.substr(0, LoggedSqlLength)));
  };
  switch (ClassifyCommand(TConnectionKind::ckSql, message)) {
    case TCommandId::openSql: {
      const std::string_view sql = OpenSqlText(message);
      const QueryOutcome result = database_.QueryToText(sql, sender);
      if (result.outcome == TSqlOutcome::refused) logRefused(sql, result.reason);
      auto reply = BuildOpenSqlReply(result.outcome == TSqlOutcome::ok ? result.resultText : std::string());
      if (!reply) reply = BuildOpenSqlReply({});
      SendReply(*reply);
      return true;
    }
    case TCommandId::execSql: {
      const std::string_view sql = ExecSqlText(message);
      const TExecOutcome result = database_.ExecSqlText(sql, sender);
      if (result.outcome == TSqlOutcome::refused) logRefused(sql, result.reason);
      const bool ran = result.outcome == TSqlOutcome::ok && result.affectedRows != -1;
      SendReply(ran ? ReplyExecSqlTrue : ReplyExecSqlFalse);
      return true;
    }
    case TCommandId::versionQuery:
      SendReply(BuildVersionReply(paths_.VersionNo,
                                  UpdateSizeForOffer(paths_.ClientExePath, UpdateTrailerFor(paths_.ClientExePath))));
      return true;
    default:
      return false;
  }
}

bool TWorkThread::HandleUploadCommand(const std::string& message) {
  if (!workersRun_.IsSet()) return false;
  const TCommandId command = ClassifyCommand(TConnectionKind::ckUpload, message);
  if (command == TCommandId::upFileSave) {
    record_->ClearFiles();
    return true;
  }
  if (command != TCommandId::upFile && command != TCommandId::upNetDisk) return true;

  const TUploadReplies replies = UploadRepliesFor(command);
  const std::filesystem::path& base = command == TCommandId::upFile ? paths_.MailTempDir : paths_.NetDiskDir;
  const auto request = ParseUploadRequest(message);
  const auto target = request ? LocalPathUnder(base, request->relativePath) : std::nullopt;
  if (!target) {
    SendReply(replies.error);
    return true;
  }
  // Never onto an existing file; a missing folder fails here as well.
  const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    SendReply(replies.error);
    return true;
  }
  // Listed only now that the file is ours, so the end of the session deletes nothing it did not make.
  record_->AddFile(target->string());
  bool received = false;
  if (SendReply(replies.ready))
    received = ReceiveFile(fd, request->size);
  else
    ::close(fd);
  if (received) {
    SendReply(replies.finish);
    return true;
  }
  ::unlink(target->c_str());
  record_->RemoveFile(target->string());
  SendReply(replies.error);
  return false;
}

bool TWorkThread::ReceiveFile(int fd, std::int64_t size) {
  TSessionSocket socket(socket_, workersRun_, timings_.pollInterval);
  std::vector<char> buffer(FileBufferSize);
  std::size_t filled = 0;
  std::int64_t remaining = size;
  bool ok = true;
  while (ok && remaining > 0) {
    const std::size_t want = std::min<std::size_t>(
        TransferBlockSize, static_cast<std::size_t>(std::min<std::int64_t>(remaining, FileBufferSize - filled)));
    std::size_t got = 0;
    // A closed connection fails at once; silence fails after the idle limit.
    if (socket.ReceiveSome(buffer.data() + filled, want, got, timings_.idleLimit) != TSessionIoResult::ok) {
      ok = false;
      break;
    }
    filled += got;
    remaining -= static_cast<std::int64_t>(got);
    if (filled == buffer.size() || remaining == 0) {
      ok = WriteAll(fd, buffer.data(), filled);
      filled = 0;
    }
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::optional<TWorkThread::DownloadTarget> TWorkThread::ResolveDownloadRequest(const std::string& message) {
  DownloadTarget target;
  const TCommandId command = ClassifyCommand(TConnectionKind::ckDownload, message);
  std::optional<std::filesystem::path> path;
  switch (command) {
    case TCommandId::downFileName:
    case TCommandId::downNetDisk: {
      const auto relative = ParseDownloadRequestPath(message);
      if (relative)
        path = LocalPathUnder(command == TCommandId::downFileName ? paths_.MailTempDir : paths_.NetDiskDir, *relative);
      break;
    }
    case TCommandId::downUpExe: path = paths_.UpdaterPath; break;
    case TCommandId::versionQuery: path = paths_.ClientExePath; break;
    default: return std::nullopt;
  }
  if (path) {
    target.path = *path;
    if (command == TCommandId::downUpExe || command == TCommandId::versionQuery) {
      target.trailer = UpdateTrailerFor(*path);
      target.size = UpdateSizeForOffer(*path, target.trailer);
    } else {
      target.size = FileSizeForOffer(*path);
    }
  }
  if (target.size > 0)
    target.reply = command == TCommandId::versionQuery ? BuildVersionReply(paths_.VersionNo, target.size)
                                                      : BuildFileSizeReply(target.size);
  else
    target.reply = std::string(ReplyNoFile);
  return target;
}

bool TWorkThread::HandleDownloadCommand(const std::string& message) {
  if (!workersRun_.IsSet()) return false;
  if (const auto target = ResolveDownloadRequest(message)) {
    if (target->size <= 0) {
      SendReply(target->reply);
      return false;
    }
    record_->ClearFiles();
    record_->AddFile(target->path.string());
    if (!target->trailer.empty()) record_->AddFile(target->trailer.string());
    selectedSize_ = target->size;
    SendReply(target->reply);
    return true;
  }
  if (ClassifyCommand(TConnectionKind::ckDownload, message) != TCommandId::downBegin) return false;
  if (record_->FileCount() == 0) return false;
  if (record_->FileCount() == 1) return SendFileBlocks(record_->GetFile(0), selectedSize_);
  // An update file, with its signature file behind it.
  const auto trailer = static_cast<std::int64_t>(UpdateTrailerSize);
  return SendFileBlocks(record_->GetFile(0), selectedSize_ - trailer) && SendFileBlocks(record_->GetFile(1), trailer);
}

bool TWorkThread::SendFileBlocks(const std::filesystem::path& path, std::int64_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  TSessionSocket socket(socket_, workersRun_, timings_.pollInterval);
  std::vector<char> buffer(FileBufferSize);
  std::int64_t remaining = size;
  bool ok = true;
  // Exactly the announced bytes: a file that grew is cut there, one that shrank stops short.
  while (ok && remaining > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, FileBufferSize));
    ssize_t n = 0;
    do {
      n = ::read(fd, buffer.data(), want);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ok = false;
      break;
    }
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t at = 0; ok && at < chunk.size(); at += TransferBlockSize) {
      ok = workersRun_.IsSet() &&
           socket.SendAll(chunk.substr(at, TransferBlockSize), timings_.idleLimit) == TSessionIoResult::ok;
    }
    remaining -= n;
  }
  ::close(fd);
  return ok;
}

bool TWorkThread::SendReply(std::string_view text) {
  if (!workersRun_.IsSet()) return false;
  TSessionSocket socket(socket_, workersRun_, timings_.pollInterval);
  return socket.SendAll(text, timings_.idleLimit) == TSessionIoResult::ok;
}

bool TWorkThread::IsIdle(std::chrono::milliseconds limit, Clock::time_point since) const {
  return !workersRun_.IsSet() || Clock::now() - since > limit;
}

void TWorkThread::DeleteUncommittedUploads() {
  if (!record_) return;
  std::vector<std::string> files;
  record_->GetFiles(files);
  for (const auto& file : files) ::unlink(file.c_str());  // one that cannot go stays
  record_->ClearFiles();
}

void TWorkThread::CloseConnection() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

void TWorkThread::Log(std::string_view text) const {
  if (log_) log_(std::string(text));
}

}  // namespace arv
