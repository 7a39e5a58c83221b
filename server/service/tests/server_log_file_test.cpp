/*
 * Checks the server's log file and the sharing of the system ini between processes. The first
 * tests write entries through `TServerLogFile` and read them back from the installation. The last
 * one forks two writers, holds them at a pipe until both exist, releases them together and then
 * counts what arrived in the ini. Both must have exited before the file is read, since the final
 * values are compared exactly.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "arv/platform/core/ini_file.h"
#include "arv/product/system_ini.h"
#include "arv/server/service/save_data.h"
#include "arv/server/service/server_log_file.h"
#include "install_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

TEST(ServerLogFile, EntriesReplaceTheirKeyAndLoseLineBreaks) {
  TInstallation install;
  const TServerLogFile log = TServerLogFile::InFolder(install.Tree().ServerLogDir());
  EXPECT_EQ(log.Path().filename(), "SERVES ERROR.INI");
  log.WriteServerLog("first", "INFO", "ERROR");
  // Line breaks are removed and not replaced by blanks, so the text becomes "abc". It also takes
  // the place of "first", which had the same key and section.
  log.WriteServerLog("a\r\nb\nc\r", "INFO", "ERROR");
  log.WriteServerLog("/x/oa/", "MainPath", "ERROR");
  EXPECT_EQ(install.Log("ERROR", "INFO"), "abc");
  EXPECT_EQ(install.Log("ERROR", "MainPath"), "/x/oa/");
}

TEST(ServerLogFile, WriteIntoAMissingFolderIsDropped) {
  TInstallation install;
  const fs::path folder = install.Base() / "nowhere";
  // Logging into a folder that does not exist neither fails nor creates the folder.
  TServerLogFile::InFolder(folder).WriteServerLog("x", "INFO", "ERROR");
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ServerLogFile, AliveMarkIsTheMinute) {
  TInstallation install;
  // The seconds are cut off, not rounded: 09:05:59 gives 09:05.
  const auto t = *ParseSaveTime("2024-03-10 09:05:59");
  EXPECT_EQ(FormatAliveTime(t), "2024-03-10 09:05");
  TServerLogFile::InFolder(install.Tree().ServerLogDir()).WriteAliveMark(t);
  EXPECT_EQ(install.Log("ALIVE", "TIME"), "2024-03-10 09:05");
}

// The server stamps savetime while the controller writes its own section of the same file: run
// both as processes at the same moment, each many times, and nothing may be lost.
TEST(SystemIniWriters, TwoProcessesLoseNothing) {
  TInstallation install;
  const fs::path ini = install.Tree().SystemIni();
  constexpr int kRounds = 150;
  // Start gate for the writers: each child blocks reading one byte, so neither gets a head start
  // while the other is still being forked.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);

  // Forks a child that waits at the gate, does the work and reports through its exit code: 0 for
  // success, 1 for a failed write, 3 if the gate closed without a byte. It leaves through `_exit`,
  // so destructors and exit handlers inherited from the test process do not run a second time.
  auto spawn = [&](auto work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      char go;
      ::close(gate[1]);
      if (::read(gate[0], &go, 1) != 1) ::_exit(3);
      ::_exit(work() ? 0 : 1);
    }
    return pid;
  };
  const auto base = *ParseSaveTime("2024-03-10 10:00:00");
  const pid_t server = spawn([&] {
    for (int i = 1; i <= kRounds; ++i) StampSaveTime(ini, base + std::chrono::seconds(i));
    return true;
  });
  const pid_t controller = spawn([&] {
    // The file object is kept for all rounds, so each write must take in what the other process
    // has stored since the last one.
    TIniFile file(ini, SystemIniMode);
    bool ok = true;
    for (int i = 1; i <= kRounds; ++i) {
      ok = WriteSystemIni(file, TSystemIniKey::WorkFile, std::to_string(i)) && ok;
      ok = file.WriteString("backup", "probe" + std::to_string(i), "v") && ok;
    }
    return ok;
  });
  ASSERT_GT(server, 0);
  ASSERT_GT(controller, 0);
  ::close(gate[0]);
  // One byte for each of the two children.
  ASSERT_EQ(::write(gate[1], "gg", 2), 2);
  ::close(gate[1]);
  for (pid_t pid : {server, controller}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid << " status " << status;
  }

  // The last stamp is the base plus 150 seconds, 10:02:30. An older value would mean that the
  // other process wrote back a stale copy of the file.
  EXPECT_EQ(install.Ini("serves", "savetime"), FormatSaveTime(base + std::chrono::seconds(kRounds)));
  EXPECT_EQ(install.Ini("backup", "workfile"), std::to_string(kRounds));
  int missing = 0;
  // Each round added a key of its own, so one overwritten update leaves a gap that later rounds do
  // not hide.
  for (int i = 1; i <= kRounds; ++i) missing += install.Ini("backup", "probe" + std::to_string(i)).empty();
  EXPECT_EQ(missing, 0) << "keys lost to a concurrent write";
  // Settings that neither process touched must survive the rewriting too.
  EXPECT_EQ(install.Ini("system", "password"), "secret");
}

}  // namespace
}  // namespace arv::test
