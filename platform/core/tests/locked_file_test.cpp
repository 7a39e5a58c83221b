/*
 * Checks that TFileLock keeps rivals out, gives the lock up on release or destruction, and hands
 * it over when moved. The rival is usually a second TFileLock in the same process, which works
 * because flock ties a lock to the open file and not to the process. The failure tests look for an
 * error text and for files created by mistake.
 */
#include "arv/platform/core/locked_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "arv/testsupport/child_jobs.h"
#include "arv/testsupport/temp_folder.h"

namespace arv {
namespace {

namespace fs = std::filesystem;
using test::ModeOf;
using test::TTempFolder;
using test::WriteFileBytes;

// Two locks on one file conflict like two processes would: each lock opens the file on its own.
TEST(FileLock, ExclusiveAndSharedHoldersKeepEachOtherOut) {
  struct Case {
    const char* name;
    TLockMode held;
    TLockMode asked;
    TFileLock::TTry expected;
  } cases[] = {
      {"exclusive keeps exclusive out", TLockMode::Exclusive, TLockMode::Exclusive, TFileLock::TTry::Busy},
      {"exclusive keeps shared out", TLockMode::Exclusive, TLockMode::Shared, TFileLock::TTry::Busy},
      {"shared keeps exclusive out", TLockMode::Shared, TLockMode::Exclusive, TFileLock::TTry::Busy},
      {"shared lets shared in", TLockMode::Shared, TLockMode::Shared, TFileLock::TTry::Acquired},
  };
  TTempFolder temp;
  const fs::path file = temp.Path() / "x.lock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFileLock first;
    ASSERT_TRUE(first.Lock(file, c.held, 0600));
    TFileLock second;
    // TryLock answers Busy at once. A call that waited here would hang, because this same thread
    // holds the first lock.
    EXPECT_EQ(second.TryLock(file, c.asked, 0600), c.expected);
    EXPECT_EQ(second.Held(), c.expected == TFileLock::TTry::Acquired);
    first.Release();
    // Where both locks are shared, the second is held already. In the other cases the object that
    // was just refused must be able to try again.
    if (!second.Held()) {
      EXPECT_EQ(second.TryLock(file, c.asked, 0600), TFileLock::TTry::Acquired) << "after release";
    }
  }
}

TEST(FileLock, TheLockGoesWithTheObjectAndMovesWithIt) {
  TTempFolder temp;
  const fs::path file = temp.Path() / "x.lock";
  // Declared outside the inner block so that it outlives the lock it takes over.
  TFileLock moved;
  {
    TFileLock lock;
    ASSERT_TRUE(lock.Lock(file, TLockMode::Exclusive, 0640));
    EXPECT_EQ(ModeOf(file), 0640u) << "a new lock file gets the mode it was asked for";
    // The source must give up its hold here; otherwise its destructor at the end of the block
    // would release the file that the target still counts as locked.
    moved = std::move(lock);
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_TRUE(moved.Held());
  TFileLock other;
  EXPECT_EQ(other.TryLock(file, TLockMode::Exclusive, 0600), TFileLock::TTry::Busy) << "kept by the moved-to lock";
  // Assigning an empty lock has to release the one held so far and not just forget it.
  moved = TFileLock();
  EXPECT_EQ(other.TryLock(file, TLockMode::Exclusive, 0600), TFileLock::TTry::Acquired);
}

TEST(FileLock, ExistingFilesAndFoldersAreLockedWithoutCreatingAnything) {
  TTempFolder temp;
  TFileLock lock;
  std::string error;
  EXPECT_FALSE(lock.LockExisting(temp.Path() / "missing", TLockMode::Shared, &error));
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(temp.Path() / "missing"));

  ASSERT_TRUE(lock.LockExisting(temp.Path(), TLockMode::Exclusive)) << "a folder";
  // Seen from outside: flock on another descriptor of the folder finds it taken.
  const int fd = ::open(temp.Path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB turns the wait into an error, so a non-zero result means that the folder is taken.
  EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
  lock.Release();
  EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0) << "after release";
  ::close(fd);
}

TEST(FileLock, FailuresSayWhy) {
  TTempFolder temp;
  TFileLock lock;
  std::string error;
  EXPECT_FALSE(lock.Lock(temp.Path() / "no-folder" / "x.lock", TLockMode::Exclusive, 0600, &error));
  // Finding the folder's name shows that the message tells which path failed.
  EXPECT_NE(error.find("no-folder"), std::string::npos) << error;
  error.clear();
  // The target does not exist, so opening the link with permission to create would make it. Its
  // absence below shows that the link was not followed.
  fs::create_symlink(temp.Path() / "target", temp.Path() / "link.lock");
  EXPECT_EQ(lock.TryLock(temp.Path() / "link.lock", TLockMode::Exclusive, 0600, &error), TFileLock::TTry::Failed)
      << "a lock file is never opened through a link";
  EXPECT_FALSE(fs::exists(temp.Path() / "target"));
  EXPECT_FALSE(error.empty());
}

// flock needs no write access: a lock file that we may only read is still locked.
TEST(FileLock, AReadOnlyLockFileIsStillLocked) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  TTempFolder temp;
  const fs::path file = temp.Path() / "x.lock";
  WriteFileBytes(file, "");
  // With 0444 even the owner cannot open the file for writing, so the lock has to work through a
  // read-only descriptor.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  TFileLock first;
  std::string error;
  ASSERT_TRUE(first.Lock(file, TLockMode::Exclusive, 0600, &error)) << error;
  TFileLock second;
  EXPECT_EQ(second.TryLock(file, TLockMode::Shared, 0600), TFileLock::TTry::Busy);
}

}  // namespace
}  // namespace arv
