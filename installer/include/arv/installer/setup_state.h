// What the installer's pages share while it runs.
#pragma once

#include <string>

namespace arv {

inline constexpr int SetupModeInstall = 0;
inline constexpr int SetupModeRemove = 3;

struct TSetupState {
  bool PromptOnClose = true;  // a page that closes while it is set asks the exit question
  int SetupMode = SetupModeInstall;
  int OSKind = 0;
  std::string CopyPath;  // the install folder
  std::string UserName, CompName;
  std::string IP, Port;  // the web host (GBK) and port, set by the configuration page
};

}  // namespace arv
