/*
 * Works out which account the desktop belongs to when the program runs as root, and starts
 * programs or reaches files as that account. DesktopUser supplies the record that the rest take;
 * its `other` flag makes SpawnForDesktopUser switch account and replace the environment.
 * TScopedFileIdentity instead changes the file identity of the calling thread for as long as the
 * object lives.
 */
#include "arv/platform/core/desktop_user.h"

#include "arv/platform/core/spawn.h"

#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>

extern char** environ;

namespace arv {

namespace fs = std::filesystem;

namespace {

// The strings in entry point into buffer, so they are copied before it goes. An unknown uid is no
// error for getpwuid_r, which then returns 0 with found null; hence both tests.
std::optional<TDesktopUser> UserOf(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  TDesktopUser user;
  user.uid = uid;
  user.gid = entry.pw_gid;
  user.name = entry.pw_name ? entry.pw_name : "";
  user.home = entry.pw_dir ? entry.pw_dir : "";
  user.shell = entry.pw_shell ? entry.pw_shell : "";
  return user;
}

// The whole text must be a decimal number: "1000" gives 1000, while "1000x", "-5" and an empty
// text give nothing.
std::optional<uid_t> ParseUid(const char* text) {
  if (!text || !*text) return std::nullopt;
  const std::string_view s(text);
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  // The highest uid_t value is left out because system calls use it, as -1, to mean "no change".
  if (value > static_cast<unsigned long>(static_cast<uid_t>(-1) - 1)) return std::nullopt;
  return static_cast<uid_t>(value);
}

bool KeptFromOurs(std::string_view name) {
  static constexpr std::string_view kept[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LANGUAGE",
                                              "TZ", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"};
  for (std::string_view k : kept)
    if (name == k) return true;
  return name.starts_with("LC_");
}

}  // namespace

TDesktopUser DesktopUser() {
  if (::geteuid() == 0) {
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
      const std::optional<uid_t> uid = ParseUid(std::getenv(variable));
      // A missing, malformed or zero uid passes on to the next variable, as does one without an
      // account entry below; SUDO_UID wins if both are usable.
      if (!uid || *uid == 0) continue;
      if (std::optional<TDesktopUser> user = UserOf(*uid)) {
        user->other = true;
        return *user;
      }
    }
  }
  TDesktopUser self = UserOf(::geteuid()).value_or(TDesktopUser{::geteuid(), ::getegid(), "", "", "", false});
  // The group the process really runs with replaces the account's primary group, and a non-empty
  // HOME replaces the entry's directory.
  self.gid = ::getegid();
  if (const char* home = std::getenv("HOME"); home && *home) self.home = home;
  return self;
}

std::vector<std::string> DesktopUserEnvironment(const TDesktopUser& user, const fs::path& systemRoot) {
  std::vector<std::string> env;
  bool haveXauthority = false;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry = *e;
    const std::string_view name = entry.substr(0, entry.find('='));
    // Only the listed names and those starting with LC_ are carried over; HOME, USER and PATH are
    // set anew below, so root's values do not reach the program.
    if (!KeptFromOurs(name)) continue;
    haveXauthority = haveXauthority || name == "XAUTHORITY";
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + user.home.string());
  env.push_back("USER=" + user.name);
  env.push_back("LOGNAME=" + user.name);
  if (!user.shell.empty()) env.push_back("SHELL=" + user.shell);
  env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  std::error_code ec;
  if (!haveXauthority && fs::exists(user.home / ".Xauthority", ec))
    env.push_back("XAUTHORITY=" + (user.home / ".Xauthority").string());
  const fs::path runtime = fs::path("/run/user") / std::to_string(user.uid);
  struct stat st {};
  // lstat does not follow a link, so the path must itself be a directory, and one owned by the
  // user. For uid 1000 that is /run/user/1000; the bus socket is looked for only once this holds.
  if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user.uid) {
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    if (::lstat((runtime / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "bus").string());
  }
  if (!systemRoot.empty()) env.push_back("ARVONA_SYSTEM_ROOT=" + systemRoot.string());
  return env;
}

pid_t SpawnForDesktopUser(const TDesktopUser& user, const fs::path& program, const std::vector<std::string>& args,
                          const fs::path& systemRoot, std::string* error) {
  TSpawnOptions options;
  options.workingDir = program.parent_path();
  // For the user's own account only ARVONA_SYSTEM_ROOT is added, and the other options keep their
  // defaults.
  if (user.other) {
    options.runAs = TSpawnUser{user.uid, user.gid};
    options.inheritEnvironment = false;
    options.environment = DesktopUserEnvironment(user, systemRoot);
  } else if (!systemRoot.empty()) {
    options.environment.push_back("ARVONA_SYSTEM_ROOT=" + systemRoot.string());
  }
  return Spawn(program, args, options, error).pid;
}

TScopedFileIdentity::TScopedFileIdentity(const TDesktopUser& user) {
  if (::geteuid() != 0 || user.uid == 0) return;
  // setfsuid and setfsgid act on the calling thread only and answer with the old value.
  oldGid_ = static_cast<gid_t>(::setfsgid(user.gid));
  // The group is changed before the user, and the destructor restores them in the reverse order.
  oldUid_ = static_cast<uid_t>(::setfsuid(user.uid));
  changed_ = true;
}

// Must run on the thread that made the object, since the identity it restores belongs to that
// thread alone.
TScopedFileIdentity::~TScopedFileIdentity() {
  if (!changed_) return;
  ::setfsuid(oldUid_);
  ::setfsgid(oldGid_);
}

}  // namespace arv
