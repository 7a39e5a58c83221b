// The system root: one folder for everything that is machine-wide on Windows (key store, service
// database, Windows and system folders, runtime folder).
//
// Taken from ARVONA_SYSTEM_ROOT; without it /var/lib/arvona for root and ~/.local/share/arvona for
// everybody else.
#pragma once

#include <filesystem>
#include <string>

namespace arv {

class TSystemRoot {
 public:
  explicit TSystemRoot(std::filesystem::path root);
  static TSystemRoot FromEnvironment();

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path WindowsFolder() const;   // root/windows
  std::filesystem::path SystemFolder() const;    // root/windows/system32
  std::filesystem::path RegistryFolder() const;  // root/registry
  std::filesystem::path ServicesFolder() const;  // root/services
  std::filesystem::path RuntimeFolder() const;   // root/run, private to its owner (0700)

  // Creates the root and every folder above that is missing. The runtime folder is created 0700; an
  // existing one must belong to us (its mode is then narrowed to 0700) and is refused otherwise, as is
  // any of the folders when it is not a directory (a symlink included).
  bool EnsureFolders(std::string* error = nullptr) const;

 private:
  std::filesystem::path root_;
};

}  // namespace arv
