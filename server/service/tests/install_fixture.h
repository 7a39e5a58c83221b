// An installation on a temporary system root: the key store with the product key, the installed
// tree with all its folders and a system.ini, and a stand-in web-stack tool that records its calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/product/installed_tree.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// A TCP port nobody listens on right now.
std::uint16_t FreePort();

class TInstallation {
 public:
  // Sets ARVONA_SYSTEM_ROOT to a fresh folder (restored by the destructor).
  TInstallation();
  TInstallation(const TInstallation&) = delete;
  TInstallation& operator=(const TInstallation&) = delete;

  const std::filesystem::path& Base() const { return base_; }
  const TSystemRoot& Root() const { return root_; }
  TFileKeyStore& Store() { return store_; }
  const TInstalledTree& Tree() const { return tree_; }

  void SetIni(std::string_view section, std::string_view key, std::string_view value);
  void RemoveIni(std::string_view section, std::string_view key);
  std::string Ini(std::string_view section, std::string_view key) const;
  // The entry of the tree's server log ("" when absent).
  std::string Log(std::string_view section, std::string_view key) const;

  // Makes bin/Vigil_oa a script that appends one line per call: "[args] present|absent", the
  // second word telling whether probe existed when it ran.
  void InstallRecordingTool(const std::filesystem::path& probe = "/nonexistent");
  std::vector<std::string> ToolCalls() const;

 private:
  TTempFolder folder_;
  std::filesystem::path base_;
  TSystemRoot root_;
  TScopedEnv rootVariable_;
  TFileKeyStore store_;
  TInstalledTree tree_;
};

}  // namespace arv::test
