#include "arv/platform/qt/web_login_launcher.h"

#include <QDesktopServices>

#include "arv/platform/core/desktop_user.h"
#include "arv/platform/core/error_text.h"

namespace arv {

bool TDesktopUrlOpener::OpenUrl(const QUrl& url) {
  // A program run as root for a desktop user (the controller of a machine-wide installation)
  // opens the user's browser as that user, never a browser as root.
  const TDesktopUser user = DesktopUser();
  if (user.other) return SpawnForDesktopUser(user, "/usr/bin/xdg-open", {url.toString().toStdString()}, {}) > 0;
  return QDesktopServices::openUrl(url);
}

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
