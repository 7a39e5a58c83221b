// The server's log "SERVES ERROR.INI" in the server_log folder of the oa folder: one value per
// section and key, each new entry replacing the older one of its key.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace arv {

inline constexpr std::string_view ServerLogFileName = "SERVES ERROR.INI";

namespace ServerLogEntry {
inline constexpr std::string_view ErrorSection = "ERROR";
inline constexpr std::string_view MainPathKey = "MainPath";
inline constexpr std::string_view InfoKey = "INFO";
inline constexpr std::string_view AliveSection = "ALIVE";
inline constexpr std::string_view TimeKey = "TIME";
// GBK: 配置文件读取错误, 数据库连接错误, Socket打开错误
inline constexpr std::string_view ConfigReadError =
    "\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xB6\xC1\xC8\xA1\xB4\xED\xCE\xF3";
inline constexpr std::string_view DatabaseConnectError = "\xCA\xFD\xBE\xDD\xBF\xE2\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3";
inline constexpr std::string_view SocketOpenError = "Socket\xB4\xF2\xBF\xAA\xB4\xED\xCE\xF3";
}  // namespace ServerLogEntry

class TServerLogFile {
 public:
  // The log of an oa folder: oaDir/server_log/SERVES ERROR.INI.
  static TServerLogFile InFolder(const std::filesystem::path& logFolder);
  explicit TServerLogFile(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& Path() const { return file_; }

  // Removes every CR and LF from value and writes it; a write that fails is dropped.
  void WriteServerLog(std::string_view value, std::string_view key, std::string_view section) const;
  // ALIVE TIME = the time as "YYYY-MM-DD HH:mm" (local time).
  void WriteAliveMark(std::chrono::system_clock::time_point now) const;

 private:
  std::filesystem::path file_;
};

std::string FormatAliveTime(std::chrono::system_clock::time_point time);

}  // namespace arv
