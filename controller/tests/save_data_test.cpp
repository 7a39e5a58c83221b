// Backups and restores as copy jobs on a temporary tree: every way a job can fail or be cancelled
// leaves the last good backup and the live data as they were, compared file by file.
#include "arv/controller/save_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "arv/controller/backup_folders.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Every entry below folder with its content ("<dir>" for folders), the fresh siblings included, so
// that a leftover shows.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // The result is ordered by path, so two trees compare equal when their names, nesting and file
  // bytes match. Modes and times are not recorded, and a test that cares about them has to ask
  // separately.
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A missing folder gives an empty map, the same as an empty folder. Tests that must tell the two
  // apart check existence themselves.
  if (!fs::exists(folder, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    // Names relative to the folder let a tree under the backup be compared directly with one under
    // the live root.
    const std::string name = it->path().lexically_relative(folder).string();
    out[name] = it->is_directory() ? "<dir>" : ReadFileBytes(it->path());
  }
  return out;
}

// Live tree and older backup differ on purpose in names and content, so an untouched backup, a
// replaced one and a mixture of both give different snapshots. The tests run the real job on these
// files and break it through the hooks of TCopyJob.
class CopyJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.Path() / "lumOA";
    backup_ = temp_.Path() / "backup";
    const fs::path db = LiveDatabaseFolder(root_);
    const fs::path files = LiveFilesFolder(root_);
    fs::create_directories(db);
    fs::create_directories(files / "mail" / "tempfile");
    WriteFileBytes(db / "ASTUFF.MYD", "live staff");
    WriteFileBytes(db / "ASTUFF.MYI", "live index");
    WriteFileBytes(db / "MKNOWN.MYD", "live notices");
    // This is the fourth live file after three database files. The counts in the tests below (four
    // announcements, failure at copy 4, cancel at file 4) depend on that number, so a file added
    // here shifts them.
    WriteFileBytes(files / "mail" / "tempfile" / "a.doc", "live upload");
    // The last good backup, with a file the live data no longer has.
    fs::create_directories(backup_ / "database");
    fs::create_directories(backup_ / "datafile");
    WriteFileBytes(backup_ / "database" / "ASTUFF.MYD", "old staff");
    WriteFileBytes(backup_ / "database" / "GONE.MYD", "dropped table");
    WriteFileBytes(backup_ / "datafile" / "old.doc", "old upload");
  }

  // Free space is fixed at 1 << 30 = 1073741824 bytes, so results do not depend on the disk the
  // tests run on. The other hooks keep their defaults, and a test replaces just the one it wants
  // to break.
  TCopyJob Job(TArrCopyFromTo pairs) {
    TCopyJob job;
    job.Pairs = std::move(pairs);
    job.FreeSpace = [](const fs::path&) -> std::int64_t { return 1 << 30; };
    return job;
  }

  // Walks the whole temporary folder, not just the two trees, so a staged copy left beside them
  // changes the map too.
  std::map<std::string, std::string> Everything() { return Snapshot(temp_.Path()); }

  TTempFolder temp_;
  fs::path root_;
  fs::path backup_;
  // RunCopyJob reads this flag while it works, and the progress callback can set it in the middle
  // of a job. It stays set until a test clears it.
  std::atomic<bool> cancel_{false};
};

TEST_F(CopyJobTest, BackupReplacesTheOldOneWhole) {
  std::vector<fs::path> announced;
  const TCopyReport report = RunCopyJob(Job(BackupPairs(root_, backup_, true)), cancel_,
                                        [&](const fs::path& file, std::uint64_t) { announced.push_back(file); });
  EXPECT_EQ(announced.size(), 4u);
  // Progress must name the files without the ".new-" marker of the staged copies.
  for (const fs::path& file : announced) EXPECT_EQ(file.string().find(".new-"), std::string::npos) << file;
  ASSERT_EQ(report.Result(), 1) << report.detail;
  EXPECT_EQ(Snapshot(backup_ / "database"), Snapshot(LiveDatabaseFolder(root_)));
  EXPECT_EQ(Snapshot(backup_ / "datafile"), Snapshot(LiveFilesFolder(root_)));
  EXPECT_FALSE(fs::exists(backup_ / "database" / "GONE.MYD")) << "a file of the old backup came back";
  // Three database files, three entries under datafile (mail, mail/tempfile, a.doc) and the two
  // top folders make 3 + 3 + 2 = 8. A staged or set-aside copy left in the backup folder would
  // raise the left side.
  EXPECT_EQ(Snapshot(backup_).size(), Snapshot(backup_ / "database").size() + Snapshot(backup_ / "datafile").size() + 2)
      << "only the two copies are left in the backup folder";
}

// Each row breaks the backup at another point; afterwards the backup and the live data are exactly
// as before and no staged copy is left.
TEST_F(CopyJobTest, FailedOrCancelledBackupKeepsTheLastGoodOne) {
  struct Row {
    const char* name;
    int failCopyAt;      // the n-th file copy fails (0: none)
    int cancelAfter;     // cancel once n files were announced (0: never)
    int failExchangeAt;  // the n-th exchange fails (0: none)
    bool refuseCommit;   // BeforeCommit finds the database running
    int result;
  } rows[] = {
      {"first file fails", 1, 0, 0, false, 0},
      {"a file in the second pair fails", 4, 0, 0, false, 0},
      {"cancel in the middle", 0, 2, 0, false, -1},
      {"cancel at the last file", 0, 4, 0, false, -1},
      {"second swap fails, first is undone", 0, 0, 2, false, 0},
      {"database came up during the copy", 0, 0, 0, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one tree. Each takes its own picture first, so a row that leaves damage is
    // reported under its own name.
    const auto before = Everything();
    // A cancelling row leaves the flag set; without this reset the next row would start out
    // cancelled.
    cancel_ = false;
    TCopyJob job = Job(BackupPairs(root_, backup_, true));
    int copies = 0;
    job.Ops.CopyFile = [&](const fs::path& from, const fs::path& to, std::uint64_t* size) {
      // The counter is raised before the comparison and so starts at 1, which is why 0 in a row
      // never matches.
      if (++copies == row.failCopyAt) return false;
      return CopyOneFile(from, to, size);
    };
    int exchanges = 0;
    // The default operation is copied into the lambda before the assignment replaces it. Calling
    // job.Ops.Exchange from inside would call this lambda again without end. Just the n-th call
    // fails, so a later exchange that undoes the first one still reaches the real operation.
    job.Ops.Exchange = [&, real = job.Ops.Exchange](const fs::path& a, const fs::path& b) {
      if (++exchanges == row.failExchangeAt) return false;
      return real(a, b);
    };
    // Refusing here comes after the files were staged, so the row shows that a complete staged
    // copy is thrown away as well.
    job.BeforeCommit = [&] { return row.refuseCommit ? TJobFault::DatabaseRunning : TJobFault::None; };
    int announced = 0;
    const TCopyReport report = RunCopyJob(job, cancel_, [&](const fs::path&, std::uint64_t) {
      // With cancelAfter 4 the flag goes up when the last file is announced. The job must still
      // look at it after that and before it swaps anything in.
      if (++announced == row.cancelAfter) cancel_ = true;
    });
    EXPECT_EQ(report.Result(), row.result) << report.detail;
    EXPECT_EQ(Everything(), before);
  }
}

// An ordinary user cannot remove entries from a folder without write permission. Round 1 puts such
// a folder into the backup, and round 2 has to replace and clear away that copy. The folders are
// made writable again at the end for the same reason.
TEST_F(CopyJobTest, ReadOnlyFilesAndFoldersNeverBreakALaterBackup) {
  const fs::path locked = LiveFilesFolder(root_) / "locked";
  fs::create_directories(locked);
  // The file is written before the modes drop, because nothing can be created in a folder of mode
  // 0555.
  WriteFileBytes(locked / "r.doc", "read only");
  ::chmod((locked / "r.doc").c_str(), 0444);
  ::chmod(locked.c_str(), 0555);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    // Different content in each round proves that the second backup really took the place of the
    // first.
    WriteFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD", "round " + std::to_string(round));
    const TCopyReport report = RunCopyJob(Job(BackupPairs(root_, backup_, true)), cancel_);
    ASSERT_EQ(report.Result(), 1) << report.detail;
    EXPECT_EQ(ReadFileBytes(backup_ / "database" / "ASTUFF.MYD"), "round " + std::to_string(round));
    EXPECT_EQ(ModeOf(backup_ / "datafile" / "locked"), 0555u);
    EXPECT_EQ(ModeOf(backup_ / "datafile" / "locked" / "r.doc"), 0444u);
  }
  EXPECT_EQ(Snapshot(backup_ / "datafile"), Snapshot(LiveFilesFolder(root_)));
  ::chmod(locked.c_str(), 0755);
  ::chmod((backup_ / "datafile" / "locked").c_str(), 0755);
}

TEST_F(CopyJobTest, RefusedBeforeAnythingIsCopied) {
  struct Row {
    const char* name;
    fs::path folder;
    TJobFault fault;
  } rows[] = {
      {"backup inside the database folder", LiveDatabaseFolder(root_) / "bak", TJobFault::BadFolder},
      {"backup folder holding the live files", root_ / "oa", TJobFault::BadFolder},
      {"relative folder", "bak", TJobFault::BadFolder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto before = Everything();
    const TCopyReport report = RunCopyJob(Job(BackupPairs(root_, row.folder, true)), cancel_);
    EXPECT_EQ(report.fault, row.fault);
    EXPECT_EQ(report.Result(), 0);
    EXPECT_EQ(Everything(), before);
    // The check offered to callers and the one inside the job must agree, or a folder could be
    // accepted beforehand and refused when the backup runs.
    EXPECT_FALSE(BackupFolderAllowed(root_, row.folder));
  }
  // Lying above the live data is not in itself a ground for refusal: "/" passes although the live
  // tree is below it.
  EXPECT_TRUE(BackupFolderAllowed(root_, "/"));
  EXPECT_TRUE(BackupFolderAllowed(root_, backup_));

  // This comes after the loop because the rows above need the live database in place.
  fs::remove_all(LiveDatabaseFolder(root_));
  EXPECT_EQ(RunCopyJob(Job(BackupPairs(root_, backup_, false)), cancel_).fault, TJobFault::NoData)
      << "a missing database is no successful backup";
  EXPECT_EQ(RunCopyJob(Job({}), cancel_).fault, TJobFault::NothingChosen);
}

// A job needs size + KeepFree bytes, and having exactly that much is enough. With a margin of 100,
// free space of size + 99 is refused and size + 100 passes.
TEST_F(CopyJobTest, SpaceIsTestedWithTheMarginAndStopsTheJobBeforePrepare) {
  const std::uint64_t size = PairsSize(BackupPairs(root_, backup_, true));
  ASSERT_GT(size, 0u);
  struct Row {
    // Signed, because -1 is one of the cases. Compared as an unsigned number it would become the
    // largest value and pass as endless space.
    std::int64_t free;
    std::uint64_t keep;
    bool passes;
  } rows[] = {{static_cast<std::int64_t>(size), 0, true},
              {static_cast<std::int64_t>(size) - 1, 0, false},
              {static_cast<std::int64_t>(size) + 99, 100, false},
              {static_cast<std::int64_t>(size) + 100, 100, true},
              {-1, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.free);
    TCopyJob job = Job(BackupPairs(root_, backup_, true));
    job.KeepFree = row.keep;
    job.FreeSpace = [&](const fs::path&) { return row.free; };
    bool prepared = false;
    // The flag shows that a job refused for space never reaches Prepare, so nothing has been
    // prepared that would need undoing.
    job.Prepare = [&] {
      prepared = true;
      return TJobFault::None;
    };
    const TCopyReport report = RunCopyJob(job, cancel_);
    EXPECT_EQ(report.Result(), row.passes ? 1 : 0);
    EXPECT_EQ(prepared, row.passes);
    if (!row.passes) {
      EXPECT_EQ(report.fault, TJobFault::NoSpace);
      EXPECT_EQ(report.needed, size + row.keep);
    }
  }
}

// Finish must run even when Prepare itself reports a fault, so it has to cope with a preparation
// that was not completed.
TEST_F(CopyJobTest, FinishRunsAfterPrepareWhateverHappened) {
  struct Row {
    const char* name;
    TJobFault prepare;
    int failCopyAt;
    bool finished;
  } rows[] = {{"done", TJobFault::None, 0, true},
              {"prepare refused", TJobFault::ServiceNotStopped, 0, true},
              {"copy failed", TJobFault::None, 1, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TCopyJob job = Job(BackupPairs(root_, backup_, false));
    job.Prepare = [&] { return row.prepare; };
    int copies = 0;
    job.Ops.CopyFile = [&](const fs::path& from, const fs::path& to, std::uint64_t* size) {
      // The && skips the real copy when the count matches, so the failing call writes nothing to
      // the target.
      return ++copies != row.failCopyAt && CopyOneFile(from, to, size);
    };
    bool finished = false;
    job.Finish = [&] { finished = true; };
    const TCopyReport report = RunCopyJob(job, cancel_);
    EXPECT_EQ(finished, row.finished);
    if (row.prepare != TJobFault::None) {
      // The fault from Prepare comes through unchanged, so the caller can tell its cause from a
      // failed copy.
      EXPECT_EQ(report.fault, row.prepare);
    }
  }
}

// The restore: a swap that fails at any rename leaves the live data as it was.
TEST_F(CopyJobTest, RestoreThatFailsAtAnySwapStepLeavesTheLiveData) {
  for (int failAt = 1; failAt <= 2; ++failAt) {
    for (const char* op : {"exchange", "rename"}) {
      SCOPED_TRACE(std::string(op) + " " + std::to_string(failAt));
      const auto before = Everything();
      TCopyJob job = Job(RestorePairs(root_, backup_, true));
      // The live uploads are moved aside after the pairs were built, so the job meets a target
      // that is missing when it runs.
      if (std::string(op) == "rename") {
        // A live uploads folder that does not exist yet is put in place by a rename.
        fs::rename(LiveFilesFolder(root_), temp_.Path() / "aside");
      }
      int calls = 0;
      // Exchange and Rename share one counter, so failAt means the n-th swap step whichever of the
      // two carries it out.
      job.Ops.Exchange = [&, real = job.Ops.Exchange](const fs::path& a, const fs::path& b) {
        return ++calls != failAt && real(a, b);
      };
      job.Ops.Rename = [&, real = job.Ops.Rename](const fs::path& a, const fs::path& b) {
        return ++calls != failAt && real(a, b);
      };
      // Two pictures are needed: expected already has the uploads moved aside and must survive the
      // failed job, while before is compared once they are back in place.
      const auto expected = Everything();
      const TCopyReport report = RunCopyJob(job, cancel_);
      EXPECT_EQ(report.Result(), 0);
      EXPECT_EQ(Everything(), expected);
      if (std::string(op) == "rename") fs::rename(temp_.Path() / "aside", LiveFilesFolder(root_));
      EXPECT_EQ(Everything(), before);
    }
  }
  // After the failed attempts the same restore goes through, so they left the backup usable too.
  const TCopyReport report = RunCopyJob(Job(RestorePairs(root_, backup_, true)), cancel_);
  ASSERT_EQ(report.Result(), 1) << report.detail;
  EXPECT_EQ(Snapshot(LiveDatabaseFolder(root_)), Snapshot(backup_ / "database"));
  EXPECT_EQ(Snapshot(LiveFilesFolder(root_)), Snapshot(backup_ / "datafile"));
  // The restored database has two files, ASTUFF.MYD and GONE.MYD, and the folder itself counts
  // once: 2 + 1 = 3 entries in data/.
  EXPECT_EQ(Snapshot(root_ / "data").size(), Snapshot(backup_ / "database").size() + 1) << "no leftovers in data/";
}

TEST_F(CopyJobTest, LeftoversOfAnEarlierRestoreNeverJoinTheRestoredData) {
  // The name carries the ".new-" marker of a staged copy and lies in data/, next to the live
  // database. The job must clear it away and not build on its content.
  const fs::path leftover = root_ / "data" / ".arvona.new-ab12cd";
  fs::create_directories(leftover);
  WriteFileBytes(leftover / "STALE.MYD", "from a restore that broke off");
  ASSERT_EQ(RunCopyJob(Job(RestorePairs(root_, backup_, false)), cancel_).Result(), 1);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(Snapshot(LiveDatabaseFolder(root_)), Snapshot(backup_ / "database"));
  EXPECT_EQ(ReadFileBytes(LiveFilesFolder(root_) / "mail" / "tempfile" / "a.doc"), "live upload")
      << "the uploads stay without the check box";
}

// 0 means neither subfolder is there, 1 the database copy alone, 2 a datafile folder with or
// without a database. Kind 2 therefore says nothing about the database, which HasDatabaseBackup
// answers separately.
TEST(BackupDirKinds, ByTheSubfoldersThere) {
  TTempFolder temp;
  const fs::path b = temp.Path();
  EXPECT_EQ(CheckBackupDir(b / "missing"), 0);
  EXPECT_EQ(CheckBackupDir(b), 0);
  fs::create_directories(b / "datafile");
  EXPECT_EQ(CheckBackupDir(b), 2);
  EXPECT_FALSE(HasDatabaseBackup(b)) << "kind 2 without its database is refused by the restore";
  fs::create_directories(b / "database");
  EXPECT_EQ(CheckBackupDir(b), 2);
  fs::remove_all(b / "datafile");
  EXPECT_EQ(CheckBackupDir(b), 1);
  EXPECT_TRUE(HasDatabaseBackup(b));
}

// The call changes the path it is given, adding the slash, so each case passes a named variable.
// An empty path and a path that names a file are refused.
TEST(EnsureBackupDirTest, CreatesAndEndsWithASlash) {
  TTempFolder temp;
  fs::path folder = temp.Path() / "new" / "sub";
  ASSERT_TRUE(EnsureBackupDir(folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(folder.string().back(), '/');
  fs::path empty;
  EXPECT_FALSE(EnsureBackupDir(empty));
  WriteFileBytes(temp.Path() / "file", "x");
  fs::path notFolder = temp.Path() / "file";
  EXPECT_FALSE(EnsureBackupDir(notFolder));
}

}  // namespace
}  // namespace arv::test
