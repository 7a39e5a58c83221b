#include "arv/platform/qt/web_login_launcher.h"

#include <QDesktopServices>

#include "arv/platform/core/error_text.h"

namespace arv {

bool TDesktopUrlOpener::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool TWebLoginLauncher::Launch(std::string_view serverAddress, std::string_view user, std::string_view password,
                              std::string* error) {
  if (!server_.Start(BuildWebLoginPage(serverAddress, user, password), lifetime_, error)) return false;
  if (!opener_.OpenUrl(QUrl(QString::fromStdString(server_.Url())))) {
    server_.Stop();
    return Fail(error, "the browser could not be started");
  }
  return true;
}

}  // namespace arv
