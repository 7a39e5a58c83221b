/*
 * Exercises the named lock between real processes, since its purpose is to keep a second program
 * instance out. The fixture gives each test its own root in a temporary folder, so locks of
 * installed programs play no part. TryInChild forks a child that attempts the lock and reports the
 * result as its exit code.
 */
#include "arv/platform/desktop/single_instance_lock.h"

#include <gtest/gtest.h>

#include "arv/testsupport/child_process.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {


constexpr char kName[] = "VANDRELOAX900RUNONCE";

class SingleInstanceTest : public ::testing::Test {
 protected:
  TTempFolder temp_;
  TSystemRoot root_{temp_.Path() / "root"};

  // Exit code of a child that tries the lock: 0 acquired, 1 already held, 2 failed.
  int TryInChild() {
    return WaitChild(ForkChild([this] {
      TSingleInstanceLock lock;
      switch (lock.Acquire(root_, kName)) {
        case TSingleInstanceLock::Result::Acquired: return 0;
        case TSingleInstanceLock::Result::AlreadyHeld: return 1;
        default: return 2;
      }
    }));
  }
};

TEST_F(SingleInstanceTest, SecondProcessSeesTheLockTakenUntilReleased) {
  TSingleInstanceLock lock;
  std::string error;
  ASSERT_EQ(lock.Acquire(root_, kName, &error), TSingleInstanceLock::Result::Acquired) << error;
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(TryInChild(), 1) << "a second process must find the lock taken";

  lock.Release();
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(TryInChild(), 0) << "after the release a new instance is the first one";
}

TEST_F(SingleInstanceTest, LockOfAnEndedProcessIsFree) {
  pid_t holder = ForkChild([this] {
    TSingleInstanceLock lock;
    return lock.Acquire(root_, kName) == TSingleInstanceLock::Result::Acquired ? 0 : 1;
  });
  // Waiting here proves both that the child got the lock and that it has ended before this process
  // tries.
  ASSERT_EQ(WaitChild(holder), 0);
  TSingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(root_, kName), TSingleInstanceLock::Result::Acquired);
}

TEST_F(SingleInstanceTest, OtherNamesAreIndependentAndBadNamesRefused) {
  TSingleInstanceLock first;
  ASSERT_EQ(first.Acquire(root_, kName), TSingleInstanceLock::Result::Acquired);
  TSingleInstanceLock other;
  // first is still held here, so success shows that each name has a lock of its own.
  EXPECT_EQ(other.Acquire(root_, "WARDBELLRUNONCE"), TSingleInstanceLock::Result::Acquired);

  // One name is empty; the others contain '.' or '/', which ValidName does not allow.
  for (const char* bad : {"", "../escape", "a/b", ".hidden"}) {
    SCOPED_TRACE(bad);
    TSingleInstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.Acquire(root_, bad, &error), TSingleInstanceLock::Result::Failed);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(SingleInstanceTest, MovedLockStaysHeld) {
  TSingleInstanceLock lock;
  ASSERT_EQ(lock.Acquire(root_, kName), TSingleInstanceLock::Result::Acquired);
  TSingleInstanceLock moved = std::move(lock);
  EXPECT_TRUE(moved.Held());
  // Held alone would only show the object's own view; the child confirms that the lock itself
  // survived the move.
  EXPECT_EQ(TryInChild(), 1);
}

}  // namespace
}  // namespace arv::test
