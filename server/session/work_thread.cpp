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
#include <new>
#include <vector>

#include "arv/common/update_trailer.h"
#include "arv/platform/core/file_io.h"
#include "arv/protocol/protocol.h"
#include "served_paths.h"
#include "session_socket.h"
#include "update_offer.h"

namespace arv {

namespace {

using detail::TSessionIoResult;
using detail::TSessionSocket;

constexpr std::size_t LoggedSqlLength = 200;
// File bytes are read, written, received and sent in runs of this size.
constexpr std::size_t FileBufferSize = 4 * FileBlockSize;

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

bool TSessionLink::CutIfNotLoggedIn() {
  std::scoped_lock lock(mutex_);
  if (fd_ < 0 || loggedIn_.load() || cut_) return false;
  // The session finds the connection closed at its next receive, and ends.
  ::shutdown(fd_, SHUT_RDWR);
  cut_ = true;
  return true;
}

void TSessionLink::MarkLoggedIn() {
  std::scoped_lock lock(mutex_);
  loggedIn_.store(true);
}

void TSessionLink::Close() {
  std::scoped_lock lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TWorkThread::TWorkThread(std::shared_ptr<TSessionLink> link, const TRunFlag& workersRun, TSessionDatabase& database,
                         TSocketClients& clients, TClientPtr record)
    : link_(std::move(link)),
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
  peer_ = PeerAddress(link_->Fd());
  try {
    Serve();
  } catch (const std::exception& e) {
    Log(std::string("session ended: ") + e.what());
  } catch (...) {
    Log("session ended");
  }
  if (kind_ == static_cast<int>(TConnectionKind::ckUpload)) DeleteUncommittedUploads();
  // The record goes before the socket: once the descriptor is closed its number may come back
  // from accept at once, and the new connection must find no record of this one.
  if (record_) clients_.Remove(record_);
  CloseConnection();
}

void TWorkThread::Serve() {
  auto lastHandled = Clock::now();
  std::string first;
  if (!record_ || !ReadFrame(first, accepted_ + timings_.loginDeadline) || !clients_.Contains(record_) ||
      !HandleLogin(first))
    return;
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

bool TWorkThread::ReadFrame(std::string& payload, std::optional<Clock::time_point> deadline) {
  TSessionSocket socket(link_->Fd(), workersRun_);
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
    if (socket.ReceiveSomeBy(buffer.data(), want, got, deadline) != TSessionIoResult::ok) return false;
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
    // The record is complete before the client can learn of the login, and the listener no longer
    // takes the connection for a silent one.
    record_->SetUserId(login.userField);
    record_->SetConnType(static_cast<int>(login.kind));
    link_->MarkLoggedIn();
    return SendReply(ReplyLoginTrue);
  }
  done(TLoginThrottle::TOutcome::refused);
  SendReply(ReplyLoginFalsePass);
  return false;
}

bool TWorkThread::HandleSqlCommand(const std::string& message) {
  if (!workersRun_.IsSet() || !clients_.Contains(record_)) return false;
  const TSqlSender sender{UnquoteSqlText(record_->GetUserId()), sessionNumber_};
  // One client statement: its outcome, or its failure when memory ran out on the way; what did
  // not run is logged.
  const auto run = [&](std::string_view sql, auto call) {
    decltype(call()) result;
    std::string_view failure;
    try {
      result = call();
      if (result.outcome == TSqlOutcome::refused) failure = "refused";
    } catch (const std::bad_alloc&) {
      result = {};
      result.reason = "out of memory";
      failure = "failed";
    }
    if (!failure.empty())
      Log("SQL " + std::string(failure) + " (" + record_->GetUserId() + " from " + peer_ + "): " + result.reason +
          ": " + std::string(sql.substr(0, LoggedSqlLength)));
    return result;
  };
  switch (ClassifyCommand(TConnectionKind::ckSql, message)) {
    case TCommandId::openSql: {
      const std::string_view sql = OpenSqlText(message);
      QueryOutcome result = run(sql, [&] { return database_.QueryToText(sql, sender); });
      if (result.outcome != TSqlOutcome::ok) result.result = TResultSetWriter();
      SendQueryReply(result.result);
      return true;
    }
    case TCommandId::execSql: {
      const std::string_view sql = ExecSqlText(message);
      const TExecOutcome result = run(sql, [&] { return database_.ExecSqlText(sql, sender); });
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
    CommitUploads();
    return true;
  }
  if (command != TCommandId::upFile && command != TCommandId::upNetDisk) return true;

  const TUploadReplies replies = UploadRepliesFor(command);
  const std::filesystem::path& base = command == TCommandId::upFile ? paths_.MailTempDir : paths_.NetDiskDir;
  const auto request = ParseUploadRequest(message);
  auto parts = request ? detail::LocalNameParts(request->relativePath) : std::nullopt;
  TUploadFile upload;
  // Never onto an existing file; a missing folder, or one reached through a link, fails here too.
  if (!parts || !upload.Begin(base, std::move(*parts))) {
    SendReply(replies.error);
    return true;
  }
  const std::string target = upload.TargetPath().string();
  // Listed only now that the marker is ours, so the end of the session deletes nothing it did not make.
  record_->AddFile(target);
  if (SendReply(replies.ready) && ReceiveFile(upload.Fd(), request->size) && upload.Complete()) {
    uploads_.push_back(std::move(upload));
    SendReply(replies.finish);
    return true;
  }
  upload.Discard();
  record_->RemoveFile(target);
  SendReply(replies.error);
  return false;
}

bool TWorkThread::ReceiveFile(int fd, std::int64_t size) {
  TSessionSocket socket(link_->Fd(), workersRun_);
  std::vector<char> buffer(FileBufferSize);
  std::size_t filled = 0;
  std::int64_t remaining = size;
  bool stored = true;
  while (remaining > 0) {
    // What fills the buffer, never more than the bytes still due.
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(remaining, FileBufferSize - filled));
    std::size_t got = 0;
    // A closed connection fails at once; silence fails after the idle limit.
    if (socket.ReceiveSome(buffer.data() + filled, want, got, timings_.idleLimit) != TSessionIoResult::ok)
      return false;
    filled += got;
    remaining -= static_cast<std::int64_t>(got);
    if (filled == buffer.size() || remaining == 0) {
      // After a failed write the bytes are still taken off the connection, only no longer stored.
      if (stored && !WriteAll(fd, buffer.data(), filled)) stored = false;
      filled = 0;
    }
  }
  return stored;
}

std::optional<TWorkThread::TDownloadTarget> TWorkThread::ResolveDownloadRequest(const std::string& message) {
  TDownloadTarget target;
  const TCommandId command = ClassifyCommand(TConnectionKind::ckDownload, message);
  switch (command) {
    case TCommandId::downFileName:
    case TCommandId::downNetDisk: {
      target.base = command == TCommandId::downFileName ? paths_.MailTempDir : paths_.NetDiskDir;
      const auto relative = ParseDownloadRequestPath(message);
      auto parts = relative ? detail::LocalNameParts(*relative) : std::nullopt;
      if (!parts) break;
      target.parts = std::move(*parts);
      target.path = target.base;
      for (const std::string& part : target.parts) target.path /= part;
      const int fd = detail::OpenServedFile(target.base, target.parts);
      target.size = fd < 0 ? -1 : FileSizeForOffer(fd);
      if (fd >= 0) ::close(fd);
      break;
    }
    case TCommandId::downUpExe:
    case TCommandId::versionQuery:
      target.path = command == TCommandId::downUpExe ? paths_.UpdaterPath : paths_.ClientExePath;
      target.trailer = UpdateTrailerFor(target.path);
      target.size = UpdateSizeForOffer(target.path, target.trailer);
      break;
    default:
      return std::nullopt;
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
  if (auto target = ResolveDownloadRequest(message)) {
    if (target->size <= 0) {
      SendReply(target->reply);
      return false;
    }
    record_->ClearFiles();
    record_->AddFile(target->path.string());
    if (!target->trailer.empty()) record_->AddFile(target->trailer.string());
    const std::string reply = target->reply;
    selected_ = std::move(*target);
    SendReply(reply);
    return true;
  }
  if (ClassifyCommand(TConnectionKind::ckDownload, message) != TCommandId::downBegin) return false;
  if (!selected_) return false;
  const auto sendFile = [this](int fd, std::int64_t size) {
    if (fd < 0) return false;
    const bool sent = SendFileBlocks(fd, size);
    ::close(fd);
    return sent;
  };
  // Opened afresh, the same way as for its size: a link put in its place meanwhile is not followed.
  const int fd = selected_->parts.empty() ? ::open(selected_->path.c_str(), O_RDONLY | O_CLOEXEC)
                                          : detail::OpenServedFile(selected_->base, selected_->parts);
  if (selected_->trailer.empty()) return sendFile(fd, selected_->size);
  // An update file, with its signature file behind it.
  const auto trailerSize = static_cast<std::int64_t>(UpdateTrailerSize);
  return sendFile(fd, selected_->size - trailerSize) &&
         sendFile(::open(selected_->trailer.c_str(), O_RDONLY | O_CLOEXEC), trailerSize);
}

bool TWorkThread::SendFileBlocks(int fd, std::int64_t size) {
  TSessionSocket socket(link_->Fd(), workersRun_);
  // Exactly the announced bytes: a file that grew is cut there, one that shrank stops short.
  const TSessionIoResult direct = socket.SendFromFile(fd, static_cast<std::size_t>(size), timings_.idleLimit);
  if (direct != TSessionIoResult::unsupported) return direct == TSessionIoResult::ok;
  // A file that cannot be sent from its pages goes through a buffer.
  std::vector<char> buffer(FileBufferSize);
  std::int64_t remaining = size;
  bool ok = true;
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
    // The stop and the idle limit are looked at between the sends that move the run.
    ok = workersRun_.IsSet() && socket.SendAll(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                                               timings_.idleLimit) == TSessionIoResult::ok;
    remaining -= n;
  }
  return ok;
}

bool TWorkThread::SendReply(std::string_view text) {
  if (!workersRun_.IsSet()) return false;
  TSessionSocket socket(link_->Fd(), workersRun_);
  return socket.SendAll(text, timings_.idleLimit) == TSessionIoResult::ok;
}

bool TWorkThread::SendQueryReply(TResultSetWriter& result) {
  if (!workersRun_.IsSet()) return false;
  auto header = MakeResultHeader(result.Size());
  if (!header) {
    result = TResultSetWriter();
    header = MakeResultHeader(0);
  }
  // The text goes out as it is kept, behind the header, without being joined first.
  const std::vector<std::string> pieces = result.TakePieces();
  std::vector<std::string_view> views;
  views.reserve(pieces.size() + 1);
  views.emplace_back(*header);
  for (const std::string& piece : pieces) views.emplace_back(piece);
  TSessionSocket socket(link_->Fd(), workersRun_);
  return socket.SendAll(views, timings_.idleLimit) == TSessionIoResult::ok;
}

bool TWorkThread::IsIdle(std::chrono::milliseconds limit, Clock::time_point since) const {
  return !workersRun_.IsSet() || Clock::now() - since > limit;
}

void TWorkThread::CommitUploads() {
  for (TUploadFile& upload : uploads_) upload.Commit();
  uploads_.clear();
  record_->ClearFiles();
}

void TWorkThread::DeleteUncommittedUploads() {
  // A file that cannot be deleted stays.
  for (TUploadFile& upload : uploads_) upload.Discard();
  uploads_.clear();
  if (record_) record_->ClearFiles();
}

void TWorkThread::CloseConnection() {
  if (link_) link_->Close();
}

void TWorkThread::Log(std::string_view text) const {
  if (log_) log_(std::string(text));
}

}  // namespace arv
