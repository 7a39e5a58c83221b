#include "arv/platform/core/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace arv {

namespace {

pid_t Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return -1;
}

// Owns the spawn attributes and file actions so every exit path frees them.
struct TSpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  bool actionsReady = false;
  bool attrReady = false;
  ~TSpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

pid_t SpawnDetached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& workingDir, std::string* error) {
  if (program.empty()) return Fail(error, "no program given");

  std::vector<std::string> store;
  store.push_back(program.string());
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  TSpawnSetup s;
  if (int rc = posix_spawn_file_actions_init(&s.actions); rc != 0)
    return Fail(error, std::string("spawn setup: ") + std::strerror(rc));
  s.actionsReady = true;
  if (int rc = posix_spawnattr_init(&s.attr); rc != 0)
    return Fail(error, std::string("spawn setup: ") + std::strerror(rc));
  s.attrReady = true;

  int rc = 0;
  for (int fd = 0; fd <= 2 && rc == 0; ++fd)
    rc = posix_spawn_file_actions_addopen(&s.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  if (rc == 0 && !workingDir.empty()) rc = posix_spawn_file_actions_addchdir_np(&s.actions, workingDir.c_str());

  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&s.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&s.attr, &all);
  if (rc == 0)
    rc = posix_spawnattr_setflags(&s.attr, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSIGDEF));
  if (rc != 0) return Fail(error, std::string("spawn setup: ") + std::strerror(rc));

  pid_t pid = -1;
  rc = posix_spawn(&pid, argv[0], &s.actions, &s.attr, argv.data(), environ);
  if (rc != 0) return Fail(error, "cannot start " + program.string() + ": " + std::strerror(rc));

  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::filesystem::path OwnExecutable(std::string* error) {
  std::string buffer(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    if (error) *error = std::string("cannot read /proc/self/exe: ") + std::strerror(n < 0 ? errno : ENAMETOOLONG);
    return {};
  }
  buffer.resize(static_cast<std::size_t>(n));
  // An update renames the new file over ours; the old inode then reads as "<path> (deleted)".
  constexpr std::string_view kDeleted = " (deleted)";
  if (buffer.size() > kDeleted.size() && buffer.ends_with(kDeleted)) {
    std::string replaced = buffer.substr(0, buffer.size() - kDeleted.size());
    if (::access(replaced.c_str(), X_OK) == 0) buffer = std::move(replaced);
  }
  return buffer;
}

pid_t RestartSelf(const std::vector<std::string>& args, std::string* error) {
  std::filesystem::path self = OwnExecutable(error);
  if (self.empty()) return -1;
  return SpawnDetached(self, args, {}, error);
}

}  // namespace arv
