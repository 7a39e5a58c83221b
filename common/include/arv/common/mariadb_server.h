// MariaDB's programs, started the one way every user of them does: the installed tree's server
// (Vigil_oa), the short-lived server on a data folder of its own (the installer's database folder,
// the tests' private server), and mariadb-install-db that makes such a folder.
//
// Nothing here links a database library: whether a server answers is asked by the caller, who
// connects in its own way (arv/common/mysql_handle.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// The program and its options, with "--user=root" last when we run as root: the server refuses to
// run as root without it. Option files (--defaults-file, --no-defaults) go first in options.
std::vector<std::string> MariaDbCommand(const std::filesystem::path& program, std::vector<std::string> options);

// The files of a server on a private data folder, all in one work folder of its own (kept short:
// the socket path has a small limit). The work folder also takes the server's temporary files.
struct TMariaDbFiles {
  std::filesystem::path work;

  std::filesystem::path Socket() const { return work / "mysqld.sock"; }
  std::filesystem::path PidFile() const { return work / "mysqld.pid"; }
  std::filesystem::path ErrorLog() const { return work / "error.log"; }
  std::filesystem::path Output() const { return work / "mysqld.out"; }    // stdout and stderr
  std::filesystem::path InstallLog() const { return work / "install.log"; }
};

// Makes dataDir with mariadb-install-db (no option files, no test database, no name resolution)
// and waits for it to end, at most timeLimit (zero: no limit). rootAuthentication is the root
// account's method, "socket" or "normal"; extraOptions come after the shared ones. False with a
// message that holds the end of the install log.
bool InstallMariaDbDataDir(const std::filesystem::path& installDb, const std::filesystem::path& dataDir,
                           const TMariaDbFiles& files, std::string_view rootAuthentication,
                           const std::vector<std::string>& extraOptions, std::chrono::milliseconds timeLimit,
                           std::string* error);

// mariadbd on dataDir with its files in files.work: no option files, no binary log, no performance
// schema, no native AIO (it fails on some file systems); extraOptions (networking, buffer sizes,
// grant checks) come after those. The server is tied to the calling thread (it dies with it); the
// caller ends it with EndChild (arv/platform/core/spawn.h). The pid, or -1 with *error.
pid_t StartPrivateMariaDb(const std::filesystem::path& server, const std::filesystem::path& dataDir,
                          const TMariaDbFiles& files, const std::vector<std::string>& extraOptions,
                          std::string* error);

enum class TMariaDbStart { Ready, Ended, TimedOut };
// Waits until answers() says the server takes connections. Ended: the server ended first (it is
// reaped; the error log says why); TimedOut: it still runs but did not answer within timeout.
TMariaDbStart WaitForMariaDb(pid_t pid, const std::function<bool()>& answers, std::chrono::milliseconds timeout);

// The last maxBytes of a log file, or "(no log)".
std::string LogTail(const std::filesystem::path& file, std::size_t maxBytes = 3000);

}  // namespace arv
