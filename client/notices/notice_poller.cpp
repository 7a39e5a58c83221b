#include "arv/client/notices/notice_poller.h"

#include <vector>

#include "arv/platform/core/gbk.h"
#include "arv/statements/notice_statements.h"

namespace arv {
namespace {

constexpr int HeartbeatEvery = 4;
constexpr int TrayOnlineState = 0;
constexpr int TrayNewNoticesState = 1;

}  // namespace

TNoticePoller::TNoticePoller(TPollDeps deps) : deps_(std::move(deps)) {}

void TNoticePoller::MessTimerTimer() {
  if (!deps_.Timer || !deps_.Timer->IsEnabled()) return;
  deps_.Timer->Stop();
  const std::shared_ptr<TNoticeLink> link = deps_.MainLink ? deps_.MainLink() : nullptr;
  if (!link || link->IsBusy()) {
    deps_.Timer->Start();
    return;
  }
  OnlineHeartbeat();
  const TLoginIdentity user = deps_.Identity();
  const TNoticeSound sound = SoundSettings();
  if (!link->OpenSQL(PollStatement(user.UserCode))) {
    if (deps_.OnLostLink) deps_.OnLostLink();
    deps_.Timer->Start();
    return;
  }
  std::vector<TStringList> rows;
  for (int i = 0; i < link->RowCount(); ++i) {
    TStringList fields;
    if (link->GetRow(i, fields) && static_cast<int>(fields.size()) >= PollColumnCount) rows.push_back(std::move(fields));
  }
  const bool arrived = inbox_.MergePollRows(rows);
  inbox_.PurgeAndRenumber();
  if (inboxChanged_) inboxChanged_();
  if (inbox_.MessageCount() == 0) {
    if (deps_.SetTrayState) deps_.SetTrayState(TrayOnlineState);
  } else if (arrived) {
    if (deps_.SetTrayState) deps_.SetTrayState(TrayNewNoticesState);
    if (sound.SoundOn) PlayNotifySound();
  }
  deps_.Timer->Start();
}

void TNoticePoller::RegisterOnline() {
  const TLoginIdentity user = deps_.Identity();
  if (const std::shared_ptr<TNoticeLink> link = deps_.MainLink ? deps_.MainLink() : nullptr) {
    if (link->OpenSQL(PresenceSelectStatement(user.UserCode)) && link->RowCount() == 0)
      link->ExecSQL(PresenceInsertStatement(user.UserCode, user.UserDepartCode));
  }
  heartbeatCount_ = HeartbeatEvery - 1;
}

void TNoticePoller::OnlineHeartbeat() {
  if (heartbeatCount_ != HeartbeatEvery - 1) {
    ++heartbeatCount_;
    return;
  }
  const TLoginIdentity user = deps_.Identity();
  if (const std::shared_ptr<TNoticeLink> link = deps_.MainLink ? deps_.MainLink() : nullptr)
    link->ExecSQL(PresenceUpdateStatement(user.UserCode, user.UserDepartCode));
  heartbeatCount_ = 0;
}

void TNoticePoller::PlayNotifySound() {
  if (!deps_.Sound) return;
  const TNoticeSound sound = SoundSettings();
  if (sound.SoundFile.empty()) {
    deps_.Sound->PlayBuiltIn(sound.SoundLoop);
    return;
  }
  const std::optional<std::string> utf8 = GbkToUtf8(sound.SoundFile);
  deps_.Sound->PlayFile(std::filesystem::path(utf8.value_or(sound.SoundFile)), sound.SoundLoop);
}

TNoticeSound TNoticePoller::SoundSettings() const {
  return deps_.SoundSettings ? deps_.SoundSettings() : TNoticeSound{};
}

void TNoticePoller::StopNotifySound() {
  if (deps_.Sound) deps_.Sound->Stop();
}

}  // namespace arv
