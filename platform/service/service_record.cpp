/*
 * Keeps a service's status on disk as key=value text and ties the recorded pid to one particular
 * process. Writing turns the record into a key map and replaces the file; reading goes the other
 * way and fills gaps with zeros or empty text. The token stored beside the pid comes from /proc
 * and lets a reader tell the recorded process from a later one with the same number.
 */
#include "service_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"

namespace arv::servicedetail {

namespace fs = std::filesystem;

std::optional<TKeyValues> ReadKeyValues(const fs::path& file) {
  std::string text;
  if (ReadWholeFile(file, text) != TReadStatus::Ok) return std::nullopt;
  TKeyValues values;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(start, end - start);
    start = end + 1;
    // Splitting at the first '=' lets a value hold more of them: a=b=c gives key a and value b=c.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

bool WriteKeyValuesAtomic(const fs::path& file, const TKeyValues& values, std::string* error) {
  std::string text;
  for (const auto& [key, value] : values) {
    // A break inside a value would read back as a separate line and could pass for another key.
    // The refusal comes before ReplaceFile, so the old file stays.
    if (value.find_first_of("\r\n") != std::string::npos)
      return Fail(error, "value of " + key + " holds a line break");
    text += key + "=" + value + "\n";
  }
  return ReplaceFile(file, text, 0644, error);
}

namespace {

// Text that does not begin with a number, such as the empty text of an absent key, makes stoul
// throw and gives 0.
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
  // 0 from a missing key, or a number past Paused, becomes 1, so the cast below stays in range.
  if (state < 1 || state > static_cast<std::uint32_t>(TServiceState::Paused)) state = 1;
  record.state = static_cast<TServiceState>(state);
  record.pid = static_cast<pid_t>(ToU32(Value(*values, "pid")));
  record.token = Value(*values, "token");
  record.runId = Value(*values, "run");
  record.exitCode = ToU32(Value(*values, "exit"));
  record.waitHintMs = ToU32(Value(*values, "waithint"));
  return record;
}

bool LockStatus(TFileLock& lock, const fs::path& serviceDir, std::string* error) {
  return lock.Lock(serviceDir / kStatusLockFile, TLockMode::Exclusive, kLockFileMode, error);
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

std::string ProcessToken(pid_t pid) {
  if (pid <= 0) return {};
  std::string stat = ReadFirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
  // The program name in parentheses may itself hold blanks and ')', so fields are counted after
  // the last one: in "81 (a) b) S 1" they begin at S.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::vector<std::string> parts;
  std::string part;
  while (fields >> part) parts.push_back(part);
  // parts[0] is field 3 (state), parts[19] field 22 (start time in clock ticks since boot).
  if (parts.size() < 20) return {};
  if (parts[0] == "Z" || parts[0] == "X" || parts[0] == "x") return {};
  // Start times count from boot and can repeat after a restart; the boot id keeps such tokens
  // apart.
  std::string boot = ReadFirstLine("/proc/sys/kernel/random/boot_id");
  return boot + ":" + parts[19];
}

bool ProcessMatches(pid_t pid, const std::string& token) {
  // A dead process yields the empty token, which an empty stored token would otherwise match.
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
  // The path stays short whatever the folder: descriptor 7 gives /proc/self/fd/7/control, 23
  // characters plus the closing zero.
  std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
  length_ = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

TControlAddress::~TControlAddress() {
  if (dirFd_ >= 0) ::close(dirFd_);
}

}  // namespace arv::servicedetail
