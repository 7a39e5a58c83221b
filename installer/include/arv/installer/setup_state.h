// What the installer's pages share while it runs; the uninstaller shares SetupMode with the delete
// thread.
#pragma once

#include <string>

namespace arv {

inline constexpr int SetupModeInstall = 0;
// The programs copied again over an installation whose data stays (the maintenance page's repair,
// and a folder that still holds an installation the product key lost).
inline constexpr int SetupModeRepair = 1;
inline constexpr int SetupModeRemove = 3;
// The uninstaller's removal that keeps the data.
inline constexpr int SetupModeKeepData = 4;

struct TSetupState {
  bool PromptOnClose = true;  // a page that closes while it is set asks the exit question
  int SetupMode = SetupModeInstall;
  int OSKind = 0;
  std::string CopyPath;  // the install folder
  std::string UserName, CompName;
  std::string IP, Port;  // the web host (GBK) and port, set by the configuration page
};

}  // namespace arv
