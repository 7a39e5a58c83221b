// The installed tree's own database server and web server: started with the tree's configuration,
// tracked by their pid files, and recognised only when the process behind a pid file runs the
// expected program with this tree's configuration on its command line. So a stale pid file, or a
// pid that another process has taken since, is never taken for ours, and another installation's
// servers are never touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arv/platform/core/spawn.h"
#include "arv/product/installed_tree.h"

namespace arv {

struct TWebStackPrograms {
  std::filesystem::path database = "/usr/sbin/mariadbd";
  std::filesystem::path webServer = "/usr/sbin/apache2";
  std::chrono::milliseconds startWait{30000};  // for a started server's pid file
  std::chrono::milliseconds stopWait{60000};   // for a stopped server to end
};

// The executable of a process (without a " (deleted)" mark) and its arguments; nullopt when the
// process is gone, a zombie, or not ours to inspect.
struct TProcessImage {
  std::filesystem::path exe;
  std::vector<std::string> args;
};
std::optional<TProcessImage> ReadProcessImage(pid_t pid);

// The pid written in a pid file; nullopt when missing or not a positive number.
std::optional<pid_t> ReadPidFile(const std::filesystem::path& file);

class TWebStack {
 public:
  explicit TWebStack(TInstalledTree tree, TWebStackPrograms programs = {});

  // The pid of the tree's running server, verified as described above.
  std::optional<pid_t> RunningDatabase() const;
  std::optional<pid_t> RunningWebServer() const;

  // Each returns false (with a message) when the server is not up or not gone within its wait.
  // The starts leave a running server alone.
  bool StartDatabase(std::string* error = nullptr);
  // SIGTERM, the database's orderly shutdown; waits until it ended. A server that does not end is
  // left running.
  bool StopDatabase(std::string* error = nullptr);
  bool StartWebServer(std::string* error = nullptr);
  // A graceless restart (SIGHUP) of a running web server, waited for until the server has read its
  // configuration again; else a start.
  bool RestartWebServer(std::string* error = nullptr);
  bool StopWebServer(std::string* error = nullptr);

  // The command lines used to start them.
  std::vector<std::string> DatabaseCommand() const;
  std::vector<std::string> WebServerCommand() const;

 private:
  bool IsDatabase(pid_t pid) const;
  bool IsWebServer(pid_t pid) const;
  bool WaitForPidFile(const std::filesystem::path& file, bool (TWebStack::*check)(pid_t) const,
                      std::optional<pid_t> previous, std::string* error) const;
  bool StopProcess(pid_t pid, bool (TWebStack::*check)(pid_t) const, std::string* error) const;
  // A server program in its folder, with output into logFile and a plain environment plus
  // `environment`. Detached: true once it runs; Waited: true when it ended with exit code 0.
  bool Launch(const std::vector<std::string>& command, TSpawnMode mode, const std::filesystem::path& folder,
              std::vector<std::string> environment, const std::filesystem::path& logFile, std::string* error) const;

  TInstalledTree tree_;
  TWebStackPrograms programs_;
};

}  // namespace arv
