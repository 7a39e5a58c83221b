// The failed-login delay on a clock the test moves: how it grows, what it is kept for, what clears it.
#include "arv/server/session/login_throttle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace arv {
namespace {

using namespace std::chrono_literals;
using Clock = TLoginThrottle::Clock;

class LoginThrottleTest : public ::testing::Test {
 protected:
  // A failed try of user from peer, made as soon as it may be; the time it had to wait.
  std::chrono::milliseconds FailedTry(std::string_view peer, std::string_view user) {
    const auto waited = WaitForTurn(peer, user);
    throttle_.End(turn_, TLoginThrottle::TOutcome::refused);
    return waited;
  }
  std::chrono::milliseconds WaitForTurn(std::string_view peer, std::string_view user) {
    std::chrono::milliseconds waited{0};
    for (int i = 0; i < 1000; ++i) {
      const auto wait = throttle_.TryBegin(peer, user, turn_);
      if (wait == 0ms) return waited;
      now_ += wait;
      waited += wait;
    }
    ADD_FAILURE() << "never got a turn";
    return waited;
  }

  Clock::time_point now_{Clock::now()};
  TLoginThrottle throttle_{TLoginThrottleSettings{}, [this] { return now_; }};
  TLoginThrottle::TTurn turn_;
};

TEST_F(LoginThrottleTest, DelayDoublesFromAQuarterSecondToItsBound) {
  std::vector<long long> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(FailedTry("10.0.0.1", "ZHANG").count());
  EXPECT_EQ(waits, (std::vector<long long>{0, 250, 500, 1000, 2000, 4000, 4000, 4000}));
}

TEST_F(LoginThrottleTest, PeerAndUserAreSlowedApart) {
  for (int i = 0; i < 4; ++i) FailedTry("10.0.0.1", "ZHANG");
  EXPECT_EQ(throttle_.PeerDelay("10.0.0.1"), 2000ms);
  EXPECT_EQ(throttle_.UserDelay("ZHANG"), 2000ms);
  // Another address trying the same code waits for the code; another code from the same address
  // waits for the address; a third party waits for nothing.
  EXPECT_EQ(throttle_.TryBegin("10.0.0.2", "ZHANG", turn_), 2000ms);
  EXPECT_EQ(throttle_.TryBegin("10.0.0.1", "LI", turn_), 2000ms);
  EXPECT_EQ(throttle_.TryBegin("10.0.0.2", "LI", turn_), 0ms);
  // Trailing blanks name the same staff row, so they do not make a fresh code.
  EXPECT_EQ(throttle_.UserDelay("ZHANG  "), 2000ms);
}

TEST_F(LoginThrottleTest, KeysWithFailuresTryOneAtATime) {
  FailedTry("10.0.0.1", "ZHANG");
  now_ += 250ms;
  TLoginThrottle::TTurn first;
  TLoginThrottle::TTurn second;
  ASSERT_EQ(throttle_.TryBegin("10.0.0.1", "ZHANG", first), 0ms);
  EXPECT_GT(throttle_.TryBegin("10.0.0.1", "ZHANG", second), 0ms) << "a second try while the first is out";
  EXPECT_GT(throttle_.TryBegin("10.0.0.9", "ZHANG", second), 0ms) << "also from another address";
  throttle_.End(first, TLoginThrottle::TOutcome::refused);
  EXPECT_EQ(throttle_.TryBegin("10.0.0.1", "ZHANG", second), 500ms);
}

TEST_F(LoginThrottleTest, ASuccessClearsTheCodeButNotTheAddress) {
  for (int i = 0; i < 3; ++i) FailedTry("10.0.0.1", "ZHANG");
  WaitForTurn("10.0.0.1", "ZHANG");
  throttle_.End(turn_, TLoginThrottle::TOutcome::accepted);
  EXPECT_EQ(throttle_.UserDelay("ZHANG"), 0ms);
  EXPECT_EQ(throttle_.PeerDelay("10.0.0.1"), 0ms) << "the address's block has run out";
  // The address keeps its count: its next failure blocks it for the doubled delay.
  FailedTry("10.0.0.1", "LI");
  EXPECT_EQ(throttle_.PeerDelay("10.0.0.1"), 2000ms);
  EXPECT_EQ(throttle_.UserDelay("LI"), 250ms);
}

TEST_F(LoginThrottleTest, AFailedLookupCountsForNothing) {
  WaitForTurn("10.0.0.1", "ZHANG");
  throttle_.End(turn_, TLoginThrottle::TOutcome::undecided);
  EXPECT_EQ(throttle_.TryBegin("10.0.0.1", "ZHANG", turn_), 0ms);
}

TEST_F(LoginThrottleTest, AQuietWhileForgetsTheFailures) {
  for (int i = 0; i < 6; ++i) FailedTry("10.0.0.1", "ZHANG");
  now_ += std::chrono::minutes(9);
  EXPECT_EQ(FailedTry("10.0.0.1", "ZHANG"), 0ms);
  EXPECT_EQ(throttle_.PeerDelay("10.0.0.1"), 4000ms) << "nine minutes are not quiet enough";
  now_ += std::chrono::minutes(10);
  EXPECT_EQ(FailedTry("10.0.0.1", "ZHANG"), 0ms);
  EXPECT_EQ(throttle_.PeerDelay("10.0.0.1"), 250ms) << "ten quiet minutes start the count again";
}

TEST(LoginThrottleKeys, ManyCodesForgetTheQuietestFirst) {
  Clock::time_point now = Clock::now();
  TLoginThrottleSettings settings;
  settings.maxKeys = 4;
  TLoginThrottle throttle(settings, [&] { return now; });
  TLoginThrottle::TTurn turn;
  const auto fail = [&](const char* user) {
    now += 1s;
    ASSERT_EQ(throttle.TryBegin(std::string("p") + user, user, turn), 0ms);
    throttle.End(turn, TLoginThrottle::TOutcome::refused);
  };
  // Six keys for four places: A's two, the oldest, went; C's stay.
  for (const char* user : {"A", "B", "C"}) fail(user);
  fail("C");
  EXPECT_EQ(throttle.UserDelay("C"), 500ms) << "the second failure of a kept code";
  fail("A");
  EXPECT_EQ(throttle.UserDelay("A"), 250ms) << "a forgotten code counts from one again";
}

TEST(LoginThrottleWait, AStopEndsTheWaitAndATooLongWaitIsNotMade) {
  TLoginThrottleSettings settings;
  settings.firstDelay = 10s;
  settings.maxDelay = 20s;
  settings.maxWait = 15s;
  TLoginThrottle throttle(settings);
  TLoginThrottle::TTurn turn;
  TRunFlag run;
  ASSERT_TRUE(throttle.Begin("p", "u", run, turn));
  throttle.End(turn, TLoginThrottle::TOutcome::refused);
  ASSERT_TRUE(throttle.Begin("p2", "u2", run, turn));
  throttle.End(turn, TLoginThrottle::TOutcome::refused);
  throttle.End(turn, TLoginThrottle::TOutcome::refused);  // p2 and u2 now blocked for 20 s
  const auto start = Clock::now();
  EXPECT_FALSE(throttle.Begin("p2", "other", run, turn)) << "20 s would pass the longest wait";
  EXPECT_LT(Clock::now() - start, 1s) << "a wait that is not made is not waited for either";
  run.Clear();
  EXPECT_FALSE(throttle.Begin("p", "u", run, turn)) << "stopped";
  EXPECT_LT(Clock::now() - start, 2s);
}

}  // namespace
}  // namespace arv
