// Install: the installer's wizard. Run as root (through sudo or pkexec) it installs machine-wide,
// with the system root /var/lib/arvona unless ARVONA_SYSTEM_ROOT names another; run as a user it
// installs into a folder of that user's, with the user's own system root. The last page runs the
// organisation editor.
#include <QApplication>

#include "arv/installer/main_form.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the pages come and go; the wizard decides the end
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);

  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  root.EnsureFolders();
  arv::TFileKeyStore store(root.RegistryFolder());
  arv::TInstallDeps deps;
  deps.Store = &store;
  deps.SystemRoot = root.Root();
  int code = 0;
  {
    arv::TFormMain form(std::move(deps));
    if (form.Start()) code = app.exec();
  }
  arv::SetMessageBoxPresenter(nullptr);
  return code;
}
