#include "arv/platform/service/service_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <system_error>

#include "service_record.h"

extern char** environ;

namespace arv {

namespace fs = std::filesystem;
using namespace servicedetail;

namespace {

void SetError(TServiceError* error, TServiceError::Code code, std::string message) {
  if (error) {
    error->code = code;
    error->message = std::move(message);
  }
}

std::string LowerAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string NewRunId() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

bool WriteFull(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; false on EOF or error.
bool ReadFull(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Runs the program in a new session, detached from the caller: the intermediate child exits at
// once so the service never becomes the caller's zombie. Everything the children need is built
// before fork, since only async-signal-safe calls are allowed there.
bool SpawnDetached(const TServiceConfig& config, const std::vector<std::string>& extraEnv, pid_t* pid,
                   std::string* error) {
  std::vector<std::string> argStore;
  argStore.push_back(config.executable.string());
  for (const auto& a : config.arguments) argStore.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("ARVONA_SERVICE_", 0) == 0) continue;
    envStore.push_back(std::move(entry));
  }
  for (const auto& e : extraEnv) envStore.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pidPipe[2];
  int execPipe[2];
  if (::pipe2(pidPipe, O_CLOEXEC) != 0) {
    if (error) *error = "pipe: " + ErrnoText(errno);
    return false;
  }
  if (::pipe2(execPipe, O_CLOEXEC) != 0) {
    if (error) *error = "pipe: " + ErrnoText(errno);
    ::close(pidPipe[0]);
    ::close(pidPipe[1]);
    return false;
  }

  pid_t child = ::fork();
  if (child < 0) {
    if (error) *error = "fork: " + ErrnoText(errno);
    for (int fd : {pidPipe[0], pidPipe[1], execPipe[0], execPipe[1]}) ::close(fd);
    return false;
  }
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) {
      pid_t report = grandchild < 0 ? -errno : grandchild;
      WriteFull(pidPipe[1], &report, sizeof report);
      ::_exit(0);
    }
    int reportFd = ::fcntl(execPipe[1], F_DUPFD_CLOEXEC, 3);
    if (::chdir("/") != 0) {
      // The root folder is always there; nothing sensible to do otherwise.
    }
    int nul = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) {
      if (nul >= 0) {
        ::dup2(nul, fd);
      } else {
        ::close(fd);
      }
    }
    if (reportFd > 3) ::close_range(3, static_cast<unsigned>(reportFd - 1), 0);
    ::close_range(static_cast<unsigned>(reportFd + 1), ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    int err = errno;
    WriteFull(reportFd, &err, sizeof err);
    ::_exit(127);
  }

  ::close(pidPipe[1]);
  ::close(execPipe[1]);
  pid_t report = 0;
  bool gotPid = ReadFull(pidPipe[0], &report, sizeof report);
  ::close(pidPipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!gotPid || report <= 0) {
    ::close(execPipe[0]);
    if (error) *error = "fork: " + ErrnoText(gotPid ? -report : EIO);
    return false;
  }
  int execErr = 0;
  bool failed = ReadFull(execPipe[0], &execErr, sizeof execErr);
  ::close(execPipe[0]);
  if (failed) {
    if (error) *error = "cannot run " + config.executable.string() + ": " + ErrnoText(execErr);
    return false;
  }
  *pid = report;
  return true;
}

}  // namespace

bool IsValidServiceName(const std::string& name) {
  if (name.empty() || name.size() > 80 || name[0] == '.') return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

TServiceControl::TServiceControl(fs::path servicesFolder) : folder_(std::move(servicesFolder)) {}

bool TServiceControl::Open(std::string* error) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) {
    if (error) *error = "cannot create the services folder " + folder_.string();
    return false;
  }
  TFileLock lock(folder_ / kManagerLockFile, false);
  if (!lock.Held()) {
    if (error) *error = lock.Error();
    return false;
  }
  return true;
}

fs::path TServiceControl::ServiceDir(const std::string& name) const { return folder_ / LowerAscii(name); }

bool TServiceControl::Create(const TServiceConfig& config, TServiceError* error) {
  if (!IsValidServiceName(config.name)) {
    SetError(error, TServiceError::InvalidName, "invalid service name \"" + config.name + "\"");
    return false;
  }
  if (!config.executable.is_absolute() || HasLineBreak(config.executable.string()) ||
      HasLineBreak(config.displayName)) {
    SetError(error, TServiceError::InvalidConfig, "the program must be an absolute path without line breaks");
    return false;
  }
  for (const auto& a : config.arguments) {
    if (HasLineBreak(a)) {
      SetError(error, TServiceError::InvalidConfig, "an argument holds a line break");
      return false;
    }
  }
  TFileLock lock(folder_ / kManagerLockFile, false);
  if (!lock.Held()) {
    SetError(error, TServiceError::Io, lock.Error());
    return false;
  }
  fs::path dir = ServiceDir(config.name);
  std::error_code ec;
  if (fs::exists(fs::symlink_status(dir, ec))) {
    SetError(error, TServiceError::Exists, "the service " + config.name + " exists");
    return false;
  }
  fs::path temp = folder_ / (".new-" + NewRunId());
  if (!fs::create_directory(temp, ec)) {
    SetError(error, TServiceError::Io, "cannot create " + temp.string() + ": " + ec.message());
    return false;
  }
  TKeyValues values{
      {"name", config.name},
      {"display", config.displayName},
      {"exec", config.executable.string()},
      {"start", std::to_string(static_cast<std::uint32_t>(config.startType))},
      {"errorcontrol", std::to_string(config.errorControl)},
  };
  for (const auto& a : config.arguments) values.emplace("arg", a);
  std::string message;
  bool ok = WriteKeyValuesAtomic(temp / kConfigFile, values, &message) &&
            WriteStatusRecord(temp, TStatusRecord{}, &message);
  if (ok && ::rename(temp.c_str(), dir.c_str()) != 0) {
    ok = false;
    message = "cannot create " + dir.string() + ": " + ErrnoText(errno);
  }
  if (!ok) {
    fs::remove_all(temp, ec);
    SetError(error, TServiceError::Io, message);
  }
  return ok;
}

std::optional<TServiceConfig> TServiceControl::Config(const std::string& name, TServiceError* error) {
  if (!IsValidServiceName(name)) {
    SetError(error, TServiceError::NotFound, "no service " + name);
    return std::nullopt;
  }
  auto values = ReadKeyValues(ServiceDir(name) / kConfigFile);
  if (!values) {
    SetError(error, TServiceError::NotFound, "no service " + name);
    return std::nullopt;
  }
  TServiceConfig config;
  auto value = [&](const char* key) {
    auto it = values->find(key);
    return it == values->end() ? std::string() : it->second;
  };
  config.name = value("name");
  config.displayName = value("display");
  config.executable = value("exec");
  auto [from, to] = values->equal_range("arg");
  for (auto it = from; it != to; ++it) config.arguments.push_back(it->second);
  try {
    config.startType = static_cast<TServiceStartType>(std::stoul(value("start")));
    config.errorControl = static_cast<std::uint32_t>(std::stoul(value("errorcontrol")));
  } catch (...) {
    SetError(error, TServiceError::Io, "the record of " + name + " is damaged");
    return std::nullopt;
  }
  return config;
}

std::optional<TServiceRunStatus> TServiceControl::QueryLocked(const std::string& name, TServiceError* error) {
  if (!Config(name, error)) return std::nullopt;
  fs::path dir = ServiceDir(name);
  TStatusRecord record = ReadStatusRecord(dir).value_or(TStatusRecord{});
  bool alive = record.state != TServiceState::Stopped && ProcessMatches(record.pid, record.token);
  if (record.state != TServiceState::Stopped && !alive) {
    // The frame writes its last record before it exits, so that record may have come between the
    // read and the look at the process: read once more.
    record = ReadStatusRecord(dir).value_or(TStatusRecord{});
    alive = record.state != TServiceState::Stopped && ProcessMatches(record.pid, record.token);
  }
  TServiceRunStatus status;
  status.state = record.state;
  status.exitCode = record.exitCode;
  status.waitHintMs = record.waitHintMs;
  if (record.state == TServiceState::Stopped) return status;
  if (!alive) {
    // The process died (or its pid now belongs to another program) without reporting.
    status.state = TServiceState::Stopped;
    status.exitCode = kServiceProcessAborted;
    status.waitHintMs = 0;
    return status;
  }
  status.pid = record.pid;
  return status;
}

std::optional<TServiceRunStatus> TServiceControl::Query(const std::string& name, TServiceError* error) {
  TFileLock lock(folder_ / kManagerLockFile, true);
  if (!lock.Held()) {
    SetError(error, TServiceError::Io, lock.Error());
    return std::nullopt;
  }
  return QueryLocked(name, error);
}

bool TServiceControl::Delete(const std::string& name, TServiceError* error) {
  TFileLock lock(folder_ / kManagerLockFile, false);
  if (!lock.Held()) {
    SetError(error, TServiceError::Io, lock.Error());
    return false;
  }
  auto status = QueryLocked(name, error);
  if (!status) return false;
  if (status->state != TServiceState::Stopped) {
    SetError(error, TServiceError::Running, "the service " + name + " is running; stop it first");
    return false;
  }
  // Renamed away first so that a half-removed folder never reads as a service.
  fs::path dir = ServiceDir(name);
  fs::path doomed = folder_ / (".old-" + NewRunId());
  std::error_code ec;
  if (::rename(dir.c_str(), doomed.c_str()) != 0) {
    SetError(error, TServiceError::Io, "cannot delete " + dir.string() + ": " + ErrnoText(errno));
    return false;
  }
  fs::remove_all(doomed, ec);
  return true;
}

bool TServiceControl::Start(const std::string& name, TServiceError* error) {
  TFileLock lock(folder_ / kManagerLockFile, false);
  if (!lock.Held()) {
    SetError(error, TServiceError::Io, lock.Error());
    return false;
  }
  auto config = Config(name, error);
  if (!config) return false;
  if (config->startType == TServiceStartType::Disabled) {
    SetError(error, TServiceError::Disabled, "the service " + name + " is disabled");
    return false;
  }
  auto status = QueryLocked(name, error);
  if (!status) return false;
  if (status->state != TServiceState::Stopped) {
    SetError(error, TServiceError::AlreadyRunning, "the service " + name + " is already running");
    return false;
  }

  fs::path dir = ServiceDir(name);
  TStatusRecord record;
  record.state = TServiceState::StartPending;
  record.runId = NewRunId();
  record.waitHintMs = kDefaultWaitHintMs;
  std::string message;
  {
    TFileLock statusLock(dir / kStatusLockFile, false);
    if (!statusLock.Held() || !WriteStatusRecord(dir, record, &message)) {
      SetError(error, TServiceError::Io, statusLock.Held() ? message : statusLock.Error());
      return false;
    }
  }

  pid_t pid = 0;
  std::vector<std::string> env{
      std::string(kEnvDir) + "=" + fs::absolute(dir).string(),
      std::string(kEnvName) + "=" + config->name,
      std::string(kEnvRun) + "=" + record.runId,
  };
  bool spawned = SpawnDetached(*config, env, &pid, &message);

  TFileLock statusLock(dir / kStatusLockFile, false);
  TStatusRecord now = ReadStatusRecord(dir).value_or(TStatusRecord{});
  if (!spawned) {
    TStatusRecord stopped;
    stopped.exitCode = kServiceCannotRun;
    WriteStatusRecord(dir, stopped, nullptr);
    SetError(error, TServiceError::CannotRun, message);
    return false;
  }
  // The frame may already have written its own record (running with its pid, or already stopped
  // after a refused start); only a record still waiting for this start's pid is completed here.
  if (now.runId == record.runId && now.state == TServiceState::StartPending && now.pid == 0) {
    now.pid = pid;
    now.token = ProcessToken(pid);
    if (!WriteStatusRecord(dir, now, &message)) {
      SetError(error, TServiceError::Io, message);
      return false;
    }
  }
  return true;
}

bool TServiceControl::SendStopLocked(const fs::path& dir, std::string* error) {
  TControlAddress address(dir);
  if (!address.Valid()) {
    if (error) *error = "no service folder";
    return false;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (error) *error = "socket: " + ErrnoText(errno);
    return false;
  }
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    ::close(fd);
    return false;
  };
  if (::connect(fd, address.Address(), address.Length()) != 0 && errno != EINPROGRESS) {
    return fail("connect: " + ErrnoText(errno));
  }
  auto deadline = std::chrono::steady_clock::now() + controlTimeout_;
  auto waitFor = [&](short events) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() < 0) return false;
      pollfd p{fd, events, 0};
      int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      return rc > 0;
    }
  };
  if (!waitFor(POLLOUT)) return fail("the service does not take control messages");
  static const char kStop[] = "stop\n";
  if (::send(fd, kStop, sizeof kStop - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kStop - 1)) {
    return fail("send: " + ErrnoText(errno));
  }
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    if (!waitFor(POLLIN)) return fail("the service did not answer the stop");
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return fail("the service closed the control channel");
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.rfind("ok\n", 0) != 0) {
    if (error) *error = "the service refused the stop";
    return false;
  }
  return true;
}

bool TServiceControl::Stop(const std::string& name, TServiceError* error) {
  lastStopUsedSignal_ = false;
  TFileLock lock(folder_ / kManagerLockFile, false);
  if (!lock.Held()) {
    SetError(error, TServiceError::Io, lock.Error());
    return false;
  }
  auto status = QueryLocked(name, error);
  if (!status) return false;
  if (status->state == TServiceState::Stopped) {
    SetError(error, TServiceError::NotActive, "the service " + name + " is not running");
    return false;
  }
  fs::path dir = ServiceDir(name);
  std::string message;
  if (SendStopLocked(dir, &message)) return true;

  TStatusRecord record = ReadStatusRecord(dir).value_or(TStatusRecord{});
  if (!ProcessMatches(record.pid, record.token)) {
    SetError(error, TServiceError::NotActive, "the service " + name + " is not running");
    return false;
  }
  if (::kill(record.pid, SIGTERM) != 0) {
    SetError(error, TServiceError::Io, message + "; SIGTERM: " + ErrnoText(errno));
    return false;
  }
  lastStopUsedSignal_ = true;
  return true;
}

}  // namespace arv
