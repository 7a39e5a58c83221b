// The user at the desktop. A setup program started through sudo or pkexec runs as root on behalf
// of a user who sits at the desktop; what it leaves for that user (autostart entries, the programs
// it starts for them) belongs to that user and is made with that user's rights.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

struct TDesktopUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
  std::filesystem::path home;
  std::string shell;
  // Another user than the one we run as.
  bool other = false;
};

// SUDO_UID, else PKEXEC_UID, names the desktop user while we run as root; a value that names no
// user, names root, or is set while we do not run as root is ignored. Otherwise ourselves (home
// from HOME as our other programs take it).
TDesktopUser DesktopUser();

// What a program started for another desktop user sees: their HOME, USER, LOGNAME, SHELL, a plain
// PATH, their runtime folder and session bus when they have one, ARVONA_SYSTEM_ROOT when given,
// and of our own environment only the display, locale and Qt platform variables ("NAME=value").
std::vector<std::string> DesktopUserEnvironment(const TDesktopUser& user, const std::filesystem::path& systemRoot);

// Starts program detached in its own folder for the desktop user: as that user, with
// DesktopUserEnvironment, when it is another; else as ourselves with ARVONA_SYSTEM_ROOT set to
// systemRoot (when given). The pid, or -1 with *error.
pid_t SpawnForDesktopUser(const TDesktopUser& user, const std::filesystem::path& program,
                          const std::vector<std::string>& args, const std::filesystem::path& systemRoot,
                          std::string* error = nullptr);

// File access on the calling thread with a user's rights: files and folders made meanwhile belong
// to them, and their permissions decide, so a link they planted cannot send a write of ours
// elsewhere. Only root can take on another user; for anyone else, and for ourselves, it changes
// nothing. Other threads keep their own rights.
class TScopedFileIdentity {
 public:
  explicit TScopedFileIdentity(const TDesktopUser& user);
  ~TScopedFileIdentity();
  TScopedFileIdentity(const TScopedFileIdentity&) = delete;
  TScopedFileIdentity& operator=(const TScopedFileIdentity&) = delete;

 private:
  bool changed_ = false;
  uid_t oldUid_ = 0;
  gid_t oldGid_ = 0;
};

}  // namespace arv
