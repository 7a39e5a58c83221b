// Seedfill: the organisation data entry. The window alone: closing it ends the program.
#include <QApplication>

#include "arv/orgeditor/main2_form.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/platform/qt/web_login_launcher.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);
  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  const arv::TFileKeyStore store(root.RegistryFolder());
  arv::TDesktopUrlOpener browser;
  arv::TFormMain2Deps deps;
  deps.Store = &store;
  deps.Browser = &browser;
  // Stays 1 when the form does not become ready, so that the caller sees a run whose window never
  // opened.
  int code = 1;
  {
    // The inner block destroys the form before the presenter is withdrawn, and while store and
    // browser, which its deps point to, still exist.
    arv::TFormMain2 form(std::move(deps));
    if (form.Ready()) {
      form.exec();
      code = 0;
    }
  }
  arv::SetMessageBoxPresenter(nullptr);
  return code;
}
