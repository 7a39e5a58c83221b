// Slows failed logins down, per peer address and per user code: after a failure the key waits a
// delay before its next try, doubling with every further failure up to a bound, and a key whose
// last failure lies a quiet while back is forgotten. While a key has failures, its tries run one
// at a time. Keys without failures are never held up, and a login that succeeds clears its user
// code (not its address).
//
// The replies stay those the client knows: a login that waited gets its ordinary answer. A try that
// would have to wait longer than maxWait is not made at all; the session ends without a reply, as
// when the server does not answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "arv/server/session/run_flag.h"

namespace arv {

struct TLoginThrottleSettings {
  std::chrono::milliseconds firstDelay{250};
  std::chrono::milliseconds maxDelay{4000};
  std::chrono::milliseconds forgetAfter{std::chrono::minutes(10)};
  // Below the client's 20-second wait for a reply.
  std::chrono::milliseconds maxWait{12000};
  std::size_t maxKeys = 20000;
};

class TLoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using TNow = std::function<Clock::time_point()>;

  explicit TLoginThrottle(TLoginThrottleSettings settings = {}, TNow now = Clock::now);
  TLoginThrottle(const TLoginThrottle&) = delete;
  TLoginThrottle& operator=(const TLoginThrottle&) = delete;

  // One login's hold on its keys, from Begin to End.
  struct TTurn {
    std::string peerKey;
    std::string userKey;
    bool peerHeld = false;
    bool userHeld = false;
  };

  enum class TOutcome { accepted, refused, undecided };  // undecided: the lookup itself failed

  // How long the login of user from peer has to wait before it may try; zero when it may try now,
  // and then the turn holds the keys that have failures.
  std::chrono::milliseconds TryBegin(std::string_view peer, std::string_view user, TTurn& turn);
  // Waits on the run flag until the login may try. False (nothing held): the flag was cleared, or
  // the wait would pass maxWait.
  bool Begin(std::string_view peer, std::string_view user, const TRunFlag& run, TTurn& turn);
  void End(TTurn& turn, TOutcome outcome);

  // The delay the key of a peer or user would have to wait now; for tests and the log.
  std::chrono::milliseconds PeerDelay(std::string_view peer);
  std::chrono::milliseconds UserDelay(std::string_view user);

 private:
  struct TEntry {
    int failures = 0;
    Clock::time_point blockedUntil{};
    Clock::time_point lastFailure{};
    bool held = false;
  };

  TEntry* FindLocked(const std::string& key, Clock::time_point now);
  TEntry& EntryLocked(const std::string& key, Clock::time_point now);
  std::chrono::milliseconds WaitLocked(const std::string& key, Clock::time_point now);
  void FailLocked(const std::string& key, Clock::time_point now);

  const TLoginThrottleSettings settings_;
  const TNow now_;
  std::mutex mutex_;
  std::unordered_map<std::string, TEntry> entries_;
};

}  // namespace arv
