// Tallyhive: the desktop client. The first start per desktop runs the client; a second start hands
// its file to the running client, or says that the client runs already.
#include <QApplication>

#include <memory>
#include <thread>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/hand_over.h"
#include "arv/client/app/login_form.h"
#include "arv/platform/core/spawn.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/desktop/single_instance_lock.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/platform/qt/window_look.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the client lives in the tray with its window hidden
  arv::InstallQtChineseTranslation(app);
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);

  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  root.EnsureFolders();
  arv::TSingleInstanceLock lock;
  const auto held = lock.Acquire(root, arv::texts::SingleInstanceName);
  const std::optional<std::filesystem::path> startFile =
      argc > 1 ? std::optional<std::filesystem::path>(argv[1]) : std::nullopt;

  if (held == arv::TSingleInstanceLock::Result::AlreadyHeld) {
    if (startFile) {
      arv::TSocketWindowMessenger messenger(root);
      const std::string caption = arv::GbkText(arv::texts::LoginCaption);
      arv::THandOverSender sender;
      sender.Exists = [&] { return messenger.Exists(caption); };
      sender.Send = [&](std::string_view record) { return messenger.Send(caption, record).Delivered(); };
      sender.Sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
      arv::HandOverFile(std::filesystem::absolute(*startFile), sender);
    } else {
      arv::ClientBox(arv::texts::AlreadyRunning, arv::MB_OK | arv::MB_ICONINFORMATION);
    }
    return 0;
  }

  // The application title stays out of Qt's display name, which Qt would append to every caption
  // (other programs find the login window by its exact caption).
  arv::TFormLoginDeps deps;
  deps.Root = root;
  deps.Program = arv::OwnExecutable();
  if (startFile) deps.StartFile = std::filesystem::absolute(*startFile);
  deps.Restart = [&lock] {
    lock.Release();
    arv::RestartSelf({});
  };
  arv::TFormLogin form(std::move(deps));
  form.ShowLoginWindow();
  return app.exec();
}
