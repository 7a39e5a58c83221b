/*
 * Checks the helpers that write and remove desktop entries for the menu and for autostart, and the
 * one that asks a program to close by its window caption. DesktopHelpersTest points the XDG
 * variables into a temporary folder, so the entries land there and not in the tester's own menu.
 * Group names are passed in GBK, while the folders on disk are compared as UTF-8. CloseWindowTest
 * serves a caption from a second thread and calls the closing helper from the test's thread.
 */
#include "arv/common/desktop_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "arv/platform/core/gbk.h"
#include "arv/platform/core/spawn.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/product/controller_program.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;


// lstat looks at a link itself, not at its target. On failure the result is the uid -1, which
// belongs to no user and so fails the comparison.
uid_t OwnerOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// Runs a tool to its end; its exit code, its output in *output.
int RunTool(const fs::path& program, const std::vector<std::string>& args, const fs::path& log,
            std::string* output) {
  TSpawnOptions options;
  options.mode = TSpawnMode::Waited;
  options.logFile = log;
  options.timeLimit = 30s;
  std::error_code ec;
  // The calls share one log path, so the old log goes first; otherwise a tool that writes nothing
  // would seem to have printed the output of the previous one.
  fs::remove(log, ec);
  const TSpawnResult result = Spawn(program, args, options);
  *output = ReadFileBytes(log);
  // A missing wait status and an end by a signal both give -1, which no exit code can equal, as
  // those run from 0 to 255.
  return result.waitStatus && WIFEXITED(*result.waitStatus) ? WEXITSTATUS(*result.waitStatus) : -1;
}

class DesktopHelpersTest : public ::testing::Test {
 protected:
  fs::path Applications() const { return dir_.Path() / "data" / "applications"; }

  // This has to stay ahead of the two variables below: members are built in order of declaration,
  // and both take their value from this folder's path.
  TTempFolder dir_;
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
};

// The shortcuts of a tree and a Windows folder whose paths hold blanks, quotes, "$" and CJK, in a
// group named likewise: each entry passes the format's validator and, launched as a desktop
// launches it, runs its target in the target's folder.
TEST_F(DesktopHelpersTest, ProgramShortcutsRunTheirTargetsFromAwkwardPaths) {
  // The name holds a literal "$HOME": if it were expanded, or if a quote ended the argument early,
  // the target would not be found.
  const fs::path copyPath = dir_.Path() / "Program Files" / "Arvona \"OA\" $HOME 办公";
  const fs::path windows = dir_.Path() / "sys root's" / "windows";
  const fs::path out = dir_.Path() / "ran";
  // The scripts below redirect their output into this folder, and a shell redirection does not
  // create folders.
  fs::create_directories(out);
  const struct {
    fs::path target;
    const char* entry;
  } shortcuts[] = {
      {copyPath / "lumOA" / "bin" / "Seedfill", "初始数据录入"},
      {copyPath / "lumOA" / "serv" / "Wardbell", "服务控制器"},
      {windows / "ArvUninstall", "卸载"},
  };
  for (const auto& s : shortcuts) {
    fs::create_directories(s.target.parent_path());
    // Each target reports its own path, its working folder and its argument count, into a file
    // named after itself, so one comparison covers all three.
    WriteFileBytes(s.target, "#!/bin/sh\nprintf '%s|%s|%s' \"$0\" \"$PWD\" \"$#\" > \"" + out.string() + "/" +
                                 s.target.filename().string() + "\"\n");
    ::chmod(s.target.c_str(), 0755);
  }
  const std::string group = Gbk("OA自动化办公系统 \"2\"");
  std::string error;
  ASSERT_TRUE(CreateProgramShortcuts(group, copyPath, windows, &error)) << error;

  const fs::path folder = Applications() / "程序" / "OA自动化办公系统 \"2\"";
  ASSERT_EQ(ProgramGroupFolder(group), folder);
  std::string output;
  for (const auto& s : shortcuts) {
    SCOPED_TRACE(s.entry);
    const fs::path entry = folder / (std::string(s.entry) + ".desktop");
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_NE(ReadFileBytes(entry).find(std::string("\nComment=") + s.entry + "\n"), std::string::npos);
    EXPECT_EQ(RunTool("/usr/bin/desktop-file-validate", {entry.string()}, dir_.Path() / "log", &output), 0) << output;
    ASSERT_EQ(RunTool("/usr/bin/gio", {"launch", entry.string()}, dir_.Path() / "log", &output), 0) << output;
    const fs::path ran = out / s.target.filename();
    // The launcher may return before the target has written its file, so the test waits for
    // content instead of reading once.
    ASSERT_TRUE(Eventually([&] { return !ReadFileBytes(ran).empty(); })) << "the target did not run";
    // The final 0 is the argument count: no part of the awkward path was split off and handed over
    // as an argument.
    EXPECT_EQ(ReadFileBytes(ran), s.target.string() + "|" + s.target.parent_path().string() + "|0");
  }

  ASSERT_TRUE(RemoveProgramShortcuts(group, &error)) << error;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(Applications() / "程序")) << "only the group goes";
}

// Installed machine-wide for another desktop user (sudo), the entries are in that user's own menu and
// start their programs through pkexec; for ourselves they start them directly.
TEST_F(DesktopHelpersTest, ForAnotherDesktopUserTheMenuIsTheirsAndItsProgramsRunThroughPkexec) {
  TDesktopUser other;
  other.uid = 1234;
  other.home = "/home/li lei";
  other.other = true;
  const std::string group = Gbk("OA自动化办公系统");
  // Another user's folder is built from their home, since XDG_DATA_HOME in this process says
  // nothing about them; our own follows the variable.
  EXPECT_EQ(ProgramGroupFolderOf(other, group), fs::path("/home/li lei/.local/share/applications/程序/OA自动化办公系统"));
  EXPECT_EQ(ProgramGroupFolderOf(DesktopUser(), group), Applications() / "程序" / "OA自动化办公系统");

  const fs::path windows = "/var/lib/arvona/windows";
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another user" : "ourselves");
    const std::vector<TApplicationEntry> entries =
        ProgramShortcutEntries("/opt/Arvona", windows, another ? other : TDesktopUser{});
    // The loop compares by index, so this list also fixes the order of the entries.
    const fs::path programs[] = {"/opt/Arvona/lumOA/bin/Seedfill", "/opt/Arvona/lumOA/serv/Wardbell",
                                 windows / "ArvUninstall"};
    ASSERT_EQ(entries.size(), 3u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // With pkexec the target moves from the program to the only argument, while the working
      // folder remains the target's own.
      EXPECT_EQ(entries[i].program, another ? fs::path(PkexecProgram) : programs[i]);
      EXPECT_EQ(entries[i].arguments, another ? std::vector<std::string>{programs[i].string()} : std::vector<std::string>{});
      // Appending an empty path adds a trailing slash, "/opt/Arvona/lumOA/bin" becoming
      // "/opt/Arvona/lumOA/bin/", and path comparison tells the two apart.
      EXPECT_EQ(entries[i].workingDir, programs[i].parent_path() / "");
    }
  }
}

TEST_F(DesktopHelpersTest, AGroupThatIsNoPlainFolderNameIsRefusedAndDeletesNothing) {
  // One entry lies beside the group folders and one in another group, so a delete that reached the
  // parent folder, or climbed above it, would take at least one of them.
  fs::create_directories(Applications() / "程序" / "other");
  WriteFileBytes(Applications() / "mine.desktop", "[Desktop Entry]\n");
  WriteFileBytes(Applications() / "程序" / "other" / "keep.desktop", "[Desktop Entry]\n");
  // An empty name or "." would stand for the parent of all groups, and the separators and ".."
  // would lead to other levels. The last two hold a control character and bytes that are no GBK
  // character.
  const char* refused[] = {"", ".", "..", "/", "\\", "a/b", "a\\b", "..\\..", "../..", "x\ny", "\xFF\xFF"};
  for (const char* group : refused) {
    SCOPED_TRACE(group);
    EXPECT_FALSE(ProgramGroupFolder(group));
    std::string error;
    EXPECT_FALSE(RemoveProgramShortcuts(group, &error));
    EXPECT_FALSE(CreateProgramShortcuts(group, dir_.Path(), dir_.Path(), &error));
    EXPECT_TRUE(fs::exists(Applications() / "mine.desktop"));
    EXPECT_TRUE(fs::exists(Applications() / "程序" / "other" / "keep.desktop"));
  }
  // In GBK the second byte of a character may be "\": such a name is one folder.
  const std::string trail = "A\x81\x5C";
  ASSERT_TRUE(GbkToUtf8(trail));
  ASSERT_TRUE(ProgramGroupFolder(trail));
  // The bytes 0x81 0x5C are one character, so the name must not be cut at 0x5C; a parent other
  // than this one would mean an extra folder level.
  EXPECT_EQ(ProgramGroupFolder(trail)->parent_path(), Applications() / "程序");
}

TEST_F(DesktopHelpersTest, ARunValueIsTheDesktopUsersAutostartEntry) {
  const TDesktopUser self = DesktopUser();
  std::string error;
  ASSERT_TRUE(SetRunAtStartupFor(self, "wardbell", "DE Zazevu服务控制器", "/opt/a b/serv/Wardbell", true, &error))
      << error;
  const fs::path entry = dir_.Path() / "config" / "autostart" / "wardbell.desktop";
  const std::string text = ReadFileBytes(entry);
  EXPECT_NE(text.find("\nName=DE Zazevu服务控制器\n"), std::string::npos) << text;
  // The blank makes the quotes necessary: without them "/opt/a" would be taken for the program and
  // the rest for its argument.
  EXPECT_NE(text.find("\nExec=\"/opt/a b/serv/Wardbell\"\n"), std::string::npos) << text;
  // Removal goes by the entry name alone: the path given here differs from the one written above,
  // and the entry still goes.
  ASSERT_TRUE(SetRunAtStartupFor(self, "wardbell", "DE Zazevu服务控制器", "/opt/x", false, &error)) << error;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(SetRunAtStartupFor(self, "wardbell", "DE Zazevu服务控制器", "/opt/x", false, &error))
      << "a missing value is no failure: " << error;
}

// Through sudo the entry is the desktop user's, made with their rights: it belongs to them, and a
// link they planted cannot make us write where they may not.
TEST_F(DesktopHelpersTest, ARunValueForAnotherUserIsTheirsAndMadeWithTheirRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root acts for another user";
  // The folder is made by root, so it has to be open to all for user 65534 to create ".config" in
  // it.
  TTempFolder home(0777);
  const TDesktopUser user{kNobody, kNobody, "nobody", home.Path(), "/bin/sh", true};
  std::string error;
  ASSERT_TRUE(SetRunAtStartupFor(user, "wardbell", "DE Zazevu服务控制器", "/opt/lumOA/serv/Wardbell", true, &error))
      << error;
  const fs::path entry = home.Path() / ".config" / "autostart" / "wardbell.desktop";
  ASSERT_TRUE(fs::exists(entry));
  // The folders made on the way count as well: a ".config" owned by root would keep the user from
  // adding settings of their own.
  for (const fs::path& p : {entry, entry.parent_path(), entry.parent_path().parent_path()})
    EXPECT_EQ(OwnerOf(p), kNobody) << p;
  ASSERT_TRUE(SetRunAtStartupFor(user, "wardbell", "DE Zazevu服务控制器", "/opt/x", false, &error)) << error;
  EXPECT_FALSE(fs::exists(entry));

  TTempFolder planted(0777);
  TTempFolder rootOnly;
  // With root's rights a write through this link would succeed and leave a file in rootOnly; with
  // the user's rights it fails, which is the result expected below.
  fs::create_directory_symlink(rootOnly.Path(), planted.Path() / ".config");
  const TDesktopUser trickster{kNobody, kNobody, "nobody", planted.Path(), "/bin/sh", true};
  EXPECT_FALSE(SetRunAtStartupFor(trickster, "wardbell", "x", "/opt/x", true, &error));
  EXPECT_TRUE(fs::is_empty(rootOnly.Path())) << "nothing written through the link";
}

// Runs the receiving side of a quit request. The test's thread and the receiver share the endpoint
// and two atomic flags: stop_ ends the receiver's loop, and quitAsked_ records that the request
// arrived.
class CloseWindowTest : public ::testing::Test {
 protected:
  // An endpoint on a thread of its own; it closes on a quit when told to obey.
  void StartReceiver(bool obey) {
    // The endpoint opens on the caller's thread, before the receiver starts, so the caption can be
    // found as soon as this method returns. If it fails, the assertion leaves only this method and
    // no thread is started.
    ASSERT_TRUE(endpoint_.Open(root_, caption_));
    // An obeying endpoint closes itself and thereby ends the loop below; one that does not obey
    // stays open until TearDown sets stop_.
    endpoint_.SetQuitHandler([this, obey] { quitAsked_ = true; if (obey) endpoint_.Close(); });
    // The 20 ms limit on each wait bounds how long the thread needs to notice stop_ when no
    // message comes.
    thread_ = std::thread([this] {
      while (!stop_ && endpoint_.IsOpen()) endpoint_.WaitAndDispatch(20ms);
    });
  }
  // The thread uses members of this object, so it must be joined before they are destroyed;
  // destroying a thread that is still joinable would also end the whole program. After a failed
  // open, or in a test without a receiver, there is nothing to join.
  void TearDown() override {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  TTempFolder temp_;
  TSystemRoot root_{temp_.Path() / "root"};
  std::string caption_ = Gbk("DE Zazevu服务控制器");
  TWindowEndpoint endpoint_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> quitAsked_{false};
};

TEST_F(CloseWindowTest, NoSuchWindowIsNothingToDo) {
  TSocketWindowMessenger messenger(root_, 2s);
  EXPECT_TRUE(CloseWindowByTitle(messenger, caption_, 100ms));
}

TEST_F(CloseWindowTest, TheCallReturnsOnceTheProgramHasGone) {
  StartReceiver(true);
  TSocketWindowMessenger messenger(root_, 2s);
  EXPECT_TRUE(CloseWindowByTitle(messenger, caption_, 10s));
  // The handler sets the flag before it closes the endpoint, so the flag is already true once the
  // caption has gone.
  EXPECT_TRUE(quitAsked_);
  EXPECT_FALSE(messenger.Listening(caption_));
}

TEST_F(CloseWindowTest, AProgramThatStaysIsReportedAfterTheWait) {
  StartReceiver(false);
  TSocketWindowMessenger messenger(root_, 2s);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(CloseWindowByTitle(messenger, caption_, 200ms));
  // Only the lower bound is checked, because a busy machine may take longer than 200 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms) << "it waited its time";
  EXPECT_TRUE(quitAsked_);
}

}  // namespace
}  // namespace arv::test
