// The configuration page on its own, for the screenshot check under Xvfb: config_page_shot FOLDER.
// It never sets up a service: its service manager is one that could not be opened. Ends with 0 when
// the user ended the installer from the page's exit question.
#include <QApplication>

#include "arv/installer/config_form.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/qt/qt_message_box_presenter.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  arv::TSetupState setup;
  setup.CopyPath = argc > 1 ? argv[1] : "/nonexistent";
  arv::TMemoryKeyStore store;
  bool ended = false;
  arv::TConfigPageDeps deps;
  deps.Setup = &setup;
  deps.Store = &store;
  deps.OpenServiceManager = [] {
    return std::make_unique<arv::TServiceManager>(std::shared_ptr<arv::TServiceManagerApi>());
  };
  deps.EndInstaller = [&ended] {
    ended = true;
    QApplication::exit(0);
  };
  arv::TFormConfig form(std::move(deps));
  arv::QtMessageBoxPresenter boxes(&form);
  arv::SetMessageBoxPresenter(&boxes);
  form.exec();
  arv::SetMessageBoxPresenter(nullptr);
  return ended ? 0 : 1;
}
