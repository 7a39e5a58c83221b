// The logic of the server configuration page TFormConfig: the web host and port checked (a host
// that is an IPv4 address must be one of this machine's, the port 1..65535, apart from the
// database's and the server's ports, and free now, or held by web sites the user lets us stop),
// the ports written into the product key, the live configuration files rewritten from their
// templates, the server service created and started, and the controller registered for logon and
// started. "Done" is told only when the service really runs; otherwise the failure and its cause.
//
// The checks and every box run on the window thread; the setup of the service runs on the runner
// and comes back to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arv/common/arv_iis.h"
#include "arv/common/arv_sys_info.h"
#include "arv/common/service_manager.h"
#include "arv/installer/setup_state.h"
#include "arv/platform/core/key_store.h"

namespace arv {

// What the page shows besides its fields.
struct TConfigPageView {
  bool okEnabled = true;
  bool busy = false;         // the service is being set up: no input and no close
  std::string_view status;   // UTF-8; empty clears the line
};

// Runs work off the window thread, then done on it.
using TConfigRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;

struct TConfigPageDeps {
  TSetupState* Setup = nullptr;
  TKeyStore* Store = nullptr;
  TArvIIS* IIS = nullptr;  // empty: no such web server
  // The service manager of SystemRoot.
  std::function<std::unique_ptr<TServiceManager>()> OpenServiceManager;
  std::filesystem::path SystemRoot;  // empty: the environment's; the controller is started with it
  // Empty: the machine's own.
  std::function<std::string()> LocalAddress;
  std::function<std::vector<std::string>()> InterfaceAddresses;  // of interfaces that are up, no loopback
  std::function<std::uint16_t(std::uint16_t)> FindFreePortFrom;
  std::function<TPortBind(std::uint16_t)> ProbePort;
  // Empty: RewriteServerConfig on Store.
  std::function<bool(std::string*)> RewriteConfig;
  // The unit that starts the services of start type Auto at boot, put in place and enabled when
  // BootUnitWanted says so (empty: when we run as root where systemd runs), for the tree's services
  // command. Empty: no such step.
  std::function<bool()> BootUnitWanted;
  std::function<bool(const std::filesystem::path& servicesCommand, std::string*)> InstallBootUnit;
  // The controller's start at logon and its start now. Empty: RegisterController and
  // StartController with SystemRoot (arv/installer/controller_start.h).
  std::function<bool(const std::filesystem::path&, std::string*)> RegisterController;
  std::function<bool(const std::filesystem::path&, std::string*)> StartController;
  std::function<void(std::chrono::milliseconds)> Sleep;  // empty: the calling thread sleeps
  TConfigRunner Run;                                     // empty: work and done at once
  std::function<void(const TConfigPageView&)> ShowView;
  std::function<void()> ShowLastPage;
  std::function<void()> CloseProgressPage;
  std::function<void()> ClosePage;  // the page's own end after the configuration
  std::function<void()> EndInstaller;
};

class TConfigPage {
 public:
  explicit TConfigPage(TConfigPageDeps deps);

  // FormShow: finds the local address, the server's port and a free database port; the text for
  // Ed_IP.
  std::string FormShow();
  // Memo1 for the fields as they read now (UTF-8): the trimmed host, and ":" + the trimmed port
  // unless the port field reads exactly "80".
  static std::string MemoText(std::string_view host, std::string_view portText);
  // "确定": host is GBK.
  void OkClick(std::string_view host, std::string_view portText);
  // "退出" or the close box: whether the page may close now.
  bool CloseQuery();

  struct TBlockingSites {
    std::vector<int> sites;
    std::string names;  // "[name]" per site, GBK
  };
  // The running sites bound to the port.
  TBlockingSites FindBlockingSites(std::uint16_t port);
  // Stops them in order; false at the first that does not stop.
  bool StopSites(const std::vector<int>& sites);

  const std::string& LocalAddress() const { return localAddress_; }
  std::uint16_t DatabasePort() const { return databasePort_; }
  std::uint16_t ProtocolPort() const { return protocolPort_; }
  const TConfigPageView& View() const { return view_; }

 private:
  struct TSetupResult;

  void Show(bool okEnabled, bool busy, std::string_view status);
  void Refuse(std::string_view text);
  bool HostAccepted(const std::string& host);
  std::uint16_t SearchDatabasePort();
  void Configure(std::string host, std::uint16_t port);
  void SetUpServer(const std::string& host, std::uint16_t port, TSetupResult& result);
  void Finish(bool configured);
  std::filesystem::path Tree() const;

  TConfigPageDeps deps_;
  TConfigPageView view_;
  std::string localAddress_;
  std::uint16_t databasePort_ = 0;
  std::uint16_t protocolPort_ = 0;
};

}  // namespace arv
