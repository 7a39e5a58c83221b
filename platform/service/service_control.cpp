/*
 * Keeps services as subfolders of one folder, each with a config file and a status record, and
 * controls the programs behind them. The calls that report on or change a service take the manager
 * lock first, shared for reading and exclusive for changes, and hold it until they return. Start
 * writes a start-pending record and spawns the program; from then on the program's frame writes
 * the same record, so both sides take a separate status lock. A record that is not stopped counts
 * only while its pid and token match a live process. Pause, continue and stop travel over the
 * service's socket, and a stop falls back to SIGTERM.
 */
#include "arv/platform/service/service_control.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <random>
#include <system_error>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/spawn.h"
#include "service_record.h"

namespace arv {

namespace fs = std::filesystem;
using namespace servicedetail;

namespace {

// A null error is allowed, for callers that need only the result, as List does with Config.
void SetError(TServiceError* error, TServiceError::Code code, std::string message) {
  if (error) {
    error->code = code;
    error->message = std::move(message);
  }
}

// The cast matters: tolower is undefined for negative values, which a plain char can hold.
std::string LowerAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Joins two random numbers as digits, so 12 and 345 give "12345". It names temporary folders and
// ties a status record to one particular start.
std::string NewRunId() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

}  // namespace

// The name becomes a folder name, so a slash cannot pass. The leading dot is refused because the
// manager's temporary folders start with one and List skips such entries; this also rules out
// "..". 80 characters pass, 81 do not.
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
  // Decides on the folder itself rather than on the result of creating it, so a folder that
  // already exists is fine. The lock below is released on return; taking it once shows that the
  // lock file can be used.
  if (!fs::is_directory(folder_, ec))
    return Fail(error, "cannot create the services folder " + folder_.string());
  TFileLock lock;
  return lock.Lock(folder_ / kManagerLockFile, TLockMode::Exclusive, kLockFileMode, error);
}

// Lower-casing makes names case-insensitive: "Web" and "web" share one folder, so Create refuses
// the second. The config keeps the spelling given to Create.
fs::path TServiceControl::ServiceDir(const std::string& name) const { return folder_ / LowerAscii(name); }

// Checks everything first, then builds the service in a temporary folder and renames it into
// place, so a failed write never leaves a partly filled folder under the service's name.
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
  TFileLock lock;
  if (!LockManager(lock, TLockMode::Exclusive, error)) return false;
  fs::path dir = ServiceDir(config.name);
  std::error_code ec;
  // Looks at the entry without following links, so a dangling link also counts as taken. The check
  // cannot be left to rename, which would replace an empty folder without complaint.
  if (fs::exists(fs::symlink_status(dir, ec))) {
    SetError(error, TServiceError::Exists, "the service " + config.name + " exists");
    return false;
  }
  // Lies in the services folder itself, so the rename below stays a plain move, and its leading
  // dot keeps it out of List and apart from valid service names.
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
  // The status is written only after the config succeeded, so message holds the first failure.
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

// Takes no lock itself, so methods that already hold the manager lock can call it. An invalid name
// is reported as not found before it is made into a path.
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
  // A missing key reads as an empty string. For the two numbers below that makes stoul throw, so a
  // record without them ends up reported as damaged.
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

// Needs the manager lock held by the caller. It weighs the record against the process: a record
// that says running with pid 4711 comes back as stopped with kServiceProcessAborted when no
// process has that pid and token. The record on disk is left as it is.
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

bool TServiceControl::LockManager(TFileLock& lock, TLockMode mode, TServiceError* error) const {
  std::string message;
  if (lock.Lock(folder_ / kManagerLockFile, mode, kLockFileMode, &message)) return true;
  SetError(error, TServiceError::Io, message);
  return false;
}

// The lock belongs to the caller, so it outlives this call: no other manager call can change the
// service between the query and what the caller does next. The service's own frame still can.
std::optional<TServiceRunStatus> TServiceControl::LockAndQuery(TFileLock& lock, TLockMode mode,
                                                               const std::string& name, TServiceError* error) {
  if (!LockManager(lock, mode, error)) return std::nullopt;
  return QueryLocked(name, error);
}

std::optional<TServiceRunStatus> TServiceControl::Query(const std::string& name, TServiceError* error) {
  TFileLock lock;
  return LockAndQuery(lock, TLockMode::Shared, name, error);
}

bool TServiceControl::Delete(const std::string& name, TServiceError* error) {
  TFileLock lock;
  auto status = LockAndQuery(lock, TLockMode::Exclusive, name, error);
  if (!status) return false;
  if (status->state != TServiceState::Stopped) {
    SetError(error, TServiceError::Running, "the service " + name + " is running; stop it first");
    return false;
  }
  // Renamed away first so that a half-removed folder never reads as a service.
  fs::path dir = ServiceDir(name);
  // The dot name hides the folder from List and frees the service's name at once. That is why a
  // failure to remove its contents below does not turn the result into a failure.
  fs::path doomed = folder_ / (".old-" + NewRunId());
  std::error_code ec;
  if (::rename(dir.c_str(), doomed.c_str()) != 0) {
    SetError(error, TServiceError::Io, "cannot delete " + dir.string() + ": " + ErrnoText(errno));
    return false;
  }
  fs::remove_all(doomed, ec);
  return true;
}

// Returns once the program is spawned, not once it runs; the outcome of its start handler shows up
// in a later Query. The exclusive lock is held throughout, so two starts cannot both find the
// service stopped.
bool TServiceControl::Start(const std::string& name, TServiceError* error) {
  TFileLock lock;
  auto status = LockAndQuery(lock, TLockMode::Exclusive, name, error);
  if (!status) return false;
  auto config = Config(name, error);
  if (!config) return false;
  if (config->startType == TServiceStartType::Disabled) {
    SetError(error, TServiceError::Disabled, "the service " + name + " is disabled");
    return false;
  }
  if (status->state != TServiceState::Stopped) {
    SetError(error, TServiceError::AlreadyRunning, "the service " + name + " is already running");
    return false;
  }

  fs::path dir = ServiceDir(name);
  // Written before the spawn, because the frame may report as soon as it runs and a later write
  // here would replace its record. The pid is filled in afterwards.
  TStatusRecord record;
  record.state = TServiceState::StartPending;
  record.runId = NewRunId();
  record.waitHintMs = kDefaultWaitHintMs;
  std::string message;
  {
    // Held only for this block: the frame takes the same lock for its reports, and this method
    // takes it again after the spawn.
    TFileLock statusLock;
    if (!LockStatus(statusLock, dir, &message) || !WriteStatusRecord(dir, record, &message)) {
      SetError(error, TServiceError::Io, message);
      return false;
    }
  }

  TSpawnOptions options;
  options.workingDir = "/";
  // The folder is made absolute because the program starts in "/", where a relative path would
  // lead elsewhere. The frame refuses to run unless it finds all three variables.
  options.environment = {
      std::string(kEnvDir) + "=" + fs::absolute(dir).string(),
      std::string(kEnvName) + "=" + config->name,
      std::string(kEnvRun) + "=" + record.runId,
  };
  const pid_t pid = Spawn(config->executable, config->arguments, options, &message).pid;
  const bool spawned = pid > 0;

  TFileLock statusLock;
  LockStatus(statusLock, dir);
  TStatusRecord now = ReadStatusRecord(dir).value_or(TStatusRecord{});
  // No frame exists to correct the start-pending record, so it is replaced with a stopped one that
  // carries the reason.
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
    // The token is stored beside the pid so that a later process that reuses the number is not
    // taken for the service.
    now.pid = pid;
    now.token = ProcessToken(pid);
    if (!WriteStatusRecord(dir, now, &message)) {
      SetError(error, TServiceError::Io, message);
      return false;
    }
  }
  return true;
}

// Sends one line and waits for a one-line answer, with one deadline for the whole exchange.
// refused turns true only when the service answered with something other than "ok", which lets
// PauseOrContinue tell a refusal from a broken channel. The caller holds the manager lock.
bool TServiceControl::SendControlLocked(const fs::path& dir, std::string_view control, std::string* error,
                                        bool* refused) {
  if (refused) *refused = false;
  TControlAddress address(dir);
  if (!address.Valid()) return Fail(error, "no service folder");
  // Non-blocking, so all waiting happens in waitFor, where the deadline applies.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Fail(error, "socket: " + ErrnoText(errno));
  // The message is built before this runs, so the close inside cannot disturb the errno it was
  // made from.
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    ::close(fd);
    return false;
  };
  if (::connect(fd, address.Address(), address.Length()) != 0 && errno != EINPROGRESS) {
    return fail("connect: " + ErrnoText(errno));
  }
  auto deadline = std::chrono::steady_clock::now() + controlTimeout_;
  // Works out the time left on each pass, so an interrupted poll does not extend the deadline:
  // with 5000 ms allowed and a signal after 1200, the next poll gets 3800. False means timeout or
  // a poll error.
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
  const std::string line = std::string(control) + "\n";
  // With MSG_NOSIGNAL a peer that has gone yields EPIPE instead of a SIGPIPE that could end the
  // manager's process.
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return fail("send: " + ErrnoText(errno));
  }
  std::string reply;
  // The answer may come in pieces, "o" and then "k\n", so it is gathered up to the line break. A
  // close before that counts as a failure.
  while (reply.find('\n') == std::string::npos) {
    if (!waitFor(POLLIN)) return fail("the service did not answer the " + std::string(control));
    char buf[64];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return fail("the service closed the control channel");
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (reply.rfind("ok\n", 0) != 0) {
    if (refused) *refused = true;
    return Fail(error, "the service refused the " + std::string(control));
  }
  return true;
}

// Pausing a paused service, or continuing a running one, is still sent; the frame answers "ok"
// without running its handler.
bool TServiceControl::PauseOrContinue(const std::string& name, bool pause, TServiceError* error) {
  TFileLock lock;
  auto status = LockAndQuery(lock, TLockMode::Exclusive, name, error);
  if (!status) return false;
  const char* control = pause ? "pause" : "continue";
  // The frame itself knows whether it allows the control; in a pending state it takes none.
  if (status->state != TServiceState::Running && status->state != TServiceState::Paused) {
    // A stopped service is NotActive; one in a pending state is NotAccepted, and the same call may
    // work later.
    SetError(error, status->state == TServiceState::Stopped ? TServiceError::NotActive : TServiceError::NotAccepted,
             "the service " + name + " cannot take the " + control + " now");
    return false;
  }
  std::string message;
  bool refused = false;
  if (SendControlLocked(ServiceDir(name), control, &message, &refused)) return true;
  SetError(error, refused ? TServiceError::NotAccepted : TServiceError::Io, message);
  return false;
}

bool TServiceControl::Pause(const std::string& name, TServiceError* error) { return PauseOrContinue(name, true, error); }

bool TServiceControl::Continue(const std::string& name, TServiceError* error) {
  return PauseOrContinue(name, false, error);
}

std::vector<std::string> TServiceControl::List(TServiceError* error) {
  std::vector<std::string> names;
  TFileLock lock;
  if (!LockManager(lock, TLockMode::Shared, error)) return names;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string key = it->path().filename().string();
    if (key.empty() || key[0] == '.') continue;
    // Entries without a readable config are left out silently. The folder name is lower case, so
    // the name comes from the config.
    if (auto config = Config(key, nullptr)) names.push_back(config->name);
  }
  // Directory order is unspecified. Sorting compares bytes, so "Web" comes before "api".
  std::sort(names.begin(), names.end());
  return names;
}

// True means the stop was taken or signalled, not that the service has ended; Query shows when it
// has.
bool TServiceControl::Stop(const std::string& name, TServiceError* error) {
  lastStopUsedSignal_ = false;
  TFileLock lock;
  auto status = LockAndQuery(lock, TLockMode::Exclusive, name, error);
  if (!status) return false;
  if (status->state == TServiceState::Stopped) {
    SetError(error, TServiceError::NotActive, "the service " + name + " is not running");
    return false;
  }
  fs::path dir = ServiceDir(name);
  std::string message;
  if (SendControlLocked(dir, "stop", &message)) return true;

  // Read again because the service may have ended while the socket was tried. The match keeps
  // SIGTERM from reaching another program that now has the pid.
  TStatusRecord record = ReadStatusRecord(dir).value_or(TStatusRecord{});
  if (!ProcessMatches(record.pid, record.token)) {
    SetError(error, TServiceError::NotActive, "the service " + name + " is not running");
    return false;
  }
  // message still holds the socket failure, so the error names both attempts.
  if (::kill(record.pid, SIGTERM) != 0) {
    SetError(error, TServiceError::Io, message + "; SIGTERM: " + ErrnoText(errno));
    return false;
  }
  lastStopUsedSignal_ = true;
  return true;
}

}  // namespace arv
