// The copy and delete threads on small trees: what a copy made and its rollback (a folder that was
// there before stays as it was), the stop at a file boundary, the repair that leaves the data as
// it was, a copy that cannot put a file in place, the uninstaller's move, and the deletions of the
// removals with and without the data.
#include "arv/installer/copy_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "arv/installer/setup_state.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// A media tree: programs, a database folder and uploads, as the media lays them out.
void MakeMedia(const fs::path& media) {
  // Eight files in all, a number the tests below repeat for events and deletions, so adding one
  // here means changing those too. The .keep file is empty, which makes a copy event of size 0
  // part of the tests.
  WriteFileBytes(media / "bin" / "Vigil_oa", "vigil");
  WriteFileBytes(media / "bin" / "ArvUninstall", "uninstaller");
  WriteFileBytes(media / "serv" / "Tallyhive_Server", "server-new");
  WriteFileBytes(media / "oa" / "index.php", "<?php");
  WriteFileBytes(media / "oa" / "datafile" / "file" / ".keep", "");
  WriteFileBytes(media / "oa" / "config" / "system.ini", "[system]\nuser=\npassword=\n");
  WriteFileBytes(media / "data" / "arvona" / "ASTUFF.MYD", "empty table");
  WriteFileBytes(media / "config" / "system.ini", "template");
}

// Maps each regular file below root to its bytes, keyed by the path relative to root. A missing
// root gives an empty map instead of an exception, and empty folders do not show. The keys come
// out sorted, which the removal test relies on when it compares lists.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) out[fs::relative(it->path(), root).string()] = ReadFileBytes(it->path());
  return out;
}

class CopyFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeMedia(media_); }

  // Runs a copy to its end.
  std::unique_ptr<TCopyFiles> Copy(TCopyJob job) {
    // The source is set here, so a job passed in needs just its destination and options. The copy
    // is handed back after Wait, and its results can be read at once.
    job.Source = media_;
    auto copy = std::make_unique<TCopyFiles>(std::move(job), nullptr, [this] { ++done_; });
    copy->Wait();
    return copy;
  }

  TTempFolder dir_;
  fs::path media_ = dir_.Path() / "media" / "lumOA";
  fs::path dest_ = dir_.Path() / "inst" / "Arvona" / "lumOA";
  std::atomic<int> done_{0};
};

TEST_F(CopyFilesTest, AFreshCopyIsOneFolderOfItsOwnAndItsRollbackLeavesNothing) {
  // inst exists before the copy and Arvona does not; the record and the rollback checked below
  // depend on that border.
  fs::create_directories(dir_.Path() / "inst");
  std::vector<std::pair<fs::path, std::uint64_t>> events;
  TCopyJob job;
  job.Source = media_;
  job.Dest = dest_;
  job.WindowsFolder = dir_.Path() / "sysroot" / "windows";
  TCopyFiles copy(std::move(job), [&](const fs::path& file, std::uint64_t size) { events.emplace_back(file, size); },
                  [this] { ++done_; });
  copy.Wait();
  EXPECT_EQ(done_, 1);
  EXPECT_FALSE(copy.Stopped());
  EXPECT_EQ(copy.Failures(), 0u) << copy.FirstFailure();
  ASSERT_EQ(events.size(), 8u);
  for (const auto& [file, size] : events)
    EXPECT_EQ(size, ReadFileBytes(media_ / fs::relative(file, dest_)).size()) << "the target and its size: " << file;
  std::uint64_t mediaBytes = 0;
  for (const auto& [file, bytes] : Files(media_)) mediaBytes += bytes.size();
  EXPECT_EQ(copy.CopiedBytes(), mediaBytes);

  // The uninstaller went to the Windows folder; everything else is as on the media.
  EXPECT_EQ(ReadFileBytes(dir_.Path() / "sysroot" / "windows" / "ArvUninstall"), "uninstaller");
  std::map<std::string, std::string> expected = Files(media_);
  expected.erase("bin/ArvUninstall");
  EXPECT_EQ(Files(dest_), expected);

  // "Arvona" did not exist: the copy made it, so it is the copy's, whole.
  const TCopyRecord made = copy.Made();
  EXPECT_EQ(made.folders, std::vector<fs::path>{dir_.Path() / "inst" / "Arvona"});
  // The uninstaller lies outside Arvona, so it needs an entry of its own. The test does not make
  // sysroot/windows itself, and the record does not list that folder, which is why it outlives the
  // rollback.
  EXPECT_EQ(made.files, std::vector<fs::path>{dir_.Path() / "sysroot" / "windows" / "ArvUninstall"});

  int deleted = 0;
  TExitCopy rollback(made, [&](const fs::path&, std::uint64_t) { ++deleted; }, [this] { ++done_; });
  rollback.Wait();
  EXPECT_EQ(done_, 2);
  // Seven files under Arvona plus the uninstaller in the Windows folder: a folder recorded as a
  // whole still gives one event for each file in it.
  EXPECT_EQ(deleted, 8) << "an event before each file";
  EXPECT_TRUE(rollback.Complete());
  EXPECT_FALSE(fs::exists(dir_.Path() / "inst" / "Arvona"));
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "inst")) << "what was there before stays";
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "sysroot" / "windows"));
}

TEST_F(CopyFilesTest, TheRollbackOfACopyIntoFoldersThatExistedTakesOnlyWhatItMade) {
  // One file the media does not have and one it replaces. The first must survive both the copy and
  // the rollback; the second shows what becomes of overwritten content.
  WriteFileBytes(dest_ / "bin" / "mine.txt", "the user's file");
  WriteFileBytes(dest_ / "serv" / "Tallyhive_Server", "server-old");
  const TCopyRecord made = [&] {
    TCopyJob job;
    job.Dest = dest_;
    return Copy(std::move(job))->Made();
  }();
  // bin and serv were there: their new files are listed one by one; oa, data and config are new.
  std::vector<fs::path> files = made.files;
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<fs::path>{dest_ / "bin" / "ArvUninstall", dest_ / "bin" / "Vigil_oa"}))
      << "the replaced server is no file the copy made";
  EXPECT_EQ(made.folders.size(), 3u);

  // Both callbacks may be null. The rollback undoes additions, not replacements: the server file
  // keeps its new content afterwards, and the old bytes do not come back.
  TExitCopy rollback(made, nullptr, nullptr);
  rollback.Wait();
  EXPECT_EQ(Files(dest_), (std::map<std::string, std::string>{{"bin/mine.txt", "the user's file"},
                                                             {"serv/Tallyhive_Server", "server-new"}}));
}

TEST_F(CopyFilesTest, AStopEndsTheCopyBeforeItsNextFileAndSkipsTheWorkAfterIt) {
  bool afterCopy = false;
  TCopyJob job;
  job.Source = media_;
  job.Dest = dest_;
  job.AfterCopy = [&](std::string*) { return afterCopy = true; };
  int files = 0;
  std::unique_ptr<TCopyFiles> copy;
  // The copy's thread may send its first event before make_unique has returned and copy is
  // assigned. The callback therefore waits for ready, which is set after the assignment, before it
  // touches copy.
  std::atomic<bool> ready{false};
  copy = std::make_unique<TCopyFiles>(
      std::move(job),
      [&](const fs::path&, std::uint64_t) {
        while (!ready) std::this_thread::yield();
        if (++files == 2) {
          // Held first, then stopped while held: the thread must not stay waiting.
          copy->Pause();
          copy->Stop();
        }
      },
      [this] { ++done_; });
  ready = true;
  copy->Wait();
  EXPECT_TRUE(copy->Stopped());
  EXPECT_EQ(files, 2);
  EXPECT_EQ(done_, 1);
  EXPECT_FALSE(afterCopy);
  // The file whose event asked for the stop still arrives, because a stop takes effect between
  // files: two events leave two files.
  EXPECT_EQ(Files(dest_).size(), 2u);
}

TEST_F(CopyFilesTest, APausedCopyGoesOnWhenResumed) {
  TCopyJob job;
  job.Source = media_;
  job.Dest = dest_;
  std::atomic<int> files{0};
  std::atomic<bool> ready{false};
  std::unique_ptr<TCopyFiles> copy;
  copy = std::make_unique<TCopyFiles>(
      std::move(job),
      [&](const fs::path&, std::uint64_t) {
        while (!ready) std::this_thread::yield();
        if (++files == 1) copy->Pause();
      },
      [this] { ++done_; });
  ready = true;
  while (files < 1) std::this_thread::yield();
  copy->Resume();
  copy->Wait();
  EXPECT_FALSE(copy->Stopped());
  EXPECT_EQ(files, 8);
}

TEST_F(CopyFilesTest, ARepairCopiesTheProgramsAndLeavesTheDataAsItWas) {
  // An installation with data of its own.
  WriteFileBytes(dest_ / "serv" / "Tallyhive_Server", "server-old");
  WriteFileBytes(dest_ / "oa" / "config" / "system.ini", "[system]\nuser=arvona\npassword=secret\n");
  WriteFileBytes(dest_ / "oa" / "datafile" / "mail" / "tempfile" / "upload.bin", "uploaded");
  WriteFileBytes(dest_ / "data" / "arvona" / "ASTUFF.MYD", "ZHANGSAN's row");
  // The media has no backupdata, so this file shows that a repair does not delete what the media
  // lacks.
  WriteFileBytes(dest_ / "backupdata" / "arvona" / "ASTUFF.MYD", "an older copy");
  const std::map<std::string, std::string> before = Files(dest_);

  TCopyJob job;
  job.Dest = dest_;
  // Keep picks the paths a repair must pass over. Without it the media's empty table and blank
  // account would overwrite the installation's rows and password.
  job.Keep = IsInstalledData;
  auto copy = Copy(std::move(job));
  EXPECT_EQ(copy->Failures(), 0u);
  std::map<std::string, std::string> after = Files(dest_);
  EXPECT_EQ(after["serv/Tallyhive_Server"], "server-new") << "the programs are copied again";
  EXPECT_EQ(after["oa/index.php"], "<?php");
  for (const auto& [file, bytes] : before)
    if (IsInstalledData(file)) {
      // A file lost in the repair reads as an empty string here and so differs from its old bytes.
      EXPECT_EQ(after[file], bytes) << file;
    }
  // Asked by count because the media's .keep is empty: after[...] would give an empty string both
  // for a copied file and for a missing one.
  EXPECT_EQ(after.count("oa/datafile/file/.keep"), 0u) << "nothing copied into the uploads";
}

TEST_F(CopyFilesTest, AFileThatCannotBePutInPlaceFailsTheCopy) {
  // A folder where the media has a file.
  fs::create_directories(dest_ / "oa" / "index.php");
  bool afterCopy = false;
  TCopyJob job;
  job.Dest = dest_;
  job.AfterCopy = [&](std::string*) { return afterCopy = true; };
  auto copy = Copy(std::move(job));
  EXPECT_EQ(copy->Failures(), 1u);
  EXPECT_NE(copy->FirstFailure().find("index.php"), std::string::npos) << copy->FirstFailure();
  EXPECT_FALSE(afterCopy) << "no further work on a copy that failed";
  EXPECT_EQ(done_, 1);

  // The work after the copy failing counts as the copy's failure.
  fs::remove_all(dest_);
  TCopyJob second;
  second.Dest = dest_;
  // The text written to error comes back unchanged as the first failure, and returning false
  // counts as one failure, just as a file that could not be placed does.
  second.AfterCopy = [](std::string* error) {
    *error = "no database";
    return false;
  };
  auto failed = Copy(std::move(second));
  EXPECT_EQ(failed->Failures(), 1u);
  EXPECT_EQ(failed->FirstFailure(), "no database");
}

// One removal mode and the files it must leave. The list has to be in string order, since it is
// compared with the sorted keys of Files.
struct TRemovalCase {
  const char* name;
  int setupMode;
  std::vector<std::string> left;
};

class ExitCopyTest : public ::testing::TestWithParam<TRemovalCase> {};

TEST_P(ExitCopyTest, TheRemovalDeletesWhatItsModeSays) {
  TTempFolder dir;
  const fs::path tree = dir.Path() / "lumOA";
  const char* const files[] = {"Apache/Conf/httpd.conf", "oa/index.php", "mysql/mymy.cnf", "bin/Vigil_oa",
                               "serv/Wardbell", "config/php.ini", "odbc4nt/x.dll", "data/arvona/ASTUFF.MYD",
                               "backupdata/arvona/ASTUFF.MYD", "notes.txt", "oa/datafile/file/a.doc",
                               "oa/config/system.ini", "oa/config/config.ini"};
  for (const char* file : files) WriteFileBytes(tree / file, std::string(10, 'x'));
  std::uint64_t bytes = 0;
  bool before = false;
  int done = 0;
  TExitCopy removal(
      tree, GetParam().setupMode, [&](const fs::path& file, std::uint64_t size) {
        EXPECT_TRUE(fs::exists(file)) << "the event comes before the file goes";
        bytes += size;
      },
      [&] { ++done; }, [&] { before = true; });
  removal.Wait();
  EXPECT_TRUE(before);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(removal.Complete());
  std::vector<std::string> left;
  for (const auto& [file, content] : Files(tree)) left.push_back(file);
  EXPECT_EQ(left, GetParam().left);
  // Each file holds 10 bytes. The whole removal reports 13 * 10 = 130 bytes; keeping the data
  // leaves 5 of the 13 files, so 8 * 10 = 80.
  EXPECT_EQ(bytes, 10 * (std::size(files) - GetParam().left.size()));
  EXPECT_EQ(fs::exists(tree), !GetParam().left.empty());
}

// notes.txt lies in none of the data parts tested below, yet KeepData leaves it, so not being data
// is not enough to get a file deleted. In oa/config the same mode deletes config.ini and keeps
// system.ini beside it.
INSTANTIATE_TEST_SUITE_P(
    Modes, ExitCopyTest,
    ::testing::Values(TRemovalCase{"Whole", SetupModeRemove, {}},
                      TRemovalCase{"KeepData",
                                   SetupModeKeepData,
                                   {"backupdata/arvona/ASTUFF.MYD", "data/arvona/ASTUFF.MYD", "notes.txt",
                                    "oa/config/system.ini", "oa/datafile/file/a.doc"}}),
    [](const ::testing::TestParamInfo<TRemovalCase>& row) { return std::string(row.param.name); });

TEST(InstalledDataTest, TheDataPartsAndWhatLiesInThem) {
  for (const char* path : {"data", "data/arvona/ASTUFF.MYD", "backupdata", "oa/datafile/file/a.doc",
                           "oa/config/system.ini"})
    EXPECT_TRUE(IsInstalledData(path)) << path;
  // Matching goes by whole path parts from the root of the tree: database is not data,
  // oa/datafiles is not oa/datafile, and in bin/data the name stands in the wrong place. The
  // parents oa and oa/config do not count either, though data lies below them.
  for (const char* path : {"oa", "oa/config", "oa/config/config.ini", "database", "oa/datafiles", "bin/data"})
    EXPECT_FALSE(IsInstalledData(path)) << path;
}

}  // namespace
}  // namespace arv::test
