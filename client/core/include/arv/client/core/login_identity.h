// Who is logged in and where: what the client's windows read of the login state. The login window
// makes it from its state; a window takes it fresh at every use, or gets a new one after every
// login, since a re-login changes it.
#pragma once

#include <string>

namespace arv {

struct TLoginIdentity {
  std::string ServerHost;
  int ServerPort = 0;
  std::string UserCode;      // trimmed, upper case; the staff code that rows and file names carry
  std::string UserIdText;    // the user field of every protocol login
  std::string PasswordText;  // the password field of every protocol login
  std::string UserName;
  std::string UserDepartCode;
  std::string UserLimCode;  // the rights level as ASTUFF holds it (an integer as text)
  double ServerTimeOffset = 0;  // days, server clock minus local clock
  bool MaySendNotices = false;  // the right to send notices (the menu item "发送通知" is shown)
};

}  // namespace arv
