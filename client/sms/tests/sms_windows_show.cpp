// Shows TFormHandset against the gateway double, for the screenshot check under Xvfb. The settings
// file of ARVONA_SYSTEM_ROOT gets an account and the double's address; when the window closes, the
// request lines the double recorded are printed, one a line.
#include <QApplication>

#include <cstdio>
#include <filesystem>

#include "arv/client/core/client_settings.h"
#include "arv/client/sms/handset_account.h"
#include "arv/client/sms/handset_form.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_message_box_presenter.h"
#include "gateway_double.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  arv::QtMessageBoxPresenter boxes;
  arv::SetMessageBoxPresenter(&boxes);

  const arv::TSystemRoot root = arv::TSystemRoot::FromEnvironment();
  if (!root.EnsureFolders()) return 2;
  arv::TClientSettings settings(arv::ClientSettingsPath(root), "/nonexistent/Tallyhive");
  arv::test::TGatewayDouble gateway;
  if (!arv::TIniFile(settings.Path()).WriteString("SYSTEM", "SMSHOST", gateway.Host()) ||
      !arv::THandsetStore(settings).SaveAccount({"13800000000", "secret"}))
    return 2;

  arv::TFormHandsetDeps deps;
  deps.Settings = &settings;
  deps.OpenPage = [](const std::string&) {};
  {
    arv::TFormHandset form(std::move(deps));
    form.exec();
  }
  arv::SetMessageBoxPresenter(nullptr);
  for (const std::string& line : gateway.RequestLines()) std::printf("%s\n", line.c_str());
  return 0;
}
