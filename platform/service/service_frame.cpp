/*
 * Runs one service program from start to stop and writes each change of state to its status
 * record. Run drives the handlers on the calling thread, while a second thread sits in ControlLoop
 * and waits on a quit pipe, a wake pipe and the control socket. Stops from the socket and from
 * signals both end in TakeStop, which sets stopRequested_ and wakes WaitForStop. state_ and the
 * record change together under mutex_, which is released while handlers run. The control thread is
 * joined before the final stopped record is written.
 */
#include "arv/platform/service/service_frame.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "service_record.h"

namespace arv {

using namespace servicedetail;

namespace {

// One frame per process: the signal handler can only reach it through these.
std::atomic<bool> g_signalStop{false};
// Run sets both ends before it installs the signal handler, so the handler never sees them change;
// -1 means there is no pipe to write to.
int g_wakeWrite = -1;
int g_wakeRead = -1;

// Does only what a signal handler may: an atomic store and a write. TakeStop needs a mutex, so it
// is left to the control thread. The flag is set first, so the woken thread finds it.
void OnStopSignal(int) {
  g_signalStop.store(true);
  if (g_wakeWrite >= 0) {
    char c = 's';
    ssize_t ignored = ::write(g_wakeWrite, &c, 1);
    (void)ignored;
  }
}

}  // namespace

TServiceFrame::~TServiceFrame() { CloseControl(); }

// The condition is tested before waiting, so a stop requested earlier returns true at once.
bool TServiceFrame::WaitForStop(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return stopCv_.wait_for(lock, timeout, [this] { return stopRequested_.load(); });
}

// The caller holds mutex_; the status lock is taken inside it, and Start takes that same lock when
// it completes a record.
void TServiceFrame::ReportLocked(TServiceState state, std::uint32_t exitCode) {
  state_ = state;
  TStatusRecord record;
  record.state = state;
  // A stopped record names no process, so the manager has nothing to match it against.
  record.pid = state == TServiceState::Stopped ? 0 : ::getpid();
  record.token = state == TServiceState::Stopped ? std::string() : token_;
  record.runId = runId_;
  record.exitCode = exitCode;
  bool pending = state == TServiceState::StartPending || state == TServiceState::StopPending;
  record.waitHintMs = pending ? waitHintMs_ : 0;
  TFileLock statusLock;
  LockStatus(statusLock, dir_);
  // A failed write leaves the manager to judge the service by its process alone.
  WriteStatusRecord(dir_, record, nullptr);
}

void TServiceFrame::Report(TServiceState state, std::uint32_t exitCode) {
  std::scoped_lock lock(mutex_);
  ReportLocked(state, exitCode);
}

void TServiceFrame::TakeStop() {
  std::scoped_lock lock(mutex_);
  // Later stops end here, so repeated requests report nothing twice.
  if (stopRequested_.exchange(true)) return;
  // During start pending only the flag is set; Run sees it after the start handler and reports
  // stop pending itself.
  if (state_ == TServiceState::Running || state_ == TServiceState::Paused) ReportLocked(TServiceState::StopPending, 0);
  stopCv_.notify_all();
}

// Pausing goes from running through pause pending to paused, and back to running when the handler
// fails; continuing mirrors this. The mutex is free while the handler runs, so Run can begin the
// stop meanwhile.
bool TServiceFrame::TakePause(bool pause) {
  const TServiceState from = pause ? TServiceState::Running : TServiceState::Paused;
  const TServiceState to = pause ? TServiceState::Paused : TServiceState::Running;
  {
    std::scoped_lock lock(mutex_);
    if (!allowPause_ || stopRequested_) return false;
    if (state_ == to) return true;
    if (state_ != from) return false;
    ReportLocked(pause ? TServiceState::PausePending : TServiceState::ContinuePending, 0);
  }
  // Stop requests come through this thread too and wait for the handler.
  bool done = false;
  try {
    const auto& handler = pause ? pause_ : continue_;
    done = !handler || handler();
  } catch (...) {
    done = false;
  }
  std::scoped_lock lock(mutex_);
  // The execute handler may have ended meanwhile, and the stop with it begun.
  if (!stopRequested_) ReportLocked(done ? to : from, 0);
  return done;
}

bool TServiceFrame::OpenControl() {
  if (::pipe2(quitPipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // A socket file left by a run that ended abruptly would make bind fail with EADDRINUSE, so it is
  // removed first.
  TControlAddress address(dir_);
  if (!address.Valid()) return false;
  ::unlinkat(address.DirFd(), kControlSocket, 0);
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  if (::bind(listenFd_, address.Address(), address.Length()) != 0 || ::listen(listenFd_, 8) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  return true;
}

// Serves one client on the control thread; ControlLoop closes the descriptor. Only root or the
// service's own user gets an answer.
void TServiceFrame::ServeClient(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
      (peer.uid != ::geteuid() && peer.uid != 0)) {
    return;
  }
  std::string line;
  while (line.find('\n') == std::string::npos && line.size() < 64) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return;
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    line.append(buf, static_cast<std::size_t>(n));
  }
  const char* reply = "error\n";
  if (line.rfind("stop\n", 0) == 0) {
    TakeStop();
    reply = "ok\n";
  } else if (line.rfind("pause\n", 0) == 0 || line.rfind("continue\n", 0) == 0) {
    // The first letter is enough, since only "pause" and "continue" reach this branch.
    if (TakePause(line[0] == 'p')) reply = "ok\n";
  }
  ::send(fd, reply, std::char_traits<char>::length(reply), MSG_NOSIGNAL);
}

void TServiceFrame::ControlLoop() {
  for (;;) {
    pollfd fds[3] = {{quitPipe_[0], POLLIN, 0}, {g_wakeRead, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    nfds_t count = listenFd_ >= 0 ? 3 : 2;
    int rc = ::poll(fds, count, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked first, so no further client is served once CloseControl has asked the thread to end.
    if (fds[0].revents) return;
    if (fds[1].revents) {
      char buf[16];
      // Empties the non-blocking pipe; a byte left behind would make poll return at once on every
      // pass.
      while (::read(g_wakeRead, buf, sizeof buf) > 0) {
      }
      if (g_signalStop.load()) TakeStop();
    }
    if (count == 3 && (fds[2].revents & POLLIN)) {
      int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ServeClient(client);
        ::close(client);
      }
    }
  }
}

// Joins the thread before closing the descriptors it polls. Everything is reset, so the destructor
// may call this again after Run.
void TServiceFrame::CloseControl() {
  if (control_.joinable()) {
    char c = 'q';
    ssize_t ignored = ::write(quitPipe_[1], &c, 1);
    (void)ignored;
    control_.join();
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    TControlAddress address(dir_);
    if (address.Valid()) ::unlinkat(address.DirFd(), kControlSocket, 0);
  }
  for (int& fd : quitPipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int TServiceFrame::Run(int argc, char** argv) {
  const char* dir = std::getenv(kEnvDir);
  const char* name = std::getenv(kEnvName);
  const char* run = std::getenv(kEnvRun);
  if (!dir || !name || !run) {
    std::fprintf(stderr, "%s: this program runs as a service; start it through the service manager\n",
                 argc > 0 ? argv[0] : "service");
    return 2;
  }
  // Copied before the variables are removed. Left in place, they would be inherited by child
  // processes, and a child with its own frame would report as this service.
  dir_ = dir;
  name_ = name;
  runId_ = run;
  ::unsetenv(kEnvDir);
  ::unsetenv(kEnvName);
  ::unsetenv(kEnvRun);
  for (int i = 1; i < argc; ++i) arguments_.emplace_back(argv[i]);
  token_ = ProcessToken(::getpid());

  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    g_wakeRead = wake[0];
    g_wakeWrite = wake[1];
  }
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, nullptr);
  ::sigaction(SIGHUP, &ign, nullptr);

  Report(TServiceState::StartPending, 0);
  // Without a control socket a stop still arrives as SIGTERM.
  OpenControl();
  // Started before the start handler, so a stop is noticed even while that handler runs.
  if (quitPipe_[0] >= 0) control_ = std::thread([this] { ControlLoop(); });

  bool started = false;
  try {
    started = !start_ || start_();
  } catch (...) {
    started = false;
  }
  if (!started) {
    // With the control thread gone, nothing can write a record after the stopped one.
    CloseControl();
    Report(TServiceState::Stopped, kServiceStartRefused);
    return 1;
  }
  {
    std::scoped_lock lock(mutex_);
    ReportLocked(stopRequested_ ? TServiceState::StopPending : TServiceState::Running, 0);
  }

  std::uint32_t exitCode = 0;
  try {
    if (execute_) {
      // A stop taken during the start skips the execute handler, but the stop handler still runs.
      if (!stopRequested_) execute_(*this);
    } else {
      while (!WaitForStop(std::chrono::hours(1))) {
      }
    }
  } catch (...) {
    exitCode = kServiceProcessAborted;
  }
  {
    std::scoped_lock lock(mutex_);
    // Also set when the execute handler returned by itself, so a pause still in progress does not
    // overwrite stop pending.
    stopRequested_ = true;
    if (state_ != TServiceState::StopPending) ReportLocked(TServiceState::StopPending, 0);
    stopCv_.notify_all();
  }
  try {
    if (stop_) stop_();
  } catch (...) {
    exitCode = kServiceProcessAborted;
  }
  CloseControl();
  Report(TServiceState::Stopped, exitCode);
  return exitCode == 0 ? 0 : 1;
}

}  // namespace arv
