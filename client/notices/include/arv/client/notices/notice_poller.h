// The notice poll on the main connection (MessTimerTimer), the presence row (RegisterOnline,
// OnlineHeartbeat) and the notice sound. Runs on the user-interface thread; the login window owns
// the timer and the tray, and is reached through the callbacks below.
#pragma once

#include <functional>
#include <string>

#include "arv/client/core/login_identity.h"
#include "arv/client/notices/notice_inbox.h"
#include "arv/client/notices/notice_link.h"
#include "arv/platform/desktop/sound_player.h"

namespace arv {

// The user's sound settings, taken fresh at every use.
struct TNoticeSound {
  std::string SoundFile;  // GBK; empty for the built-in sound
  bool SoundOn = true;
  bool SoundLoop = true;
};

// The login window's MessTimer.
class TPollTimer {
 public:
  virtual ~TPollTimer() = default;
  virtual bool IsEnabled() const = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

inline constexpr int MessTimerInterval = 15000;  // ms

struct TPollDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  std::function<TNoticeSound()> SoundSettings;  // empty: the built-in sound, on and looped
  TMainLinkSource MainLink;
  TPollTimer* Timer = nullptr;
  std::function<void(int state)> SetTrayState;  // the login's tray states (0 online, 1 new notices)
  std::function<void()> OnLostLink;             // the login's lost-link handling
  TSoundPlayer* Sound = nullptr;                 // null: no sound
};

class TNoticePoller {
 public:
  explicit TNoticePoller(TPollDeps deps);

  // The timer's tick; also called directly after a login and after a row was marked read. Does
  // nothing while the timer is off.
  void MessTimerTimer();
  // Once after every login through the login window.
  void RegisterOnline();
  // From the poll: rewrites the presence row on every fourth call.
  void OnlineHeartbeat();
  int HeartbeatCount() const { return heartbeatCount_; }

  // The user's wave file, or the built-in sound; looped when the loop setting is on.
  void PlayNotifySound();
  // Opening the inbox from the tray.
  void StopNotifySound();

  const TNoticeInbox& Inbox() const { return inbox_; }
  // Runs after every poll that changed the inbox (the inbox window shows the rows).
  void SetInboxChanged(std::function<void()> handler) { inboxChanged_ = std::move(handler); }

 private:
  TNoticeSound SoundSettings() const;

  TPollDeps deps_;
  TNoticeInbox inbox_;
  int heartbeatCount_ = 0;
  std::function<void()> inboxChanged_;
};

}  // namespace arv
