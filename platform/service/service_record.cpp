#include "service_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace arv::servicedetail {

namespace fs = std::filesystem;

std::string ErrnoText(int err) { return std::strerror(err); }

std::optional<TKeyValues> ReadKeyValues(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  TKeyValues values;
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

bool WriteKeyValuesAtomic(const fs::path& file, const TKeyValues& values, std::string* error) {
  std::string text;
  for (const auto& [key, value] : values) {
    if (value.find_first_of("\r\n") != std::string::npos) {
      if (error) *error = "value of " + key + " holds a line break";
      return false;
    }
    text += key + "=" + value + "\n";
  }
  std::random_device rd;
  fs::path temp = file;
  temp += ".tmp" + std::to_string(rd());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot create " + temp.string() + ": " + ErrnoText(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      if (error) *error = "cannot write " + temp.string() + ": " + ErrnoText(err);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    if (error) *error = "cannot write " + temp.string() + ": " + ErrnoText(err);
    return false;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    if (error) *error = "cannot replace " + file.string() + ": " + ErrnoText(err);
    return false;
  }
  return true;
}

namespace {

std::uint32_t ToU32(const std::string& text) {
  try {
    return static_cast<std::uint32_t>(std::stoul(text));
  } catch (...) {
    return 0;
  }
}

std::string Value(const TKeyValues& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

std::string ReadFirstLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<TStatusRecord> ReadStatusRecord(const fs::path& serviceDir) {
  auto values = ReadKeyValues(serviceDir / kStatusFile);
  if (!values) return std::nullopt;
  TStatusRecord record;
  std::uint32_t state = ToU32(Value(*values, "state"));
  if (state < 1 || state > 4) state = 1;
  record.state = static_cast<TServiceState>(state);
  record.pid = static_cast<pid_t>(ToU32(Value(*values, "pid")));
  record.token = Value(*values, "token");
  record.runId = Value(*values, "run");
  record.exitCode = ToU32(Value(*values, "exit"));
  record.waitHintMs = ToU32(Value(*values, "waithint"));
  return record;
}

bool WriteStatusRecord(const fs::path& serviceDir, const TStatusRecord& record, std::string* error) {
  TKeyValues values{
      {"state", std::to_string(static_cast<std::uint32_t>(record.state))},
      {"pid", std::to_string(record.pid)},
      {"token", record.token},
      {"run", record.runId},
      {"exit", std::to_string(record.exitCode)},
      {"waithint", std::to_string(record.waitHintMs)},
  };
  return WriteKeyValuesAtomic(serviceDir / kStatusFile, values, error);
}

TFileLock::TFileLock(const fs::path& file, bool shared) {
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = "cannot open lock " + file.string() + ": " + ErrnoText(errno);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd_, shared ? LOCK_SH : LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = "cannot lock " + file.string() + ": " + ErrnoText(errno);
    ::close(fd_);
    fd_ = -1;
  }
}

TFileLock::~TFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ProcessToken(pid_t pid) {
  if (pid <= 0) return {};
  std::string stat = ReadFirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> parts;
  std::string part;
  while (fields >> part) parts.push_back(part);
  // parts[0] is field 3 (state), parts[19] field 22 (start time in clock ticks since boot).
  if (parts.size() < 20) return {};
  if (parts[0] == "Z" || parts[0] == "X" || parts[0] == "x") return {};
  std::string boot = ReadFirstLine("/proc/sys/kernel/random/boot_id");
  return boot + ":" + parts[19];
}

bool ProcessMatches(pid_t pid, const std::string& token) {
  if (pid <= 0 || token.empty()) return false;
  return ProcessToken(pid) == token;
}

}  // namespace arv::servicedetail

namespace arv::servicedetail {

TControlAddress::TControlAddress(const std::filesystem::path& serviceDir) {
  dirFd_ = ::open(serviceDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return;
  std::string path = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + kControlSocket;
  addr_.sun_family = AF_UNIX;
  std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
  length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

TControlAddress::~TControlAddress() {
  if (dirFd_ >= 0) ::close(dirFd_);
}

}  // namespace arv::servicedetail
