/*
 * Slows repeated failed logins by keeping one entry per peer and one per user name, all under one
 * mutex. A try goes through Begin, which repeats TryBegin until neither key makes it wait, and
 * finishes with End, which gives the keys back and records the outcome. A key that has failed
 * before admits one try at a time; a key without failures is not held. Methods named Locked expect
 * the mutex to be held.
 */
#include "arv/server/session/login_throttle.h"

#include <algorithm>

namespace arv {
namespace {

using std::chrono::milliseconds;

// How often a login whose key is held by another try looks again.
constexpr milliseconds HeldPoll{20};

// The prefix keeps a peer and a user of the same text in separate entries.
std::string PeerKey(std::string_view peer) { return "peer " + std::string(peer); }

// The staff table compares codes with trailing blanks ignored: "LI " is LI.
std::string UserKey(std::string_view user) {
  while (!user.empty() && user.back() == ' ') user.remove_suffix(1);
  return "user " + std::string(user);
}

}  // namespace

TLoginThrottle::TLoginThrottle(TLoginThrottleSettings settings, TNow now)
    : settings_(settings), now_(std::move(now)) {}

TLoginThrottle::TEntry* TLoginThrottle::FindLocked(const std::string& key, Clock::time_point now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // A held entry does not expire, so the try that holds it still finds it in End.
  if (!it->second.held && now - it->second.lastFailure >= settings_.forgetAfter) {
    entries_.erase(it);
    return nullptr;
  }
  return &it->second;
}

TLoginThrottle::TEntry& TLoginThrottle::EntryLocked(const std::string& key, Clock::time_point now) {
  if (TEntry* entry = FindLocked(key, now)) return *entry;
  if (entries_.size() >= settings_.maxKeys) {
    // Forget the quiet ones first; when every key is recent, the one quiet longest.
    std::erase_if(entries_, [&](const auto& e) { return !e.second.held && now - e.second.lastFailure >= settings_.forgetAfter; });
    if (entries_.size() >= settings_.maxKeys) {
      auto oldest = entries_.end();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Held entries are passed over, so when all are held nothing is erased and the map grows
        // past maxKeys.
        if (!it->second.held && (oldest == entries_.end() || it->second.lastFailure < oldest->second.lastFailure))
          oldest = it;
      }
      if (oldest != entries_.end()) entries_.erase(oldest);
    }
  }
  return entries_[key];
}

milliseconds TLoginThrottle::WaitLocked(const std::string& key, Clock::time_point now) {
  const TEntry* entry = FindLocked(key, now);
  if (!entry || entry->failures == 0) return milliseconds(0);
  if (entry->blockedUntil > now) return std::chrono::ceil<milliseconds>(entry->blockedUntil - now);
  return entry->held ? HeldPoll : milliseconds(0);
}

void TLoginThrottle::FailLocked(const std::string& key, Clock::time_point now) {
  TEntry& entry = EntryLocked(key, now);
  entry.failures = std::min(entry.failures + 1, 30);
  milliseconds delay = settings_.firstDelay;
  // Doubles once per failure after the first: with a firstDelay of 1 s and a maxDelay of 10 s,
  // failures 1 to 5 give 1, 2, 4, 8 and 10 s.
  for (int i = 1; i < entry.failures && delay < settings_.maxDelay; ++i) delay *= 2;
  entry.blockedUntil = now + std::min(delay, settings_.maxDelay);
  entry.lastFailure = now;
}

milliseconds TLoginThrottle::TryBegin(std::string_view peer, std::string_view user, TTurn& turn) {
  turn = TTurn{PeerKey(peer), UserKey(user), false, false};
  std::scoped_lock lock(mutex_);
  const Clock::time_point now = now_();
  const milliseconds wait = std::max(WaitLocked(turn.peerKey, now), WaitLocked(turn.userKey, now));
  // Both keys must be free before either is marked, so no try keeps one key while it waits for the
  // other.
  if (wait > milliseconds(0)) return wait;
  for (auto [key, held] : {std::pair{&turn.peerKey, &turn.peerHeld}, std::pair{&turn.userKey, &turn.userHeld}}) {
    if (TEntry* entry = FindLocked(*key, now); entry && entry->failures > 0) {
      entry->held = true;
      *held = true;
    }
  }
  return milliseconds(0);
}

bool TLoginThrottle::Begin(std::string_view peer, std::string_view user, const TRunFlag& run, TTurn& turn) {
  const Clock::time_point start = now_();
  for (;;) {
    const milliseconds wait = TryBegin(peer, user, turn);
    if (wait == milliseconds(0)) return true;
    // Gives up at once when the wait would overrun maxWait, instead of sleeping for nothing. The
    // turn holds no key then, as TryBegin has reset it.
    if (now_() - start + wait > settings_.maxWait) return false;
    if (!run.SleepFor(wait)) return false;
  }
}

void TLoginThrottle::End(TTurn& turn, TOutcome outcome) {
  std::scoped_lock lock(mutex_);
  const Clock::time_point now = now_();
  for (auto [key, held] : {std::pair{&turn.peerKey, &turn.peerHeld}, std::pair{&turn.userKey, &turn.userHeld}}) {
    if (!*held) continue;
    if (TEntry* entry = FindLocked(*key, now)) entry->held = false;
    *held = false;
  }
  switch (outcome) {
    case TOutcome::refused:
      FailLocked(turn.peerKey, now);
      FailLocked(turn.userKey, now);
      break;
    case TOutcome::accepted:
      // Only the user's failures are forgotten; the peer's stay, so one good login does not reset
      // the count for the peer.
      entries_.erase(turn.userKey);
      break;
    case TOutcome::undecided: break;
  }
}

milliseconds TLoginThrottle::PeerDelay(std::string_view peer) {
  std::scoped_lock lock(mutex_);
  return WaitLocked(PeerKey(peer), now_());
}

milliseconds TLoginThrottle::UserDelay(std::string_view user) {
  std::scoped_lock lock(mutex_);
  return WaitLocked(UserKey(user), now_());
}

}  // namespace arv
