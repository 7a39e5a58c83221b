// The folder of an installer suite that lays out a whole installation: under /tmp (the database's
// socket lives below it), open to others (as root the web server's workers run as another
// account), with the system root and the XDG folders of the process inside it.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace arv::test {

inline std::filesystem::path MakeSuiteFolder(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  const std::filesystem::path base = pattern;
  ::chmod(base.c_str(), 0755);
  ::setenv("ARVONA_SYSTEM_ROOT", (base / "sysroot").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
  return base;
}

}  // namespace arv::test
