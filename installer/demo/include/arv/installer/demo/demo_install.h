// The demo installation of the run command: an installation laid out from the install media in a
// folder of the user's, with a small sample organisation, its server service started through the
// service manager, and stopped again. Nothing outside the folder is touched: the system root is a
// folder inside it unless ARVONA_SYSTEM_ROOT names another.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "arv/common/service_manager.h"

namespace arv {

inline constexpr std::string_view DemoSystemRootName = "sysroot";

// Texts in UTF-8; written to the database and the product key in GBK.
inline constexpr std::string_view DemoCompanyName = "示例科技有限公司";
struct TDemoDepartment {
  std::string_view code;
  std::string_view name;
  std::string_view parentCode;  // empty: directly under the company
};
struct TDemoStaff {
  std::string_view code;  // upper case; the password is the code in lower case
  std::string_view name;
  std::string_view sex;
  std::string_view departCode;
};
std::span<const TDemoDepartment> DemoDepartments();
std::span<const TDemoStaff> DemoStaff();
std::string DemoPassword(std::string_view staffCode);

struct TDemoOptions {
  std::filesystem::path folder;  // absolute; the tree becomes folder/lumOA
  std::filesystem::path media;   // the media's "lumOA" folder
  TServiceWaits waits;
};

struct TDemoState {
  bool laidOut = false;       // this call made the installation
  bool wasRunning = false;    // the service ran already
  std::filesystem::path tree;
  std::filesystem::path systemRoot;
  unsigned databasePort = 0;
  unsigned webPort = 0;
  unsigned serverPort = 0;
};

// The system root of a demo folder: ARVONA_SYSTEM_ROOT when set, else folder/sysroot. The
// variable is set to it, so that the service and the client started from here use it too.
std::filesystem::path UseDemoSystemRoot(const std::filesystem::path& folder);

// Lays out the installation when the folder holds none (free ports, the sample organisation,
// the service created), then starts the service and waits until it runs. An existing installation
// is kept as it is. False with a message when something failed; a first run that failed removes
// what it made, so that the next run starts afresh.
bool StartDemo(const TDemoOptions& options, TDemoState* state, std::string* error);

// Stops the service, waits until the tree's database and web servers are gone, and stops any
// that are left. True when nothing of the installation runs any more.
bool StopDemo(const TDemoOptions& options, std::string* error);

// Points the desktop client's settings file of the state's system root at the running service:
// the web OA's address as server name, the service's port. program is the client that reads it.
bool WriteDemoClientSettings(const TDemoState& state, const std::filesystem::path& program,
                             std::string* error = nullptr);

// What an existing demo folder holds; false when it holds no installation of this system root.
bool ReadDemoState(const std::filesystem::path& folder, TDemoState* state, std::string* error = nullptr);

}  // namespace arv
