/*
 * Passes messages between processes over a Unix stream socket whose file name is derived from a
 * caption. A sender connects, checks who runs the endpoint, writes one frame and waits for the
 * answer on the same connection. On the receiving side a background thread accepts and reads
 * frames into a queue and signals an eventfd; the owner's thread then takes the queue and runs the
 * handlers. A data message is answered after its handler returns, a quit as soon as it has been
 * read. The fake messenger replaces the sending side with an in-memory set of captions and a log
 * of calls.
 */
#include "arv/platform/desktop/window_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/locked_file.h"

namespace arv {

namespace {

using Clock = std::chrono::steady_clock;

// A frame is one kind byte, a 4-byte big-endian length and the data. The answer is either
// kAnswerHandled plus an 8-byte result, or kAnswerDenied alone.
constexpr char kKindData = 'C';
constexpr char kKindQuit = 'Q';
constexpr char kAnswerHandled = 'R';
constexpr char kAnswerDenied = 'D';
// 16 MiB, checked by the sender before it connects and by the receiver before it allocates.
constexpr std::uint32_t kMaxMessage = 16u << 20;
// How long the receiver's thread gives a sender to deliver a whole message.
constexpr std::chrono::milliseconds kReadLimit{5000};

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The high four bits come first: 'O' is 0x4F and becomes "4f". The unsigned loop variable
    // keeps bytes from 0x80 up from turning into negative indexes.
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0xF]);
  }
  return out;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr, std::string* error) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  // The ending NUL must fit too, so a path of exactly sizeof sun_path bytes is already too long.
  // Hex doubles the caption's length, so long captions can end here.
  if (s.size() >= sizeof addr.sun_path) return Fail(error, "socket path too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Our own user, and root when acceptRoot is set.
bool PeerUidMatches(int fd, bool acceptRoot = false) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // For a Unix stream socket the kernel supplies these credentials, so the peer cannot choose them
  // in its message. If they cannot be read, the peer counts as a stranger.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid() || (acceptRoot && cred.uid == 0);
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A passed deadline must give 0, since poll takes a negative time-out as "wait forever". The
  // upper cap keeps the cast within int.
  if (left <= 0) return 0;
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

enum class TIo { Ok, Closed, TimedOut, Error, Stopped };

// Waits until fd is ready for events or the deadline passes; a readable stopFd ends the wait too.
TIo WaitFor(int fd, short events, Clock::time_point deadline, int stopFd = -1) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    int rc = ::poll(fds, stopFd >= 0 ? 2 : 1, MsLeft(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return TIo::Error;
    // Stop is looked at before fd, so a stopping endpoint does not go on reading from a sender
    // that keeps delivering.
    if (stopFd >= 0 && (fds[1].revents & POLLIN)) return TIo::Stopped;
    if (rc == 0) return TIo::TimedOut;
    // A hang-up or error on fd also lands here; the caller's next recv or send then reports it.
    return TIo::Ok;
  }
}

TIo ReadExact(int fd, char* data, std::size_t size, Clock::time_point deadline, int stopFd = -1) {
  while (size > 0) {
    // Reading comes before waiting, so bytes that have already arrived are returned even when the
    // deadline has passed. Transfer relies on this to pick up a refusal after a failed write. A
    // size of 0 succeeds without touching the socket.
    ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return TIo::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return TIo::Error;
    if (TIo w = WaitFor(fd, POLLIN, deadline, stopFd); w != TIo::Ok) return w;
  }
  return TIo::Ok;
}

TIo WriteExact(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would
    // end the process by default.
    ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return TIo::Error;
    if (TIo w = WaitFor(fd, POLLOUT, deadline); w != TIo::Ok) return w;
  }
  return TIo::Ok;
}

// Fills from the last byte backwards: 300 in 4 bytes becomes 00 00 01 2C.
void PutBigEndian(char* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

std::uint64_t GetBigEndian(const char* in, int bytes) {
  std::uint64_t value = 0;
  // Without the unsigned cast a byte such as 0xFF could be sign-extended and overwrite the higher
  // bytes already gathered.
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

void Answer(int fd, std::int64_t result) {
  char reply[9];
  reply[0] = kAnswerHandled;
  // A negative result travels as its two's complement bits: -1 is sent as eight FF bytes, and
  // Transfer casts it back to -1.
  PutBigEndian(reply + 1, static_cast<std::uint64_t>(result), 8);
  WriteExact(fd, reply, sizeof reply, Clock::now() + std::chrono::seconds(1));
}

// Owns one descriptor and closes it at scope end; -1 means none. Copying is deleted because two
// owners would close the same number twice.
struct TConnection {
  int fd = -1;
  explicit TConnection(int f) : fd(f) {}
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() {
    if (fd >= 0) ::close(fd);
  }
};

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// A caption may hold any bytes, including a slash or GBK text, so hex makes it a plain file name.
// Different captions give different names: "OA" becomes "ep-4f41". Both sides must build the path
// here to meet.
std::filesystem::path EndpointPath(const TSystemRoot& root, std::string_view caption) {
  return root.RuntimeFolder() / ("ep-" + Hex(caption));
}

// ---- sender ----

TSocketWindowMessenger::TSocketWindowMessenger(TSystemRoot root, std::chrono::milliseconds timeout)
    : root_(std::move(root)), timeout_(timeout) {}

namespace {

// Connects to the endpoint and, with sameUser, checks that it runs as our user. On failure *reply
// says why.
int ConnectChecked(const std::filesystem::path& path, std::chrono::milliseconds timeout, TEndpointReply& reply,
                   bool sameUser = true) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr, &reply.error)) {
    reply.status = TEndpointStatus::Failed;
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reply.status = TEndpointStatus::Failed;
    reply.error = "socket: " + ErrnoText(errno);
    return -1;
  }
  // A full backlog makes connect wait; the send time-out bounds that wait.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) {
      // No file at all, or a socket file nobody listens on, such as one left by a crash.
      reply.status = TEndpointStatus::NoEndpoint;
    } else if (err == EAGAIN || err == EWOULDBLOCK || err == EINPROGRESS) {
      reply.status = TEndpointStatus::TimedOut;
    } else if (err == EACCES || err == EPERM) {
      // Permissions kept us out, as happens with another user's 0700 runtime folder.
      reply.status = TEndpointStatus::Refused;
    } else {
      reply.status = TEndpointStatus::Failed;
    }
    reply.error = "connect " + path.string() + ": " + ErrnoText(err);
    return -1;
  }
  if (sameUser && !PeerUidMatches(fd)) {
    ::close(fd);
    reply.status = TEndpointStatus::Refused;
    reply.error = "endpoint " + path.string() + " runs as another user";
    return -1;
  }
  // Only after connect, which needs a blocking socket for the send time-out to bound its wait.
  SetNonBlocking(fd);
  return fd;
}

}  // namespace

// Connects and hangs up without sending a byte; the receiver's thread sees the close and queues
// nothing. An endpoint of another user counts as absent.
bool TSocketWindowMessenger::Exists(std::string_view caption) {
  TEndpointReply reply;
  int fd = ConnectChecked(EndpointPath(root_, caption), timeout_, reply);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEndpointReply TSocketWindowMessenger::Send(std::string_view caption, std::string_view data) {
  return Transfer(caption, kKindData, data);
}

TEndpointReply TSocketWindowMessenger::PostQuit(std::string_view caption) { return Transfer(caption, kKindQuit, {}); }

// Skips the user check that Exists makes, so Refused can only come from file permissions here. A
// stale socket file gives NoEndpoint and thus false.
bool TSocketWindowMessenger::Listening(std::string_view caption) {
  TEndpointReply reply;
  const int fd = ConnectChecked(EndpointPath(root_, caption), timeout_, reply, false);
  if (fd >= 0) ::close(fd);
  // A full backlog or a folder we may not enter still means somebody is there.
  return fd >= 0 || reply.status == TEndpointStatus::TimedOut || reply.status == TEndpointStatus::Refused;
}

TEndpointReply TSocketWindowMessenger::Transfer(std::string_view caption, char kind, std::string_view data) {
  TEndpointReply reply;
  if (data.size() > kMaxMessage) {
    reply.error = "message too long";
    return reply;
  }
  // Taken before connecting, so time spent there is taken off what remains for the frame and the
  // answer.
  const Clock::time_point deadline = Clock::now() + timeout_;
  // A quit carries nothing to keep from an impostor, so root may post it to an endpoint of another
  // user; that receiver decides whether it takes quits from root.
  const bool sameUser = !(kind == kKindQuit && ::geteuid() == 0);
  int fd = ConnectChecked(EndpointPath(root_, caption), timeout_, reply, sameUser);
  if (fd < 0) return reply;
  TConnection conn(fd);

  std::string frame(5, '\0');
  frame[0] = kind;
  // Four bytes are enough because kMaxMessage was checked above. Sending "slow" gives 'C', 00 00
  // 00 04 and the text, 9 bytes in all.
  PutBigEndian(frame.data() + 1, data.size(), 4);
  frame.append(data);
  TIo io = WriteExact(fd, frame.data(), frame.size(), deadline);
  char answer[9];
  // A receiver that refuses us answers at once and closes, so our write may fail while its answer
  // is already waiting: read it either way.
  const TIo written = io;
  // Just one byte first, since a refusal has no more; asking for nine would end as Closed. For
  // data this is also where the sender waits while the handler runs.
  io = ReadExact(fd, answer, 1, deadline);
  if (io == TIo::Ok && answer[0] == kAnswerDenied) {
    reply.status = TEndpointStatus::Refused;
    reply.error = "the endpoint refused us";
    return reply;
  }
  // Unless we were refused, a failed write decides the outcome, whatever the read returned.
  if (written != TIo::Ok) io = written;
  if (io == TIo::Ok && answer[0] != kAnswerHandled) {
    reply.error = "unexpected answer from the endpoint";
    return reply;
  }
  if (io == TIo::Ok) io = ReadExact(fd, answer + 1, 8, deadline);
  switch (io) {
    case TIo::Ok:
      reply.status = TEndpointStatus::Delivered;
      reply.result = static_cast<std::int64_t>(GetBigEndian(answer + 1, 8));
      break;
    case TIo::TimedOut:
      reply.status = TEndpointStatus::TimedOut;
      reply.error = "no answer in time";
      break;
    case TIo::Closed:
      reply.error = "the endpoint closed without an answer";
      break;
    default:
      reply.error = "transfer failed: " + ErrnoText(errno);
      break;
  }
  return reply;
}

// ---- fake sender ----

void TFakeWindowMessenger::SetPresent(std::string_view caption, bool present) {
  std::scoped_lock lock(mutex_);
  if (present) {
    present_.emplace(caption);
  } else if (auto it = present_.find(caption); it != present_.end()) {
    present_.erase(it);
  }
}

void TFakeWindowMessenger::SetSendResult(std::int64_t result) {
  std::scoped_lock lock(mutex_);
  result_ = result;
}

bool TFakeWindowMessenger::Exists(std::string_view caption) {
  std::scoped_lock lock(mutex_);
  // Logged before the lookup, so calls for absent captions show up in Calls too.
  calls_.push_back({Call::Exists, std::string(caption), {}});
  return present_.contains(caption);
}

// Takes no lock itself: Send and PostQuit call it with mutex_ held.
TEndpointReply TFakeWindowMessenger::Answer(std::string_view caption) const {
  TEndpointReply reply;
  if (present_.contains(caption)) {
    reply.status = TEndpointStatus::Delivered;
    reply.result = result_;
  } else {
    reply.status = TEndpointStatus::NoEndpoint;
  }
  return reply;
}

TEndpointReply TFakeWindowMessenger::Send(std::string_view caption, std::string_view data) {
  std::scoped_lock lock(mutex_);
  calls_.push_back({Call::Send, std::string(caption), std::string(data)});
  return Answer(caption);
}

TEndpointReply TFakeWindowMessenger::PostQuit(std::string_view caption) {
  std::scoped_lock lock(mutex_);
  calls_.push_back({Call::PostQuit, std::string(caption), {}});
  TEndpointReply reply = Answer(caption);
  // A real endpoint answers a quit with 0 as well, so the configured result applies to Send only.
  reply.result = 0;
  return reply;
}

bool TFakeWindowMessenger::Listening(std::string_view caption) {
  std::scoped_lock lock(mutex_);
  calls_.push_back({Call::Listening, std::string(caption), {}});
  return present_.contains(caption);
}

std::vector<TFakeWindowMessenger::Call> TFakeWindowMessenger::Calls() const {
  std::scoped_lock lock(mutex_);
  return calls_;
}

// ---- receiver ----

struct TWindowEndpoint::State {
  struct Message {
    char kind;
    std::string data;
    // For data, the sender's open connection, kept until its handler has returned and the answer
    // is written.
    int fd;  // -1 for a quit, which was answered on arrival
  };

  std::filesystem::path socketPath;
  bool acceptRoot = false;
  TFileLock captionLock;  // tells a live endpoint from a socket file left behind by a crash
  int listenFd = -1;
  int stopFd = -1;    // eventfd: ends the thread
  int notifyFd = -1;  // eventfd: messages wait
  std::thread thread;
  // Guards queue, the one member that both threads change while the endpoint runs.
  std::mutex mutex;
  std::deque<Message> queue;

  // The thread must be joined before anything it uses is closed. Handlers run in the dispatching
  // thread, so one that closes the endpoint does not make the receiver thread join itself.
  ~State() {
    if (stopFd >= 0) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(stopFd, &one, sizeof one);
      (void)ignored;
    }
    if (thread.joinable()) thread.join();
    // Senders still waiting see their connection close without an answer.
    for (Message& m : queue)
      if (m.fd >= 0) ::close(m.fd);
    // Set only after a successful bind, so an Open that failed earlier does not delete a file it
    // did not create. captionLock is released after this body, so no successor can have bound the
    // path yet.
    if (listenFd >= 0) {
      ::unlink(socketPath.c_str());
      ::close(listenFd);
    }
    for (int fd : {stopFd, notifyFd})
      if (fd >= 0) ::close(fd);
  }

  // Serves connections one after another; kReadLimit keeps a slow sender from holding up the
  // others for long.
  void Run() {
    for (;;) {
      pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      if (!Receive(fd)) return;
    }
  }

  // Reads one message from a new connection and queues it; false when the endpoint is stopping.
  bool Receive(int fd) {
    TConnection conn(fd);
    if (!PeerUidMatches(fd, acceptRoot)) {
      char denied = kAnswerDenied;
      WriteExact(fd, &denied, 1, Clock::now() + std::chrono::seconds(1));
      return true;
    }
    const Clock::time_point deadline = Clock::now() + kReadLimit;
    char header[5];
    TIo io = ReadExact(fd, header, sizeof header, deadline, stopFd);
    if (io == TIo::Stopped) return false;
    if (io != TIo::Ok) return true;  // a presence probe, or a sender that gave up
    if (header[0] != kKindData && header[0] != kKindQuit) return true;
    std::uint64_t size = GetBigEndian(header + 1, 4);
    // Checked before allocating, as the 4-byte length could otherwise ask for almost 4 GiB.
    if (size > kMaxMessage) return true;
    std::string data(static_cast<std::size_t>(size), '\0');
    io = ReadExact(fd, data.data(), data.size(), deadline, stopFd);
    if (io == TIo::Stopped) return false;
    if (io != TIo::Ok) return true;

    Message message{header[0], std::move(data), -1};
    if (message.kind == kKindQuit) {
      Answer(fd, 0);  // a posted message: the sender does not wait for its handling
    } else {
      // Takes the descriptor away from conn, which would otherwise close it on return and leave
      // the sender without its result.
      message.fd = std::exchange(conn.fd, -1);
    }
    {
      std::scoped_lock lock(mutex);
      queue.push_back(std::move(message));
    }
    // Signalled after queueing: a dispatcher woken earlier could clear the signal, find the queue
    // empty and leave this message without a wake-up.
    std::uint64_t one = 1;
    ssize_t ignored = ::write(notifyFd, &one, sizeof one);
    (void)ignored;
    return true;
  }
};

TWindowEndpoint::TWindowEndpoint() = default;

TWindowEndpoint::~TWindowEndpoint() { Close(); }

void TWindowEndpoint::SetDataHandler(DataHandler handler) { dataHandler_ = std::move(handler); }

void TWindowEndpoint::SetQuitHandler(QuitHandler handler) { quitHandler_ = std::move(handler); }

bool TWindowEndpoint::IsOpen() const { return state_ != nullptr; }

// Becomes readable when messages wait, so an event loop can poll it and then call DispatchPending.
// It belongs to the open state and is closed by Close.
int TWindowEndpoint::NotifyFd() const { return state_ ? state_->notifyFd : -1; }

void TWindowEndpoint::Close() { state_.reset(); }

// Everything is built in a local state, and each early return lets its destructor undo the steps
// done so far. An endpoint that was already open is closed first, even if the new Open then fails.
bool TWindowEndpoint::Open(const TSystemRoot& root, std::string_view caption, std::string* error) {
  Close();
  if (!root.EnsureFolders(error)) return false;
  auto state = std::make_unique<State>();
  state->socketPath = EndpointPath(root, caption);
  // Copied for the receiver thread, so a later change takes effect at the next Open.
  state->acceptRoot = acceptRoot_;
  sockaddr_un addr{};
  if (!FillAddress(state->socketPath, addr, error)) return false;

  switch (state->captionLock.TryLock(LockFileFor(state->socketPath), TLockMode::Exclusive, 0600, error)) {
    case TFileLock::TTry::Acquired:
      break;
    case TFileLock::TTry::Busy:
      return Fail(error, "another window holds this caption");
    case TFileLock::TTry::Failed:
      return false;
  }
  // Only the lock shows that the file is a leftover; without holding it, this would cut off a live
  // endpoint. A missing file is the normal case.
  if (::unlink(state->socketPath.c_str()) != 0 && errno != ENOENT)
    return Fail(error, "cannot remove stale " + state->socketPath.string() + ": " + ErrnoText(errno));

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(error, "socket: " + ErrnoText(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (error) *error = "bind " + state->socketPath.string() + ": " + ErrnoText(errno);
    ::close(fd);
    return false;
  }
  state->listenFd = fd;  // from here on the state removes the socket file
  // The mode is set before listen, so no connection can be accepted while the file still has its
  // default permissions.
  if (::chmod(state->socketPath.c_str(), 0600) != 0 || ::listen(fd, 64) != 0)
    return Fail(error, "listen " + state->socketPath.string() + ": " + ErrnoText(errno));
  state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state->notifyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stopFd < 0 || state->notifyFd < 0) return Fail(error, "eventfd: " + ErrnoText(errno));
  // Moving the unique_ptr does not move the State itself, and its destructor joins the thread, so
  // the pointer stays valid as long as Run needs it.
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->Run(); });
  state_ = std::move(state);
  return true;
}

std::size_t TWindowEndpoint::DispatchPending() {
  if (!state_) return 0;
  std::uint64_t count = 0;
  // Resets the counter before the queue is taken. A message arriving in between joins this batch
  // and merely causes one extra, empty wake-up; the other order could lose its signal. The eventfd
  // is non-blocking, so this returns at once when nothing waits.
  ssize_t ignored = ::read(state_->notifyFd, &count, sizeof count);
  (void)ignored;
  std::deque<State::Message> batch;
  {
    std::scoped_lock lock(state_->mutex);
    // Swapping keeps the lock short, and the receiver can go on queueing while handlers run.
    batch.swap(state_->queue);
  }
  std::size_t handled = 0;
  // A handler may close the endpoint; the batch is ours, so the rest is still answered or dropped.
  while (!batch.empty()) {
    State::Message m = std::move(batch.front());
    batch.pop_front();
    TConnection conn(m.fd);
    // Quits count too, as do messages for which no handler is set.
    ++handled;
    if (m.kind == kKindQuit) {
      if (quitHandler_) quitHandler_();
      continue;
    }
    std::int64_t result = dataHandler_ ? dataHandler_(m.data) : 0;
    // Sent only now, so the sender's wait covers the whole handler; without a handler it gets 0.
    // conn then closes the connection.
    Answer(conn.fd, result);
  }
  return handled;
}

std::size_t TWindowEndpoint::WaitAndDispatch(std::chrono::milliseconds timeout) {
  if (!state_) return 0;
  // Runs handlers in the calling thread. Messages that came before the call end the wait at once,
  // because the eventfd stays readable until DispatchPending reads it.
  if (WaitFor(state_->notifyFd, POLLIN, Clock::now() + timeout) != TIo::Ok) return 0;
  return DispatchPending();
}

}  // namespace arv
