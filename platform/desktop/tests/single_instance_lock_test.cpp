#include "arv/platform/desktop/single_instance_lock.h"

#include <gtest/gtest.h>

#include "arv/testsupport/child_process.h"
#include "arv/testsupport/child_jobs.h"

namespace arv {
namespace {

using testing::ForkChild;
using testing::WaitChild;

constexpr char kName[] = "VANDRELOAX900RUNONCE";

class SingleInstanceTest : public ::testing::Test {
 protected:
  testing::TempFolder temp_;
  SystemRoot root_{temp_.Path() / "root"};

  // Exit code of a child that tries the lock: 0 acquired, 1 already held, 2 failed.
  int TryInChild() {
    return WaitChild(ForkChild([this] {
      SingleInstanceLock lock;
      switch (lock.Acquire(root_, kName)) {
        case SingleInstanceLock::Result::Acquired: return 0;
        case SingleInstanceLock::Result::AlreadyHeld: return 1;
        default: return 2;
      }
    }));
  }
};

TEST_F(SingleInstanceTest, SecondProcessSeesTheLockTakenUntilReleased) {
  SingleInstanceLock lock;
  std::string error;
  ASSERT_EQ(lock.Acquire(root_, kName, &error), SingleInstanceLock::Result::Acquired) << error;
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(TryInChild(), 1) << "a second process must find the lock taken";

  lock.Release();
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(TryInChild(), 0) << "after the release a new instance is the first one";
}

TEST_F(SingleInstanceTest, LockOfAnEndedProcessIsFree) {
  pid_t holder = ForkChild([this] {
    SingleInstanceLock lock;
    return lock.Acquire(root_, kName) == SingleInstanceLock::Result::Acquired ? 0 : 1;
  });
  ASSERT_EQ(WaitChild(holder), 0);
  SingleInstanceLock lock;
  EXPECT_EQ(lock.Acquire(root_, kName), SingleInstanceLock::Result::Acquired);
}

TEST_F(SingleInstanceTest, OtherNamesAreIndependentAndBadNamesRefused) {
  SingleInstanceLock first;
  ASSERT_EQ(first.Acquire(root_, kName), SingleInstanceLock::Result::Acquired);
  SingleInstanceLock other;
  EXPECT_EQ(other.Acquire(root_, "WARDBELLRUNONCE"), SingleInstanceLock::Result::Acquired);

  for (const char* bad : {"", "../escape", "a/b", ".hidden"}) {
    SCOPED_TRACE(bad);
    SingleInstanceLock lock;
    std::string error;
    EXPECT_EQ(lock.Acquire(root_, bad, &error), SingleInstanceLock::Result::Failed);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(SingleInstanceTest, MovedLockStaysHeld) {
  SingleInstanceLock lock;
  ASSERT_EQ(lock.Acquire(root_, kName), SingleInstanceLock::Result::Acquired);
  SingleInstanceLock moved = std::move(lock);
  EXPECT_TRUE(moved.Held());
  EXPECT_EQ(TryInChild(), 1);
}

}  // namespace
}  // namespace arv
