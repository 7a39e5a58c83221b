/*
 * Runs a request-and-reply connection on which one operation at a time blocks its caller while the
 * owner's pump hook keeps running. An operation enters through TOperation, sends a framed request,
 * collects the answer in replyText_ and parses it; file operations then lend the socket to a
 * transfer thread and poll that. closed_ is the stop signal they share: an abort, a lost link or a
 * failed connect sets it, waits end on it, and nothing here clears it. Callers connect first and
 * then log in, since a successful login sets the key for later requests.
 */
#include "arv/client/worksocket/work_socket.h"

#include "arv/client/worksocket/transfer_thread.h"
#include "socket_io.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arv {

namespace {

// True while text is still a proper beginning of full.
bool StillBeginning(std::string_view text, std::string_view full) {
  // Equal texts give false, since nothing is left to wait for. Against "abc", "ab" is true while
  // "abc" and "abd" are false.
  return text.size() < full.size() && full.substr(0, text.size()) == text;
}

}  // namespace

// Guards one public operation: refuses a second one while one waits, keeps the object alive until
// the operation has returned, and closes the socket on the way out once the object is closed.
class TWorkSocket::TOperation {
 public:
  explicit TOperation(TWorkSocket& socket) : keep_(socket.self_.lock()), socket_(socket) {
    // A refused second operation leaves entered_ false, so its destructor does not clear the flag
    // of the operation that is still running.
    if (!socket.inOperation_) {
      socket.inOperation_ = true;
      entered_ = true;
    }
  }
  ~TOperation() {
    if (entered_) {
      socket_.inOperation_ = false;
      socket_.CloseSocketIfClosed();
    }
  }  // keep_ goes last: it may destroy the object
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  std::shared_ptr<TWorkSocket> keep_;
  TWorkSocket& socket_;
  bool entered_ = false;
};

namespace {

// Clears the flag on each way out of a scope. It does not nest, since an inner one would clear the
// flag too early, so create it only after TOperation has let the caller in.
class TBusyFlag {
 public:
  explicit TBusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~TBusyFlag() { flag_ = false; }
  TBusyFlag(const TBusyFlag&) = delete;
  TBusyFlag& operator=(const TBusyFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

std::shared_ptr<TWorkSocket> TWorkSocket::Create(std::string host, std::uint16_t port, char kind) {
  std::shared_ptr<TWorkSocket> inner(new TWorkSocket(std::move(host), port, kind));
  // Operations lock this weak reference to the inner pointer. They therefore keep the object in
  // memory without holding back the owners' pointer, whose deleter has to run as soon as the last
  // owner lets go.
  inner->self_ = inner;
  TWorkSocket* raw = inner.get();
  // The owners' pointer: when the last one goes, the object is closed at once, and destroyed as
  // soon as no operation holds it any more.
  return std::shared_ptr<TWorkSocket>(raw, [holder = std::move(inner)](TWorkSocket* object) mutable {
    // Abort comes first, while holder still guarantees that the object exists; the reset may
    // destroy it.
    object->Abort();
    holder.reset();
  });
}

TWorkSocket::TWorkSocket(std::string host, std::uint16_t port, char kind)
    : host_(std::move(host)), port_(port), kind_(kind) {}

TWorkSocket::~TWorkSocket() {
  closed_.store(true);
  ClearRows();
  sockio::CloseDescriptor(fd_);
}

// closed_ and the pump hook are passed by address, so a change during a wait takes effect in that
// wait, while the timeout is copied. The context must not outlive this object.
sockio::TWaitContext TWorkSocket::Context() const {
  sockio::TWaitContext ctx;
  ctx.abort = &closed_;
  ctx.idleLimit = receiveTimeout_;
  ctx.between = &pumpHook_;
  return ctx;
}

void TWorkSocket::Pump() {
  if (pumpHook_) {
    // Runs a copy, because the hook may replace pumpHook_ while it is being called.
    TPumpHook hook = pumpHook_;
    hook();
  }
}

bool TWorkSocket::Reconnect() { return Connect(host_, port_); }

bool TWorkSocket::Connect(const std::string& host, std::uint16_t port) {
  TOperation op(*this);
  if (!op || closed_.load()) return false;
  // An existing connection is kept, whatever host and port were passed.
  if (fd_ >= 0) return true;
  fd_ = sockio::ConnectWithin(host, port, Context());
  if (fd_ < 0) closed_.store(true);  // a failed connect closes without the notification
  // The owner may abort from the pump hook during the wait, so even a connect that succeeded can
  // end with the object closed; op then closes the new descriptor.
  return !closed_.load();
}

// During an operation only the flag is set. The descriptor may still be in use by that operation
// or its transfer thread, and its number could be reused once closed, so TOperation closes it on
// the way out.
void TWorkSocket::Abort() {
  closed_.store(true);
  if (!inOperation_) CloseSocketIfClosed();
}

void TWorkSocket::CloseSocketIfClosed() {
  if (closed_.load()) sockio::CloseDescriptor(fd_);
}

void TWorkSocket::OnSocketError() {
  // Only the call that turns closed_ from false to true notifies, so an error that follows an
  // abort stays silent.
  if (!closed_.exchange(true)) RunNotification();
}

void TWorkSocket::RunNotification() {
  if (notified_ || !onError_) return;
  // Set before the callback runs, so that nothing the callback does can cause a second
  // notification. The copy below lets it replace onError_ safely.
  notified_ = true;
  TNotification notification = onError_;
  notification();
}

bool TWorkSocket::SendRequest(std::string_view message) {
  if (closed_.load() || fd_ < 0) return false;
  const auto frame = EncodeRequestFrame(scrambleKey_, message);
  if (!frame) return false;  // too long to frame: not sent, the connection stays usable
  const auto ctx = Context();
  switch (sockio::SendAll(fd_, *frame, ctx)) {
    case sockio::TIoResult::ok:
      break;
    case sockio::TIoResult::aborted:
      // An abort needs no OnSocketError, because the object is already closed.
      return false;
    default:
      OnSocketError();
      return false;
  }
  // Lets the owner's events run before the reply is read. An abort during this pause still returns
  // true here and is caught by the closed_ test at the start of ReceiveReply.
  sockio::PumpFor(requestPause_, ctx);
  return true;
}

// Gathers one reply in replyText_ and finds its end in one of three ways: by the length in its
// header, by a fixed text that is complete or no longer possible, or, for a file size, by a short
// silence. True means only that a reply came in; the caller must still check which one.
bool TWorkSocket::ReceiveReply(const TExpectedReplies& expected) {
  replyText_.clear();
  // Zero stands for a length that is not known yet.
  expectedLength_ = 0;
  const auto ctx = Context();
  char buffer[4096];
  for (;;) {
    if (closed_.load()) return false;
    // With 122 bytes expected and 100 already held, the limit below drops to 22, so bytes of a
    // later reply stay in the socket.
    std::size_t want = sizeof buffer;
    // Once the length is known, never read past the reply.
    if (expectedLength_ > 0)
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, expectedLength_ - replyText_.size()));
    std::size_t got = 0;
    const auto r = sockio::ReceiveSome(fd_, buffer, want, &got, ctx);
    if (r == sockio::TIoResult::aborted) return false;
    if (r != sockio::TIoResult::ok) {
      OnSocketError();
      return false;
    }
    replyText_.append(buffer, got);

    const TReplyProgress progress = CheckReplyProgress(expected.command, replyText_);
    // A length that is no number, or more than we will hold: the rest of the reply cannot be
    // told from what follows, so the connection is of no further use.
    if (progress.state == TReplyState::malformed || progress.expectedLength > maxReplyLength_ ||
        replyText_.size() > maxReplyLength_) {
      OnSocketError();
      return false;
    }
    expectedLength_ = progress.expectedLength;
    if (progress.state == TReplyState::incomplete) continue;

    // The server writes each reply in one piece, but it may arrive in several.
    if (std::any_of(expected.fixed.begin(), expected.fixed.end(),
                    [&](std::string_view f) { return !f.empty() && StillBeginning(replyText_, f); }))
      continue;
    if (!expected.sizeReply) return true;
    // The bare prefix has no digits yet, so it is still unfinished.
    if (StillBeginning(replyText_, ReplyFileSizePrefix) || replyText_ == ReplyFileSizePrefix) continue;
    if (replyText_.compare(0, ReplyFileSizePrefix.size(), ReplyFileSizePrefix) != 0) return true;
    // A size has no end mark: it is whole once no more bytes follow for a moment.
    for (;;) {
      // Digits can be split between reads: "12" and then "345" within the settle time must give
      // 12345. Each arrival therefore starts a new wait.
      const auto s = sockio::ReceiveWithin(fd_, buffer, sizeof buffer, &got, ReplySettleTime, ctx);
      if (s == sockio::TIoResult::aborted) return false;
      if (s != sockio::TIoResult::ok) return true;  // quiet (or closed behind the reply): whole
      replyText_.append(buffer, got);
      if (replyText_.size() > maxReplyLength_) {
        OnSocketError();
        return false;
      }
    }
  }
}

// Takes rows that are already parsed, so a bad reply never gets as far as clearing the old ones.
void TWorkSocket::ParseRows(TResultRows rows) {
  ClearRows();
  rows_ = std::move(rows);
}

int TWorkSocket::Login(std::string_view userField, std::string_view passwordField) {
  TOperation op(*this);
  if (!op || closed_.load()) return 0;
  const auto message = BuildLoginMessage(userField, passwordField, kind_);
  if (!message) return 0;  // a field over 99 bytes: nothing is sent
  if (!SendRequest(*message)) return 0;
  if (!ReceiveReply({TCommandId::unknown, {ReplyLoginTrue, ReplyLoginFalseUser, ReplyLoginFalsePass}}))
    return 0;
  const int result = ReadLoginReply(replyText_);
  // Set only on success, so the login message goes out under the earlier key and the next request
  // is the first to use this one. After a refusal the key is unchanged.
  if (result == 1) scrambleKey_ = std::string(userField);
  return result;
}

bool TWorkSocket::OpenSQL(std::string_view sql, int columnCount) {
  TOperation op(*this);
  if (!op) return false;
  // Comes after the op test, so that a refused nested call does not clear the busy flag of the
  // running one.
  TBusyFlag busy(busy_);
  if (closed_.load() || sql.empty()) return false;
  if (!SendRequest(BuildOpenSqlRequest(sql, std::min(columnCount, 99)))) return false;
  if (!ReceiveReply({TCommandId::openSql, {}})) return false;
  auto rows = ParseOpenSqlReply(replyText_);
  if (!rows) return false;  // the earlier rows stay
  ParseRows(std::move(*rows));
  return true;
}

bool TWorkSocket::GetRow(int index, TStringList& list) const {
  // Cleared before the range test, so a failure never leaves an old row behind. On success the
  // caller gets a copy that a later query cannot change.
  list.clear();
  if (index < 0 || index >= RowCount()) return false;
  list = rows_[static_cast<std::size_t>(index)];
  return true;
}

bool TWorkSocket::ExecSQL(std::string_view sql) {
  TOperation op(*this);
  if (!op) return false;
  TBusyFlag busy(busy_);
  if (closed_.load()) return false;
  if (!SendRequest(BuildExecSqlRequest(sql))) return false;
  if (!ReceiveReply({TCommandId::execSql, {ReplyExecSqlTrue, ReplyExecSqlFalse}})) return false;
  // False stands for a refusal by the server as well as for a failed exchange; IsClosed tells
  // whether the link survived.
  return IsExecSqlSuccess(replyText_);
}

template <class Thread>
bool TWorkSocket::RunTransfer(int fileFd, std::int64_t size) {
  TTransferFault fault;
  {
    // The thread works directly on closed_ and progress_. An Abort from the pump hook therefore
    // stops it, and the hook can watch the progress while this thread does nothing but wait and
    // pump.
    Thread thread(fd_, fileFd, size, progress_, closed_, receiveTimeout_);
    while (!thread.WaitDone(sockio::PumpSlice)) Pump();
    thread.Join();
    fault = thread.Fault();
  }
  switch (fault) {
    case TTransferFault::none:
      return true;
    case TTransferFault::linkLost:
      RunNotification();  // the thread only closed the object; the notification belongs here
      return false;
    case TTransferFault::aborted:
      return false;
    case TTransferFault::localFile:
    case TTransferFault::startFailed:
      // The stream is out of step with the server now.
      CloseQuietly();
      return false;
  }
  return false;
}

bool TWorkSocket::Upload(const std::filesystem::path& localPath, std::string_view serverName, bool netDisk) {
  TOperation op(*this);
  if (!op || closed_.load() || serverName.empty()) return false;
  const int fileFd = ::open(localPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fileFd < 0) return false;
  // Closes the file on each return below. RunTransfer joins its thread before returning, so the
  // descriptor is never closed under a running transfer.
  struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
  } closer{fileFd};
  struct stat st {};
  // Only a regular file has a size that can be announced beforehand and then sent in full.
  if (::fstat(fileFd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const std::int64_t size = st.st_size;
  // Stored before the range test, so the owner can also see the size of a file that is refused.
  transferSize_.store(size);
  // The server refuses what it cannot take; a size out of range is never put into a request.
  if (!IsValidTransferSize(size)) return false;

  const std::string_view ready = netDisk ? ReplyUpNetDiskReady : ReplyUpFileReady;
  const std::string_view finish = netDisk ? ReplyUpNetDiskFinish : ReplyUpFileFinish;
  const std::string_view error = netDisk ? ReplyUpNetDiskError : ReplyUpFileError;
  const TCommandId command = netDisk ? TCommandId::upNetDisk : TCommandId::upFile;
  const std::string request =
      netDisk ? BuildUpNetDiskRequest(serverName, size) : BuildUpFileRequest(serverName, size);
  if (!SendRequest(request)) return false;
  // No file byte may leave before the server says it is ready; the error text or any other reply
  // ends the upload with the link still in step.
  if (!ReceiveReply({command, {ready, error}}) || replyText_ != ready) return false;

  progress_.store(0);
  if (!RunTransfer<TUpFile>(fileFd, size)) return false;
  if (!ReceiveReply({command, {finish, error}}) || replyText_ != finish) return false;
  // Counted only after the server has confirmed the whole file, and read before progress_ goes
  // back to zero.
  totalBytes_.fetch_add(progress_.load());
  progress_.store(0);
  return true;
}

bool TWorkSocket::UpFile(const std::filesystem::path& localPath, std::string_view serverFileName) {
  return Upload(localPath, serverFileName, false);
}

bool TWorkSocket::UpNetDisk(const std::filesystem::path& localPath, std::string_view relativePath) {
  return Upload(localPath, relativePath, true);
}

void TWorkSocket::SaveUpFiles() {
  TOperation op(*this);
  if (!op) return;
  // No reply is awaited, so the caller does not learn whether the request arrived.
  SendRequest(CmdUpFileSave);
}

bool TWorkSocket::SaveUpFilesAndClose(std::chrono::milliseconds timeout) {
  TOperation op(*this);
  if (!op) return false;
  bool closedByServer = false;
  // Shutting down only the sending side lets the request go out in full, followed by an end of
  // stream, while the socket can still see the server close. True means that this happened within
  // the timeout; the object is closed either way.
  if (SendRequest(CmdUpFileSave) && ::shutdown(fd_, SHUT_WR) == 0) {
    closedByServer = sockio::WaitForPeerClose(fd_, timeout, Context()) == sockio::TIoResult::ok;
  }
  CloseQuietly();
  return closedByServer;
}

// Opens the local file before sending CmdDownBegin, because once the server has started sending, a
// local failure would leave unread file bytes in the stream.
bool TWorkSocket::Fetch(const std::filesystem::path& localPath, std::int64_t size) {
  const int fileFd = ::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fileFd < 0) return false;  // nothing was asked for yet: the connection stays usable
  bool ok = SendRequest(CmdDownBegin) && RunTransfer<TDownFile>(fileFd, size);
  // A delayed write error may show up only at close, so its result counts too.
  if (::close(fileFd) != 0) ok = false;
  return ok;
}

// Callers must already hold a TOperation; one taken here would be refused as a second operation.
// The true passed to ReceiveReply allows a size as the answer besides ReplyNoFile.
bool TWorkSocket::Download(std::string_view request, TCommandId command,
                           const std::filesystem::path& localPath, std::int64_t* announced) {
  if (closed_.load()) return false;
  progress_.store(0);
  if (!SendRequest(request)) return false;
  if (!ReceiveReply({command, {ReplyNoFile}, true})) return false;
  const auto size = ParseFileSizeReply(replyText_);
  if (!size) return false;  // no such file: no local file is made
  // Handed out before the range test, so the caller learns the announced size even when the
  // download is refused.
  if (announced) *announced = *size;
  transferSize_.store(*size);
  if (!IsValidTransferSize(*size)) return false;
  return Fetch(localPath, *size);
}

bool TWorkSocket::DownFile(std::string_view serverFileName, const std::filesystem::path& localPath) {
  TOperation op(*this);
  if (!op) return false;
  if (!Download(BuildDownFileRequest(serverFileName), TCommandId::downFileName, localPath, nullptr))
    return false;
  totalBytes_.fetch_add(progress_.load());
  return true;
}

bool TWorkSocket::DownNetDisk(std::string_view relativePath, const std::filesystem::path& localPath) {
  TOperation op(*this);
  if (!op) return false;
  if (!Download(BuildDownNetDiskRequest(relativePath), TCommandId::downNetDisk, localPath, nullptr))
    return false;
  totalBytes_.fetch_add(progress_.load());
  return true;
}

bool TWorkSocket::DownUpExe(const std::filesystem::path& localPath, std::int64_t& size) {
  TOperation op(*this);
  if (!op) return false;
  // Unlike DownFile and DownNetDisk, this does not add to totalBytes_. size keeps its old value if
  // no size arrives.
  return Download(CmdDownUpExe, TCommandId::downUpExe, localPath, &size);
}

// Skips the request that names a file and asks for its size, so an earlier exchange must have
// settled both with the server.
bool TWorkSocket::DownloadKnownSize(const std::filesystem::path& localPath, std::int64_t size) {
  TOperation op(*this);
  if (!op) return false;
  transferSize_.store(size);
  if (closed_.load()) return false;
  progress_.store(0);
  if (!IsValidTransferSize(size)) return false;
  return Fetch(localPath, size);
}

void TWorkSocket::CheckVersion(std::string_view ownVersion, std::int64_t& size, std::string& serverVersion) {
  // Cleared even when the call is refused, so an empty version means that none was obtained. size
  // is left alone if no reply arrives and becomes 0 if the reply holds no version.
  serverVersion.clear();
  TOperation op(*this);
  if (!op || closed_.load()) return;
  if (!SendRequest(BuildVersionQuery(ownVersion))) return;
  if (!ReceiveReply({TCommandId::versionQuery, {ReplyNoFile}, true})) return;
  if (const auto reply = ParseVersionReply(replyText_)) {
    serverVersion = reply->version;
    size = reply->size;
  } else {
    size = 0;
  }
}

std::int64_t TWorkSocket::QueryFileSize(std::string_view serverFileName) {
  TOperation op(*this);
  if (!op || closed_.load()) return -1;
  // The same request that starts DownFile, but without CmdDownBegin after it, so no file content
  // follows. A missing file and a failed exchange both give -1.
  if (!SendRequest(BuildDownFileRequest(serverFileName))) return -1;
  if (!ReceiveReply({TCommandId::downFileName, {ReplyNoFile}, true})) return -1;
  return ParseFileSizeReply(replyText_).value_or(-1);
}

}  // namespace arv
