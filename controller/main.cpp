// Wardbell: the server controller. Runs once per desktop (its endpoint "DE Zazevu服务控制器" is the
// mark), keeps the server service running from the tray, backs the data up and restores it, and
// ends on a quit posted to that endpoint by the installer or the uninstaller.
#include <QApplication>

#include "arv/common/service_manager.h"
#include "arv/common/text_helpers.h"
#include "arv/controller/backup_folders.h"
#include "arv/controller/controller_texts.h"
#include "arv/controller/ctrl_form.h"
#include "arv/controller/web_entry.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/spawn.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "arv/platform/qt/qt_window_endpoint.h"
#include "arv/platform/qt/web_login_launcher.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"

namespace {

int Box(std::string_view text, unsigned flags) {
  return arv::ShowMessageBox(arv::GbkText(text), arv::GbkText(arv::ctrltexts::AppTitle), flags);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // a tray program: closing a dialog ends nothing
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);

  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  root.EnsureFolders();
  // The endpoint under the application title is the single-instance mark and takes the quit of the
  // installer and the uninstaller, which may run as root.
  arv::QtWindowEndpoint endpoint;
  endpoint.AcceptRootPeers(true);
  if (!endpoint.Open(root, arv::GbkText(arv::ctrltexts::AppTitle))) {
    Box(arv::ctrltexts::AlreadyRunning, arv::MB_OK | arv::MB_ICONEXCLAMATION);
    return 0;
  }

  const std::string serviceName(arv::ServerServiceName);
  {
    arv::TServiceManager manager(root);
    const bool haveManager = manager.HasManager();
    if (!haveManager) Box(arv::ctrltexts::NoServiceManager, arv::MB_OK | arv::MB_ICONERROR);
    if (!haveManager || !manager.ServiceExists(serviceName)) {
      Box(arv::ctrltexts::CannotOpenService, arv::MB_OK | arv::MB_ICONERROR);
      return 1;
    }
  }

  const arv::TFileKeyStore store(root.RegistryFolder());
  arv::TManagedServiceOps service(root, serviceName);
  arv::TDesktopUrlOpener browser;
  arv::TFormCtrlDeps deps;
  deps.RootPath = arv::ReadRootPath(store);
  deps.Program = arv::OwnExecutable();
  deps.Service = &service;
  deps.Browser = &browser;
  deps.WebAddress = [&store] { return arv::WebAddress(arv::GetWebHostAddress(), arv::GetWebPort(store)); };
  deps.DatabaseRunning = [rootPath = deps.RootPath] { return arv::TreeDatabaseRunning(rootPath); };

  arv::TFormCtrl form(std::move(deps));
  QObject::connect(&endpoint, &arv::QtWindowEndpoint::QuitRequested, &form, &arv::TFormCtrl::RequestQuit);
  QObject::connect(&form, &arv::TFormCtrl::Ended, &app, [] { QApplication::quit(); });
  form.Start();
  const int code = app.exec();
  endpoint.Close();
  return code;
}
