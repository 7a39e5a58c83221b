#include "arv/server/session/socket_main.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace {

void LowerThreadPriority() {
  // On Linux the nice value is per thread; 0 names the calling one.
  [[maybe_unused]] int r = ::setpriority(PRIO_PROCESS, 0, 19);
}

// Errors that say nothing about the listening socket itself: the connection went before it was
// taken, or resources ran short for a while.
bool IsPassingAcceptError(int error) {
  switch (error) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case EPERM:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
    case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Descriptors kept free of sessions for the database connections, the files being moved and the
// process's own.
constexpr rlim_t DescriptorReserve = 128;

bool NeedsBackoff(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

void RaiseDescriptorLimit() {
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0 || descriptors.rlim_cur >= descriptors.rlim_max) return;
  descriptors.rlim_cur = descriptors.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &descriptors);
}

TSocketMain::TSocketMain(std::uint16_t port, const std::atomic<bool>& running)
    : port_(port), running_(running), workersRun_(true) {}

TSocketMain::~TSocketMain() { Stop(); }

TListenResult TSocketMain::BindAndListen() {
  if (listenSocket_ >= 0) return {true, {}};
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {false, "Error: " + ErrnoText(errno)};
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port_);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    return {false, "Error: " + ErrnoText(error)};
  }
  if (::listen(fd, ListenBacklog) != 0) {
    const int error = errno;
    ::close(fd);
    return {false, "listen ERROR!: " + ErrnoText(error)};
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  boundPort_ = ntohs(bound.sin_port);
  listenSocket_ = fd;
  return {true, {}};
}

bool TSocketMain::Configure(TSessionDatabase& database, TSessionPaths paths, TListenerOptions options, TServerLog log) {
  std::scoped_lock guard(stopMutex_);
  if (listenSocket_ < 0 || acceptThread_.joinable() || !listenerRun_.IsSet()) return false;
  database_ = &database;
  paths_ = std::move(paths);
  options_ = options;
  // Sessions may not take the descriptors that the database connections and the files need.
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY &&
      descriptors.rlim_cur > 2 * DescriptorReserve)
    options_.maxConnections = std::min<std::size_t>(options_.maxConnections, descriptors.rlim_cur - DescriptorReserve);
  log_ = std::move(log);
  loginThrottle_ = std::make_unique<TLoginThrottle>(options_.loginThrottle);
  workersRun_.Set();
  accepting_ = true;
  acceptThread_ = std::thread([this] { Execute(); });
  return true;
}

void TSocketMain::Execute() {
  if (options_.lowestPriority) LowerThreadPriority();
  auto backoff = options_.acceptBackoffMin;
  bool failing = false;
  while (running_.load() && listenerRun_.IsSet()) {
    ReapFinishedSessions();
    pollfd fds[2] = {{listenSocket_, POLLIN, 0}, {listenerRun_.WakeFd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(options_.servicePoll.count()));
    if (!running_.load() || !listenerRun_.IsSet()) break;
    if (ready <= 0 || fds[0].revents == 0) continue;
    const int socket = ::accept4(listenSocket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket < 0) {
      const int error = errno;
      if (!IsPassingAcceptError(error)) {
        if (running_.load() && listenerRun_.IsSet()) Log("accept ERROR!: " + ErrnoText(error));
        break;
      }
      if (NeedsBackoff(error)) {
        if (!failing) Log("accept ERROR!: " + ErrnoText(error) + ", retrying");
        failing = true;
        // A descriptor held by a connection that never logged in is worth less than the one waiting.
        if ((error == EMFILE || error == ENFILE) && MakeRoom()) continue;
        listenerRun_.SleepFor(backoff);
        backoff = std::min(backoff * 2, options_.acceptBackoffMax);
      }
      continue;
    }
    failing = false;
    backoff = options_.acceptBackoffMin;
    const int one = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    AdmitAtCap(socket);
  }
  // Every session ends at its next look at the flag; their waits are woken at once.
  workersRun_.Clear();
  accepting_ = false;
}

std::size_t TSocketMain::LiveLocked() const {
  std::size_t live = 0;
  for (const auto& slot : sessions_)
    if (!slot->done) ++live;
  return live;
}

TSocketMain::SessionSlot* TSocketMain::EvictOldestSilentLocked() {
  for (const auto& slot : sessions_)
    if (!slot->done && slot->link->CutIfNotLoggedIn()) return slot.get();
  return nullptr;
}

void TSocketMain::AdmitAtCap(int socket) {
  {
    std::scoped_lock guard(sessionsMutex_);
    if (LiveLocked() >= std::max<std::size_t>(1, options_.maxConnections) && !EvictOldestSilentLocked()) {
      // Every connection is a logged-in one: the new client learns at once that there is no room.
      if (!capLogged_) Log("connection limit of " + std::to_string(options_.maxConnections) + " reached");
      capLogged_ = true;
      ::close(socket);
      return;
    }
    capLogged_ = false;
  }
  StartSession(socket);
}

bool TSocketMain::MakeRoom() {
  std::unique_lock guard(sessionsMutex_);
  SessionSlot* evicted = EvictOldestSilentLocked();
  if (!evicted) return false;
  // Its session closes the descriptor as it ends, which takes a moment.
  sessionEnded_.wait_for(guard, std::chrono::seconds(1), [&] { return evicted->done || !listenerRun_.IsSet(); });
  return true;
}

void TSocketMain::StartSession(int socket) {
  TClientPtr record = clients_.Add(socket);
  if (!record) {
    // A descriptor can only be listed while its session runs, so this is a stale entry; refuse.
    ::close(socket);
    return;
  }
  auto link = std::make_shared<TSessionLink>(socket);
  auto session = std::make_unique<TWorkThread>(link, workersRun_, *database_, clients_, record);
  session->Configure(paths_, options_.timings, log_, loginThrottle_.get());
  auto slot = std::make_unique<SessionSlot>();
  slot->link = link;
  SessionSlot* slotPtr = slot.get();
  const bool lowPriority = options_.lowestPriority;
  // Listed before it runs, so that its end always finds its slot.
  std::unique_lock guard(sessionsMutex_);
  sessions_.push_back(std::move(slot));
  try {
    slotPtr->thread = std::thread([this, session = std::move(session), slotPtr, lowPriority]() mutable {
      if (lowPriority) LowerThreadPriority();
      session->Execute();
      session.reset();
      {
        std::scoped_lock ended(sessionsMutex_);
        slotPtr->done = true;
      }
      sessionEnded_.notify_all();
    });
  } catch (const std::system_error& e) {
    // The callable (and with it the session, which closes the socket) is gone already.
    sessions_.pop_back();
    guard.unlock();
    clients_.Remove(record);
    Log(std::string("session not started: ") + e.what());
  }
}

void TSocketMain::ReapFinishedSessions() {
  std::list<std::unique_ptr<SessionSlot>> finished;
  {
    std::scoped_lock guard(sessionsMutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& slot : finished) slot->thread.join();
}

void TSocketMain::Stop() {
  std::scoped_lock guard(stopMutex_);
  listenerRun_.Clear();
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenSocket_ >= 0) ::close(listenSocket_);
  listenSocket_ = -1;
  workersRun_.Clear();
  std::list<std::unique_ptr<SessionSlot>> all;
  {
    std::scoped_lock sessionsGuard(sessionsMutex_);
    all.swap(sessions_);
  }
  for (auto& slot : all)
    if (slot->thread.joinable()) slot->thread.join();
  accepting_ = false;
}

std::size_t TSocketMain::SessionCount() const {
  std::scoped_lock guard(sessionsMutex_);
  return LiveLocked();
}

void TSocketMain::Log(const std::string& text) const {
  if (log_) log_(text);
}

}  // namespace arv
