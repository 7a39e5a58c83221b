/*
 * Maps one root path to the fixed folders beneath it and creates them on demand. The root comes
 * from the environment, else from the effective user: a system-wide place for root, a folder under
 * the home for others. The path methods only compute; EnsureFolders touches the disk, parents
 * before children, and holds the runtime folder to stricter rules than the rest.
 */
#include "arv/platform/core/system_root.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // The effective user decides here, as it does for the choice of root below.
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// Creates folder (parents included) unless it exists; a non-directory in its place is refused.
bool MakeFolder(const fs::path& folder, mode_t mode, std::string* error) {
  std::error_code ec;
  // Missing parents get the default mode; the requested mode goes only to the last folder.
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return Fail(error, "cannot create " + folder.parent_path().string() + ": " + ec.message());
  // EEXIST is accepted here because the type check below decides whether what exists will do.
  // lstat does not follow links, so a symbolic link to a folder is refused too.
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
    return Fail(error, "cannot create " + folder.string() + ": " + ErrnoText(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return Fail(error, "cannot inspect " + folder.string() + ": " + ErrnoText(errno));
  if (!S_ISDIR(st.st_mode)) return Fail(error, folder.string() + " is not a folder");
  return true;
}

}  // namespace

TSystemRoot::TSystemRoot(fs::path root) : root_(std::move(root)) {}

TSystemRoot TSystemRoot::FromEnvironment() {
  const char* configured = std::getenv("ARVONA_SYSTEM_ROOT");
  if (configured && *configured) return TSystemRoot(configured);
  if (::geteuid() == 0) return TSystemRoot("/var/lib/arvona");
  return TSystemRoot(HomeFolder() / ".local" / "share" / "arvona");
}

fs::path TSystemRoot::WindowsFolder() const { return root_ / "windows"; }
fs::path TSystemRoot::SystemFolder() const { return WindowsFolder() / "system32"; }
fs::path TSystemRoot::RegistryFolder() const { return root_ / "registry"; }
fs::path TSystemRoot::ServicesFolder() const { return root_ / "services"; }
fs::path TSystemRoot::RuntimeFolder() const { return root_ / "run"; }

bool TSystemRoot::EnsureFolders(std::string* error) const {
  if (root_.empty()) return Fail(error, "no system root");
  for (const fs::path& folder : {root_, WindowsFolder(), SystemFolder(), RegistryFolder(), ServicesFolder()})
    if (!MakeFolder(folder, 0755, error)) return false;

  const fs::path runtime = RuntimeFolder();
  if (!MakeFolder(runtime, 0700, error)) return false;
  struct stat st {};
  if (::lstat(runtime.c_str(), &st) != 0)
    return Fail(error, "cannot inspect " + runtime.string() + ": " + ErrnoText(errno));
  // The owner comes before the mode: a folder that existed already may be someone else's, and root
  // could change its mode without noticing.
  if (st.st_uid != ::geteuid())
    return Fail(error, "runtime folder " + runtime.string() + " belongs to another user");
  // mkdir leaves the mode of an existing folder alone, so one found with 0755 is brought to 0700
  // here. The mask includes the special bits, so 01700 is corrected as well.
  if ((st.st_mode & 07777) != 0700 && ::chmod(runtime.c_str(), 0700) != 0)
    return Fail(error, "cannot make " + runtime.string() + " private: " + ErrnoText(errno));
  return true;
}

}  // namespace arv
