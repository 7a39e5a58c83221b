#include "arv/server/session/work_thread.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arv {
namespace {

// A connection cut at the cap keeps its slot until its session has ended; a second look must not
// take it for room again, or a connection beyond the cap is let in.
TEST(TSessionLinkTest, ASilentConnectionIsCutOnceAndALoggedInOneNever) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int other[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  {
    TSessionLink silent(pair[0]);
    EXPECT_TRUE(silent.CutIfNotLoggedIn());
    char byte = 0;
    EXPECT_EQ(::read(pair[1], &byte, 1), 0) << "the peer sees the connection end";
    EXPECT_FALSE(silent.CutIfNotLoggedIn()) << "cut twice";

    TSessionLink loggedIn(other[0]);
    loggedIn.MarkLoggedIn();
    EXPECT_FALSE(loggedIn.CutIfNotLoggedIn());
    EXPECT_EQ(::write(other[1], "x", 1), 1);
    EXPECT_EQ(::read(other[0], &byte, 1), 1) << "a logged-in connection stays open";
  }
  ::close(pair[1]);
  ::close(other[1]);
}

}  // namespace
}  // namespace arv
