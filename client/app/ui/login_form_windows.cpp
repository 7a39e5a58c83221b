// The windows the tray opens, made once by the login window and bound to its login state: the
// notice poll with the inbox and viewer, the notice composer, the file composer and the receive
// window.
#include <QCoreApplication>

#include "arv/client/app/login_form.h"

namespace arv {

void TFormLogin::BuildChildWindows() {
  const TWorkSocket::TPumpHook pump = [] { QCoreApplication::processEvents(); };
  sound_ = deps_.Sound;
  if (!sound_) {
    ownSound_ = std::make_unique<TThreadedSoundPlayer>();
    sound_ = ownSound_.get();
  }

  pollTimer_ = std::make_unique<TQtPollTimer>(MessTimer);
  TPollDeps poll;
  poll.Identity = [this] { return State().Identity(); };
  poll.SoundSettings = [this] {
    const TLoginState& state = State();
    return TNoticeSound{state.SoundFile, state.SoundOn, state.SoundLoop};
  };
  // The poll and the presence row run on the main connection as it is at the moment.
  poll.MainLink = [this]() -> std::shared_ptr<TNoticeLink> {
    const auto* link = dynamic_cast<const TWorkSocketLink*>(State().MainSocket.get());
    if (!link) return nullptr;
    return std::make_shared<TWorkSocketNoticeLink>(link->Socket());
  };
  poll.Timer = pollTimer_.get();
  // The poller plays the notice sound itself when it turns to state 1.
  poll.SetTrayState = [this](int state) { controller_->SetTrayState(state); };
  poll.OnLostLink = [this] { controller_->OnLostLink(); };
  poll.Sound = sound_;
  poller_ = std::make_unique<TNoticePoller>(std::move(poll));

  TSendWordDeps word;
  word.OnLostLink = [this] { controller_->OnLostLink(); };
  word.OnLinkFailure = [this] { controller_->DialogLinkFailed(); };
  word.Settings = &settings_;
  sendWord_ = std::make_unique<TFormSendWord>(std::move(word));
  sendWord_->SetLogin(State().Identity(), State().SysInfo.get());

  TSendFileWindowDeps files;
  files.Logic.OnLostLink = [this] { controller_->OnLostLink(); };
  files.Logic.OnLinkFailure = [this] { controller_->DialogLinkFailed(); };
  files.Logic.Settings = &settings_;
  // The file composer shares the notice composer's recipient pages; its logic keeps the recent
  // contacts itself.
  files.RecipientPages = [this](QWidget* parent) {
    auto* widget = new TRecipientPagesWidget(State().SysInfo.get(), {}, parent);
    sendFilePages_ = widget;
    sendFilePicker_ = std::make_unique<TPickerRecipientPages>(
        widget->Picker(), [this] { return State().UserCode; }, [widget] { widget->FocusPageList(); });
    return TRecipientPagesPart{widget, sendFilePicker_.get(), [widget] { widget->Reset(); }};
  };
  sendFile_ = std::make_unique<TFormSendFileContent>(State().Identity(), State().SysInfo.get(), std::move(files));

  TReceiveWindowDeps receive;
  receive.Identity = [this] { return State().Identity(); };
  receive.TTempFolder = State().TTempFolder;
  receive.PollNow = [this] { poller_->MessTimerTimer(); };
  receive.DialogFailed = [this] { controller_->DialogLinkFailed(); };
  downFile_ = std::make_unique<TFormDownFile>(std::move(receive));

  TMessageViewDeps view;
  view.Identity = [this] { return State().Identity(); };
  view.StatementLinks = WorkSocketStatementLinks(pump);
  view.ReceiveFiles.IsShowing = [this] { return downFile_->IsShowing(); };
  view.ReceiveFiles.Open = [this](const TFileNotice& notice) {
    downFile_->OpenReceiveWindow({notice.FileId, notice.KnownId, notice.SenderName, notice.Receipt});
  };
  view.Reply = [this](const TReplyRequest& reply) { sendWord_->OpenReplyTo(reply.SenderCode, reply.Title); };
  viewer_ = std::make_unique<TFormMessageView>(std::move(view), *poller_);
  inbox_ = std::make_unique<TFormMessage>(*poller_, *viewer_);
}

void TFormLogin::HandLoginToComposers() {
  sendWord_->SetLogin(State().Identity(), State().SysInfo.get());
  sendFile_->SetLogin(State().Identity(), State().SysInfo.get());
  sendFilePages_->SetDirectory(State().SysInfo.get());
}

void TFormLogin::DirectoryReplaced() {
  // A composer that is not sending is put away: its pages show the old directory, and the next
  // login may be someone else's. One that is sending finishes on its own connections.
  if (!sendWord_->Composer().IsSending()) sendWord_->hide();
  if (!sendFile_->IsSending()) sendFile_->hide();
  HandLoginToComposers();
}

void TFormLogin::LoginDone() {
  HandLoginToComposers();
  // The queue holds the start file first; together they go to the top of the list in that order.
  const std::vector<std::filesystem::path> files = handOver_.Take();
  for (auto file = files.rbegin(); file != files.rend(); ++file) sendFile_->AddFile(*file, false);
  if (sendFile_->HasFiles()) OpenSendFile(*sendFile_);
  poller_->RegisterOnline();
  poller_->MessTimerTimer();
}

void TFormLogin::ShowInbox() {
  if (inbox_->isVisible()) return;
  inbox_->show();
  inbox_->raise();
  inbox_->activateWindow();
}

void TFormLogin::NRecMessClick() {
  if (State().TrayState() == TrayNewNotices && State().SoundOn) poller_->StopNotifySound();
  controller_->RecMessClick();
  ShowInbox();
}

void TFormLogin::CoolTrayIcon1DblClick() {
  if (State().TrayState() == TrayNewNotices && State().SoundOn) poller_->StopNotifySound();
  controller_->TrayDoubleClick();
  if (inbox_->MessageCount() > 0) ShowInbox();
}

}  // namespace arv
