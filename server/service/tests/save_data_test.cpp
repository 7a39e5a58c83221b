/*
 * Runs `ReplaceFolderCopy`, `TSaveData` and `StampSaveTime` against a temporary installation and
 * checks what is left on the disk. The fixture fills a source folder with files, a subfolder and a
 * link, and puts one differently named file into the target, so a listing of the target tells a
 * replaced copy from an untouched one. The tests then vary the copier, the cancel flag or the
 * source. The last two go on to the savetime entry in the system ini, which may move on only after
 * a copy that succeeded.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "arv/platform/core/ini_file.h"
#include "arv/server/service/save_data.h"
#include "install_fixture.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Relative path of every entry under folder, links marked.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  // The iterator does not follow links to folders by default, so a link shows up as one entry with
  // its stored target text, not as the content behind it.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) name += " -> " + fs::read_symlink(it->path()).string();
    names.insert(name);
  }
  return names;
}

// Names directly inside folder, without descending. Taken on the installation root, it shows work
// folders that a copy left beside the target.
std::set<std::string> SiblingNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class SaveDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = install_.Tree().DatabaseDir("arvona");
    target_ = install_.Tree().BackupDataDir();
    fs::create_directories(source_ / "sub");
    WriteFileBytes(source_ / "ASTUFF.MYD", "rows");
    WriteFileBytes(source_ / "ASTUFF.frm", "form");
    WriteFileBytes(source_ / "sub" / "inner.dat", "inner");
    // The link text is relative, so in the copy it must still read "ASTUFF.MYD" and thereby point
    // at the copied file, not back into the source.
    fs::create_symlink("ASTUFF.MYD", source_ / "link.MYD");
    // This name does not exist in the source. Finding it later means the old copy survived,
    // missing it means the folder was replaced as a whole and not merged.
    WriteFileBytes(target_ / "previous.MYD", "old copy");
    install_.SetIni("serves", "savetime", "2024-01-01 00:00:00");
  }

  std::atomic<bool> cancel_{false};
  TInstallation install_;
  fs::path source_;
  fs::path target_;
};

TEST_F(SaveDataTest, ReplacesThePreviousCopyWithACompleteOne) {
  std::string error;
  ASSERT_TRUE(ReplaceFolderCopy(source_, target_, CopyFolderTree, cancel_, &error)) << error;
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"ASTUFF.MYD", "ASTUFF.frm", "sub", "sub/inner.dat",
                                                      "link.MYD -> ASTUFF.MYD"}));
  EXPECT_EQ(ReadFileBytes(target_ / "sub" / "inner.dat"), "inner");
  // With start position 0, `rfind` can match at the very beginning alone, so it returns 0 exactly
  // for names with this prefix: ".backupdata.new-abc123" gives 0 and fails the check.
  for (const auto& name : SiblingNames(install_.Tree().Root()))
    EXPECT_NE(name.rfind(".backupdata", 0), 0u) << "left behind: " << name;
}

TEST_F(SaveDataTest, FirstCopyWithoutAPreviousOne) {
  fs::remove_all(target_);
  ASSERT_TRUE(ReplaceFolderCopy(source_, target_, CopyFolderTree, cancel_));
  EXPECT_EQ(ReadFileBytes(target_ / "ASTUFF.MYD"), "rows");
}

TEST_F(SaveDataTest, AFailedCopyLeavesThePreviousCopyAndNoTrace) {
  const auto before = SiblingNames(install_.Tree().Root());
  // Copies everything, then reports that one file failed.
  TFolderCopier failing = [](const fs::path& s, const fs::path& t, const std::atomic<bool>& c) {
    // The real copy is made first so that a complete work folder exists when the failure is
    // reported, and its removal can be checked through the sibling names.
    CopyFolderTree(s, t, c);
    return false;
  };
  std::string error;
  EXPECT_FALSE(ReplaceFolderCopy(source_, target_, failing, cancel_, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"previous.MYD"}));
  EXPECT_EQ(SiblingNames(install_.Tree().Root()), before);
}

TEST_F(SaveDataTest, UnreadableFileFailsTheCopy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  fs::permissions(source_ / "ASTUFF.frm", fs::perms::none);
  EXPECT_FALSE(ReplaceFolderCopy(source_, target_, CopyFolderTree, cancel_));
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"previous.MYD"}));
}

TEST_F(SaveDataTest, CancelledCopyFails) {
  cancel_ = true;
  EXPECT_FALSE(ReplaceFolderCopy(source_, target_, CopyFolderTree, cancel_));
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"previous.MYD"}));
}

TEST_F(SaveDataTest, LeftoversOfAnInterruptedCopyAreRemoved) {
  // Matches the name pattern of a work folder and is nested, so a removal that handles empty
  // folders alone would not pass.
  const fs::path leftover = install_.Tree().Root() / ".backupdata.new-abc123";
  fs::create_directories(leftover / "deep");
  WriteFileBytes(leftover / "deep" / "half.MYD", "half");
  ASSERT_TRUE(ReplaceFolderCopy(source_, target_, CopyFolderTree, cancel_));
  EXPECT_FALSE(fs::exists(leftover));
}

TEST_F(SaveDataTest, MissingSourceCopiesNothing) {
  fs::remove_all(source_);
  // A source that does not exist counts as success, yet the previous copy must not be exchanged
  // for an empty folder.
  EXPECT_TRUE(ReplaceFolderCopy(source_, target_, CopyFolderTree, cancel_));
  EXPECT_EQ(Listing(target_), (std::set<std::string>{"previous.MYD"}));
}

TEST_F(SaveDataTest, ThreadStampsSaveTimeOnlyAfterASuccessfulCopy) {
  const auto now = *ParseSaveTime("2024-03-10 10:00:00");
  struct Row {
    const char* name;
    TFolderCopier copier;
    bool succeeds;
  } rows[] = {
      {"fails", [](const fs::path&, const fs::path&, const std::atomic<bool>&) { return false; }, false},
      {"copies", CopyFolderTree, true},
  };
  // The order of the rows matters: both share one installation, and the failing row needs the
  // savetime and previous.MYD from `SetUp`, which the successful row then replaces.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TSaveData copy(source_, target_, install_.Tree().SystemIni(), [now] { return now; }, row.copier);
    copy.Start();
    // The copy runs on its own after `Start`, so the result, the ini and the folder are looked at
    // after `Wait`.
    copy.Wait();
    EXPECT_EQ(copy.Succeeded(), row.succeeds);
    EXPECT_EQ(install_.Ini("serves", "savetime"), row.succeeds ? "2024-03-10 10:00:00" : "2024-01-01 00:00:00");
    EXPECT_EQ(fs::exists(target_ / "previous.MYD"), !row.succeeds);
  }
}

TEST_F(SaveDataTest, StampWithoutSystemIniCreatesNothing) {
  fs::remove(install_.Tree().SystemIni());
  // A stamp must not bring a missing ini into being, since the file would then hold a savetime and
  // none of the other settings.
  StampSaveTime(install_.Tree().SystemIni(), std::chrono::system_clock::now());
  EXPECT_FALSE(fs::exists(install_.Tree().SystemIni()));
}

}  // namespace
}  // namespace arv::test
