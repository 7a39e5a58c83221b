// Install: the installer's wizard. Run as root (through sudo or pkexec) it installs machine-wide,
// with the system root /var/lib/arvona unless ARVONA_SYSTEM_ROOT names another; run as a user it
// installs into a folder of that user's, with the user's own system root. The last page runs the
// organisation editor.
#include <QApplication>
#include <cstdlib>

#include "arv/installer/main_form.h"
#include "arv/orgeditor/main2_form.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/platform/qt/web_login_launcher.h"
#include "arv/platform/service/boot_unit.h"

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
  // The last page's organisation editor, on the installation just made.
  arv::TDesktopUrlOpener browser;
  deps.MakeEditor = [&store, &browser](QWidget* parent) -> std::unique_ptr<QDialog> {
    arv::TFormMain2Deps editor;
    editor.Store = &store;
    editor.Browser = &browser;
    return std::make_unique<arv::TFormMain2>(std::move(editor), parent);
  };
  // The server's start at boot is the machine's: only for the machine's own system root, never for
  // one named in the environment (a test's or a demonstration's).
  if (std::getenv("ARVONA_SYSTEM_ROOT") == nullptr) {
    deps.Config.InstallBootUnit = [systemRoot = root.Root()](const std::filesystem::path& command, std::string* error) {
      arv::TBootUnit unit;
      unit.command = command;
      unit.systemRoot = systemRoot;
      return arv::InstallBootUnit(unit, {}, error) == arv::TBootUnitResult::Done;
    };
  }
  int code = 0;
  {
    arv::TFormMain form(std::move(deps));
    if (form.Start()) code = app.exec();
  }
  arv::SetMessageBoxPresenter(nullptr);
  return code;
}
