/*
 * Builds a complete installation in a temporary folder, so that the server under test reads real
 * files and a real key store. The constructor makes the folders, writes the product key and fills
 * system.ini with values that LoadServerConfig accepts; a test then changes single entries before
 * it starts a server. Ini, Log and ToolCalls read back from disk what the server and the tool left
 * there.
 */
#include "install_fixture.h"
#include "arv/testsupport/free_port.h"

#include <gtest/gtest.h>

#include <sstream>

#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"
#include "arv/server/service/server_log_file.h"

namespace arv::test {

namespace fs = std::filesystem;

std::uint16_t FreePort() { return static_cast<std::uint16_t>(arv::test::FreeTcpPort()); }

// The initializers build on each other, so the members must stay declared in this order: base_
// needs folder_, and the variable and the store need root_.
TInstallation::TInstallation()
    : base_(folder_.Path()),
      root_(base_ / "sysroot"),
      rootVariable_("ARVONA_SYSTEM_ROOT", root_.Root().string()),
      store_(root_.RegistryFolder()),
      tree_(base_ / "install" / "lumOA") {
  std::string error;
  // Thrown because the ASSERT macros of gtest cannot be used in a constructor.
  if (!root_.EnsureFolders(&error)) throw std::runtime_error(error);
  for (std::string_view folder : InstalledTreeFolders()) fs::create_directories(tree_.Root() / folder);

  // CopyPath and DocRoot together must lead to the root of tree_, or the server would look for
  // another folder than the one prepared here.
  WriteProductValue(store_, ProductValue::CopyPath, (base_ / "install").string());
  WriteProductValue(store_, ProductValue::DocRoot, InstalledTreeName);
  WriteProductValue(store_, ProductValue::MyODBCName, OdbcDriverName);
  WriteProductValue(store_, ProductValue::ApacheMySQL, WebStackToolName);

  // savetime is left out: a load without it writes the present time, so a test that needs a
  // certain age sets it itself.
  SetIni("system", "host", "127.0.0.1:3306");
  SetIni("system", "user", "arvona");
  SetIni("system", "password", "secret");
  SetIni("system", "db", "arvona");
  SetIni("serves", "versionno", "2.3");
  SetIni("serves", "socketport", std::to_string(FreePort()));
  SetIni("serves", "dolog", "0");
}

// A failed ASSERT_TRUE leaves only this method, which must return void for that; the caller goes
// on.
void TInstallation::SetIni(std::string_view section, std::string_view key, std::string_view value) {
  TIniFile ini(tree_.SystemIni(), SystemIniMode);
  ASSERT_TRUE(ini.WriteString(section, key, value)) << section << "/" << key;
}

void TInstallation::RemoveIni(std::string_view section, std::string_view key) {
  TIniFile ini(tree_.SystemIni(), SystemIniMode);
  ASSERT_TRUE(ini.DeleteKey(section, key)) << section << "/" << key;
}

// The file is opened anew on each call, so the result shows what the server has written since.
std::string TInstallation::Ini(std::string_view section, std::string_view key) const {
  return TIniFile(tree_.SystemIni()).ReadString(section, key, "");
}

std::string TInstallation::Log(std::string_view section, std::string_view key) const {
  return TIniFile(tree_.ServerLogDir() / ServerLogFileName).ReadString(section, key, "");
}

// The script tests for probe each time it runs: called with shutdown while probe exists, it
// appends "[shutdown] present". Both paths stand in single quotes in the script, so neither may
// contain one.
void TInstallation::InstallRecordingTool(const fs::path& probe) {
  const fs::path tool = tree_.BinDir() / WebStackToolName;
  const fs::path calls = base_ / "toolcalls.txt";
  WriteFileBytes(tool, "#!/bin/sh\nprobe=absent\n[ -e '" + probe.string() + "' ] && probe=present\n" +
                           "echo \"[$*] $probe\" >> '" + calls.string() + "'\n");
  // Without the execute right the script could not be started as a program.
  fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The lines come in the order of the calls, as the script only appends.
std::vector<std::string> TInstallation::ToolCalls() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(base_ / "toolcalls.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace arv::test
