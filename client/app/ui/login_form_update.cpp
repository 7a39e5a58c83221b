// The self-update from the login window: the check after a login and the tray's "自动升级".
#include "arv/client/app/login_form.h"

#include <QCoreApplication>

#include "arv/client/update/update_files.h"
#include "arv/client/update/version_order.h"
#include "arv/platform/core/spawn.h"
#include "arv/updater/key/built_in_key.h"

namespace arv {

// Runs on the connection the login already holds. The cast gives null when there is no main socket
// or when the link is not a work socket, and then the check ends without a word to the user. The
// window opens only when a newer version is there.
void TFormLogin::LoginUpdateCheck() {
  const auto* link = dynamic_cast<const TWorkSocketLink*>(State().MainSocket.get());
  if (!link) return;
  TWorkSocketUpdateLink main(link->Socket());
  if (NewVersionAvailable(main, State().ClientVersion)) RunUpdateWindow(false);
}

void TFormLogin::NUpDateClick() { RunUpdateWindow(true); }

// With visible false the window gets true as its second argument, the quiet mode of the check
// after login.
void TFormLogin::RunUpdateWindow(bool visible) {
  // exec() below runs a nested event loop, so a menu click or a login can come back here while the
  // first window is still open.
  if (updateWindow_) return;
  if (!deps_.UpdateLinks) deps_.UpdateLinks = WorkSocketUpdateLinks([] { QCoreApplication::processEvents(); });
  if (!deps_.StartUpdater) {
    deps_.StartUpdater = [](const std::filesystem::path& updater) { return SpawnDetached(updater, {}) > 0; };
  }
  if (!deps_.Messenger) {
    ownMessenger_ = std::make_unique<TSocketWindowMessenger>(deps_.Root);
    deps_.Messenger = ownMessenger_.get();
  }

  TCheckNewVersionDeps update;
  update.Identity = [this] { return State().Identity(); };
  update.ClientVersion = State().ClientVersion;
  update.Links = deps_.UpdateLinks;
  update.OnLostLink = [this] { controller_->OnLostLink(); };
  update.LinkFailed = [this] { controller_->DialogLinkFailed(); };
  update.DownloadFolder = UpdateDownloadFolder(deps_.Root).value_or(std::filesystem::path());
  update.Program = deps_.Program;
  update.Key = BuiltInUpdateKey();
  update.StartUpdater = deps_.StartUpdater;
  update.Messenger = deps_.Messenger;
  update.Wait = [this](std::chrono::milliseconds time) { Wait(time); };
  update.DispatchPending = [] { QCoreApplication::processEvents(); };
  update.CloseMainWindow = [this] { close(); };

  // No tray clicks and no notice polls while the window runs its own loop.
  CoolTrayIcon1->SetIgnoreMouse(true);
  MessTimer->stop();
  {
    TFormCheckNewVersion window(std::move(update), !visible, this);
    updateWindow_ = &window;
    window.exec();
    // The window lives on this block's stack, so the pointer must be cleared before the block
    // ends.
    updateWindow_ = nullptr;
  }
  // The tray as its state has it: the poll timer and the mouse back, unless the link went meanwhile.
  ApplyTray(State().Tray);
}

}  // namespace arv
