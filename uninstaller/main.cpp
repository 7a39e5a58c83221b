// ArvUninstall: removes the installation of the product key of the system root (ARVONA_SYSTEM_ROOT,
// else the one of the user we run as), as the installer placed it into that root's Windows folder.
#include <QApplication>

#include "arv/platform/core/key_store.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/uninstaller/main_form.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the pages come and go; the uninstaller decides the end
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);

  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  arv::TFileKeyStore store(root.RegistryFolder());
  arv::uninst::TUninstallDeps deps;
  deps.Store = &store;
  deps.SystemRoot = root.Root();
  int code = 0;
  {
    arv::uninst::TFormMain form(std::move(deps));
    form.Start();
    code = app.exec();
  }
  arv::SetMessageBoxPresenter(nullptr);
  return code;
}
