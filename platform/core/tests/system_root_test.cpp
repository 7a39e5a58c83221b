/*
 * Pins down how TSystemRoot picks its root, lays out the folders below it and prepares them on
 * disk. The first tests look only at computed paths, driven by environment variables or a fixed
 * root. The fixture tests call EnsureFolders on a real temporary folder, first putting an obstacle
 * in place where one is wanted, and then read back the result, the mode or the error text. Some
 * expectations depend on whether the run has root rights.
 */
#include "arv/platform/core/system_root.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

TEST(SystemRootTest, FromEnvironmentPrefersTheVariable) {
  TTempFolder folder;
  TScopedEnv root("ARVONA_SYSTEM_ROOT", folder.Path().c_str());
  EXPECT_EQ(TSystemRoot::FromEnvironment().Root(), folder.Path());
}

TEST(SystemRootTest, FromEnvironmentFallsBackByUser) {
  TTempFolder home;
  // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
  // the list's type undeducible.
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(unset ? "empty variable" : "no variable");
    TScopedEnv root("ARVONA_SYSTEM_ROOT", unset);
    TScopedEnv homeVar("HOME", home.Path().c_str());
    // The effective user decides the fallback, so the expectation is worked out at run time and
    // holds for root and for ordinary users.
    fs::path expected = ::geteuid() == 0 ? fs::path("/var/lib/arvona") : home.Path() / ".local/share/arvona";
    EXPECT_EQ(TSystemRoot::FromEnvironment().Root(), expected);
  }
}

TEST(SystemRootTest, FoldersLieUnderTheRoot) {
  TSystemRoot root("/x/root");
  EXPECT_EQ(root.WindowsFolder(), fs::path("/x/root/windows"));
  EXPECT_EQ(root.SystemFolder(), fs::path("/x/root/windows/system32"));
  EXPECT_EQ(root.RegistryFolder(), fs::path("/x/root/registry"));
  EXPECT_EQ(root.ServicesFolder(), fs::path("/x/root/services"));
  EXPECT_EQ(root.RuntimeFolder(), fs::path("/x/root/run"));
}

class EnsureFoldersTest : public ::testing::Test {
 protected:
  TTempFolder folder_;
  // Must stay below folder_: members are initialised in declaration order and this one reads
  // folder_.Path().
  TSystemRoot root_{folder_.Path() / "arvona"};
};

TEST_F(EnsureFoldersTest, CreatesEveryFolderWithAPrivateRuntimeFolder) {
  // With no umask, a folder keeps exactly the mode it was created with, so the 0700 checked below
  // cannot come from a strict umask. The mask is process-wide and is put back before ASSERT_TRUE,
  // which leaves the test on failure.
  mode_t old = ::umask(0);
  std::string error;
  bool ok = root_.EnsureFolders(&error);
  ::umask(old);
  ASSERT_TRUE(ok) << error;
  for (const fs::path& folder : {root_.Root(), root_.WindowsFolder(), root_.SystemFolder(), root_.RegistryFolder(),
                                 root_.ServicesFolder(), root_.RuntimeFolder()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_TRUE(fs::is_directory(folder));
  }
  EXPECT_EQ(ModeOf(root_.RuntimeFolder()), 0700u);
  EXPECT_TRUE(root_.EnsureFolders(&error)) << "a second call finds everything in place: " << error;
}

TEST_F(EnsureFoldersTest, NarrowsAnOwnRuntimeFolderThatOthersCouldEnter) {
  fs::create_directories(root_.RuntimeFolder());
  // Set explicitly because the mode create_directories leaves depends on the umask.
  ASSERT_EQ(::chmod(root_.RuntimeFolder().c_str(), 0755), 0);
  std::string error;
  ASSERT_TRUE(root_.EnsureFolders(&error)) << error;
  EXPECT_EQ(ModeOf(root_.RuntimeFolder()), 0700u);
}

TEST_F(EnsureFoldersTest, RefusesARuntimeFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  fs::create_directories(root_.RuntimeFolder());
  ASSERT_EQ(::chown(root_.RuntimeFolder().c_str(), 65534, 65534), 0);
  std::string error;
  EXPECT_FALSE(root_.EnsureFolders(&error));
  // The text is checked too, so that a refusal for some unrelated reason does not pass.
  EXPECT_NE(error.find("another user"), std::string::npos) << error;
}

TEST_F(EnsureFoldersTest, RefusesWhatIsNoFolder) {
  struct Case {
    const char* name;
    bool asSymlink;
    fs::path (TSystemRoot::*folder)() const;
  } cases[] = {
      {"runtime folder as symlink", true, &TSystemRoot::RuntimeFolder},
      {"registry folder as file", false, &TSystemRoot::RegistryFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears what the previous case left in place; a symlink is removed itself, not followed.
    fs::remove_all(root_.Root(), ec);
    fs::create_directories(root_.Root());
    const fs::path place = (root_.*c.folder)();
    if (c.asSymlink) {
      // The link's target is a real folder, so a check that follows links would accept it.
      fs::create_directory(folder_.Path() / "elsewhere");
      fs::create_directory_symlink(folder_.Path() / "elsewhere", place);
    } else {
      WriteFileBytes(place, "x");
    }
    std::string error;
    EXPECT_FALSE(root_.EnsureFolders(&error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace arv::test
