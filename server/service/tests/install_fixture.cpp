#include "install_fixture.h"
#include "arv/testsupport/free_port.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "arv/platform/core/ini_file.h"
#include "arv/product/product_key.h"
#include "arv/server/service/server_log_file.h"
#include "arv/product/system_ini.h"

namespace arv::test {

namespace fs = std::filesystem;

namespace {

fs::path MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "arvservice-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::uint16_t FreePort() { return static_cast<std::uint16_t>(arv::test::FreeTcpPort()); }

std::string ReadWholeFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TInstallation::TInstallation()
    : base_(MakeTempFolder()),
      root_(base_ / "sysroot"),
      store_(root_.RegistryFolder()),
      tree_(base_ / "install" / "lumOA") {
  if (const char* old = std::getenv("ARVONA_SYSTEM_ROOT")) {
    hadRoot_ = true;
    previousRoot_ = old;
  }
  ::setenv("ARVONA_SYSTEM_ROOT", root_.Root().c_str(), 1);
  std::string error;
  if (!root_.EnsureFolders(&error)) throw std::runtime_error(error);
  for (std::string_view folder : InstalledTreeFolders()) fs::create_directories(tree_.Root() / folder);

  WriteProductValue(store_, ProductValue::CopyPath, (base_ / "install").string());
  WriteProductValue(store_, ProductValue::DocRoot, InstalledTreeName);
  WriteProductValue(store_, ProductValue::MyODBCName, OdbcDriverName);
  WriteProductValue(store_, ProductValue::ApacheMySQL, WebStackToolName);

  SetIni("system", "host", "127.0.0.1:3306");
  SetIni("system", "user", "arvona");
  SetIni("system", "password", "secret");
  SetIni("system", "db", "arvona");
  SetIni("serves", "versionno", "2.3");
  SetIni("serves", "socketport", std::to_string(FreePort()));
  SetIni("serves", "dolog", "0");
}

TInstallation::~TInstallation() {
  if (hadRoot_)
    ::setenv("ARVONA_SYSTEM_ROOT", previousRoot_.c_str(), 1);
  else
    ::unsetenv("ARVONA_SYSTEM_ROOT");
  std::error_code ec;
  fs::remove_all(base_, ec);
}

void TInstallation::SetIni(std::string_view section, std::string_view key, std::string_view value) {
  TIniFile ini(tree_.SystemIni(), SystemIniMode);
  ASSERT_TRUE(ini.WriteString(section, key, value)) << section << "/" << key;
}

void TInstallation::RemoveIni(std::string_view section, std::string_view key) {
  TIniFile ini(tree_.SystemIni(), SystemIniMode);
  ASSERT_TRUE(ini.DeleteKey(section, key)) << section << "/" << key;
}

std::string TInstallation::Ini(std::string_view section, std::string_view key) const {
  return TIniFile(tree_.SystemIni()).ReadString(section, key, "");
}

std::string TInstallation::Log(std::string_view section, std::string_view key) const {
  return TIniFile(tree_.ServerLogDir() / ServerLogFileName).ReadString(section, key, "");
}

void TInstallation::InstallRecordingTool(const fs::path& probe) {
  const fs::path tool = tree_.BinDir() / WebStackToolName;
  const fs::path calls = base_ / "toolcalls.txt";
  WriteWholeFile(tool, "#!/bin/sh\nprobe=absent\n[ -e '" + probe.string() + "' ] && probe=present\necho \"[$*] $probe\" >> '" +
                           calls.string() + "'\n");
  fs::permissions(tool, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> TInstallation::ToolCalls() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(base_ / "toolcalls.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace arv::test
