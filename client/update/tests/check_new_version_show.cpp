// Shows TFormCheckNewVersion as the tray item opens it (visible), for the screenshot check under
// Xvfb: the server offers 2.4, and the updater's download holds at about half until it is stopped.
// Prints how the check ended; exits 0 when the user stopped it.
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "arv/client/update/check_new_version_form.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "fakes.h"

namespace {

void PumpFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);
  arv::test::TTempFolder folder;
  arv::TFakeWindowMessenger messenger;
  std::shared_ptr<arv::test::TFakeUpdateLink> link;

  arv::TCheckNewVersionDeps deps;
  deps.Identity = [] { return arv::TLoginIdentity{}; };
  deps.ClientVersion = "2.3";
  deps.Links = [&](const std::string&, int, char) -> std::shared_ptr<arv::TUpdateLink> {
    arv::test::TFakeUpdateLink::Script script;
    script.versions = {{"2.4", 600000}};
    script.updater = std::string(400000, 'u');
    link = std::make_shared<arv::test::TFakeUpdateLink>(script);
    link->DuringTransfer = [&] {
      // On to about 45 %, then hold still (so the screen settles) until stopped.
      while (!link->aborted && link->progress < 250000) {
        PumpFor(30);
        link->progress += 5000;
      }
      for (int i = 0; i < 2000 && !link->aborted; ++i) PumpFor(30);
    };
    return link;
  };
  deps.DownloadFolder = folder.Path();
  deps.StartUpdater = [](const std::filesystem::path&) { return false; };
  deps.Messenger = &messenger;
  deps.Wait = [](std::chrono::milliseconds time) { PumpFor(static_cast<int>(time.count())); };
  deps.CloseMainWindow = [] {};

  arv::TCheckOutcome outcome = arv::TCheckOutcome::None;
  {
    arv::TFormCheckNewVersion window(std::move(deps), false);
    window.exec();
    outcome = window.Controller().Outcome();
  }
  arv::SetMessageBoxPresenter(nullptr);
  std::printf("outcome %d\n", static_cast<int>(outcome));
  return outcome == arv::TCheckOutcome::Stopped ? 0 : 3;
}
