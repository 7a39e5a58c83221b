/*
 * Checks how the desktop user is found, which environment they get, and that file access and
 * started programs really run with their rights. Taking on another user needs root, so the tests
 * either skip without it or expect the refusal instead. User 65534, nobody, plays the other user,
 * and folder modes decide what they may reach: 0777 where they must get in, the default where they
 * must not.
 */
#include "arv/platform/core/desktop_user.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "arv/platform/core/spawn.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

uid_t OwnerOf(const fs::path& path) {
  struct stat st {};
  // On failure the answer is the all-ones id, which matches none of the owners expected here.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

bool MakeFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The home is passed in because the one in the user database, /nonexistent, could not take the
// files these tests write.
TDesktopUser Nobody(const fs::path& home) { return {kNobody, kNobody, "nobody", home, "/bin/sh", true}; }

TEST(DesktopUserTest, SudoOrPkexecNamesTheUserOnlyForRoot) {
  // The rows include values that must be refused as a whole: "65534x" may not be read as 65534,
  // and an empty SUDO_UID counts as absent.
  struct Row {
    const char* name;
    const char* sudo;
    const char* pkexec;
    bool nobody;  // as root: the desktop user is nobody, else ourselves
  } rows[] = {
      {"sudo", "65534", nullptr, true},
      {"pkexec", nullptr, "65534", true},
      {"an empty SUDO_UID leaves PKEXEC_UID", "", "65534", true},
      {"sudo from root", "0", nullptr, false},
      {"no number", "abc", nullptr, false},
      {"trailing text", "65534x", nullptr, false},
      {"no such user", "3999999", nullptr, false},
      {"neither", nullptr, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TScopedEnv sudo("SUDO_UID", row.sudo);
    TScopedEnv pkexec("PKEXEC_UID", row.pkexec);
    const TDesktopUser user = DesktopUser();
    // Without root every row expects ourselves, so an ordinary run still proves that these
    // variables alone give no one another identity.
    if (row.nobody && ::geteuid() == 0) {
      EXPECT_TRUE(user.other);
      EXPECT_EQ(user.uid, kNobody);
      EXPECT_EQ(user.name, "nobody");
      EXPECT_EQ(user.home, "/nonexistent");
    } else {
      EXPECT_FALSE(user.other) << "a normal user cannot act for another";
      EXPECT_EQ(user.uid, ::geteuid());
    }
  }
}

TEST(DesktopUserTest, AnotherUsersEnvironmentKeepsOnlyTheDisplayAndLocaleOfOurs) {
  // A mix of variables that should pass and others that should be dropped, set here so that the
  // result does not depend on the machine running the test.
  TScopedEnv display("DISPLAY", ":7");
  TScopedEnv lang("LANG", "zh_CN.UTF-8");
  TScopedEnv preload("LD_PRELOAD", "/tmp/evil.so");
  TScopedEnv config("XDG_CONFIG_HOME", "/root/.config");
  TScopedEnv command("SUDO_COMMAND", "/usr/bin/Install");
  TScopedEnv xauth("XAUTHORITY", "/home/u/.Xauthority");
  const std::vector<std::string> env = DesktopUserEnvironment(Nobody("/home/nobody"), "/srv/arvona");
  auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  auto named = [&](const std::string& name) {
    // The "=" belongs to the prefix, so that a longer name beginning the same way does not match.
    return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  };
  for (const char* entry : {"HOME=/home/nobody", "USER=nobody", "LOGNAME=nobody", "SHELL=/bin/sh",
                            "PATH=/usr/local/bin:/usr/bin:/bin", "DISPLAY=:7", "LANG=zh_CN.UTF-8",
                            "XAUTHORITY=/home/u/.Xauthority", "ARVONA_SYSTEM_ROOT=/srv/arvona"})
    EXPECT_TRUE(has(entry)) << entry;
  for (const char* name : {"LD_PRELOAD", "XDG_CONFIG_HOME", "SUDO_COMMAND"}) EXPECT_FALSE(named(name)) << name;
}

TEST(DesktopUserTest, FileAccessWithAnotherUsersRightsOnThisThreadOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take on another user";
  TTempFolder open(0777);
  TTempFolder closed;  // root's, 0700
  // A thread that runs already (a new one would start with the rights of the thread making it).
  std::promise<void> go;
  // The shared future is captured before the thread starts, and the thread waits on it until the
  // identity has changed. It then tries a folder that only our own rights open.
  std::future<bool> otherThread = std::async(std::launch::async, [&, started = go.get_future().share()] {
    started.wait();
    return MakeFile(closed.Path() / "other-thread");
  });
  {
    const TScopedFileIdentity identity(Nobody(open.Path()));
    EXPECT_TRUE(MakeFile(open.Path() / "theirs"));
    EXPECT_FALSE(MakeFile(closed.Path() / "not-allowed")) << "their rights decide";
    go.set_value();
    // get waits inside the scope, so the other thread creates its file while this one still has
    // the other identity.
    EXPECT_TRUE(otherThread.get()) << "other threads keep our rights";
  }
  // The owner is read after the scope has ended, and the next file, made in the closed folder,
  // shows that our rights are back.
  EXPECT_EQ(OwnerOf(open.Path() / "theirs"), kNobody);
  ASSERT_TRUE(MakeFile(closed.Path() / "ours-again"));
  EXPECT_EQ(OwnerOf(closed.Path() / "ours-again"), 0u);
}

TEST(DesktopUserTest, SpawnRunsTheProgramAsTheUserWithTheirGroups) {
  TTempFolder temp;
  TSpawnOptions options;
  // Waited mode makes sure that the log is complete before it is read.
  options.mode = TSpawnMode::Waited;
  options.logFile = temp.Path() / "log";  // opened with our rights, before the change
  options.runAs = TSpawnUser{kNobody, kNobody};
  // A folder that nobody can enter; the temporary one would make the start fail, as the last part
  // of this test shows.
  options.workingDir = "/";
  std::string error;
  const TSpawnResult result = Spawn("/bin/sh", {"-c", "id -u; id -g; pwd"}, options, &error);
  // Here setgroups fails in the child, and its errno comes back as a failed start rather than as
  // an exit code.
  if (::geteuid() != 0) {
    EXPECT_FALSE(result.Started()) << "only root may start a program as another user";
    EXPECT_FALSE(error.empty());
    return;
  }
  ASSERT_TRUE(result.Succeeded()) << error;
  EXPECT_EQ(ReadFileBytes(temp.Path() / "log"), "65534\n65534\n/\n");

  // The working folder is entered with their rights: a folder only root may enter fails the start.
  options.workingDir = temp.Path();
  // The child changes user before chdir, so the folder's mode counts against nobody. The error
  // text comes from the errno sent over the report pipe.
  EXPECT_FALSE(Spawn("/bin/true", {}, options, &error).Started());
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
}

TEST(DesktopUserTest, TheDesktopUsersProgramRunsAsThemWithTheirEnvironment) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a program for another user";
  TTempFolder home(0777);
  // The default mode would keep nobody from reaching the script.
  TTempFolder programs(0777);
  const fs::path probe = programs.Path() / "probe";
  // The script writes to a temporary name and renames it, so that the file the test waits for is
  // complete as soon as it appears.
  WriteFileBytes(probe,
                 "#!/bin/sh\n{ id -u; echo \"$HOME|$ARVONA_SYSTEM_ROOT|${LD_PRELOAD-unset}\"; pwd; } > \"$HOME/out.tmp\"\n"
                 "mv \"$HOME/out.tmp\" \"$HOME/out\"\n");
  ::chmod(probe.c_str(), 0755);
  // Set but empty: "${LD_PRELOAD-unset}" prints "unset" only when the variable is absent, so an
  // empty value passed on would show.
  TScopedEnv preload("LD_PRELOAD", "");
  std::string error;
  // A positive pid means that the program started, not that it has finished, hence the wait for
  // its output.
  ASSERT_GT(SpawnForDesktopUser(Nobody(home.Path()), probe, {}, "/srv/arvona", &error), 0) << error;
  ASSERT_TRUE(Eventually([&] { return fs::exists(home.Path() / "out"); }));
  // The last line expects the program's own folder as the working folder.
  EXPECT_EQ(ReadFileBytes(home.Path() / "out"),
            "65534\n" + home.Path().string() + "|/srv/arvona|unset\n" + programs.Path().string() + "\n");
}

}  // namespace
}  // namespace arv::test
