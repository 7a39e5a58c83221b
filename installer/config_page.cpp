/*
 * Takes the web host and port from the installer's page, checks them and sets the server up with
 * them. FormShow has to run first, as it finds the local address and the two ports that OkClick
 * compares with. OkClick ends in Refuse, which enables the button again, or in Configure, which
 * passes SetUpServer to deps_.Run and deals with its TSetupResult in the done step. While that
 * runs, view_.busy blocks further clicks and the closing of the page. Finish then leads on to the
 * last page.
 */
#include "arv/installer/config_page.h"

#include <unistd.h>

#include <system_error>
#include <thread>

#include "arv/common/desktop_helpers.h"
#include "arv/installer/box_cause.h"
#include "arv/common/system_checks.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/config_template.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/installer_texts.h"
#include "arv/platform/core/desktop_user.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/product/controller_program.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"
#include "arv/product/system_ini.h"

namespace arv {

namespace fs = std::filesystem;
using namespace insttexts;

// Filled by SetUpServer and read by Configure's done step. The outcome names the step that stopped
// the setup; a controller failure does not count as one and goes with Done.
struct TConfigPage::TSetupResult {
  enum { Done, KeyNotWritten, RewriteFailed, ServiceFailed } outcome = Done;
  std::string cause;            // GBK
  std::string controllerCause;  // GBK; empty when the controller was registered and started
};

namespace {

int Box(const std::string& textGbk, std::string_view caption, unsigned flags) {
  return ShowMessageBox(textGbk, GbkText(caption), flags);
}

// Replaces one occurrence at most and returns the text unchanged when there is none.
std::string ReplaceFirst(std::string text, std::string_view what, std::string_view by) {
  const std::size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), by);
  return text;
}

// The directory exists only where systemd is the running init system, and installing a unit needs
// root. The error_code form gives false instead of throwing.
bool BootUnitWantedHere() {
  std::error_code ec;
  return ::geteuid() == 0 && fs::is_directory("/run/systemd/system", ec);
}

std::optional<fs::file_time_type> WrittenAt(const fs::path& file) {
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;
  return written;
}

// The server's own account of its failed start, when it wrote one after before.
std::string ServerLogCause(const TInstalledTree& tree, std::optional<fs::file_time_type> before) {
  const std::optional<fs::file_time_type> written = WrittenAt(tree.ServerLogFile());
  // The same time as before means the log tells of an earlier start, so it is not quoted. A log
  // that did not exist before counts as new.
  if (!written || written == before) return {};
  return TIniFile(tree.ServerLogFile()).ReadString("ERROR", "INFO", "");
}

}  // namespace

// Fills each hook left empty with the real system's version, so a caller can replace just the ones
// it wants. Setup and Store get no substitute here and must be set.
TConfigPage::TConfigPage(TConfigPageDeps deps) : deps_(std::move(deps)) {
  // Static, because deps_.IIS keeps its address after the constructor has returned.
  static TUnavailableIIS noIIS;
  if (!deps_.IIS) deps_.IIS = &noIIS;
  // Has to come before the hooks below, which copy the root into their lambdas.
  if (deps_.SystemRoot.empty()) deps_.SystemRoot = TSystemRoot::FromEnvironment().Root();
  if (!deps_.OpenServiceManager)
    deps_.OpenServiceManager = [root = deps_.SystemRoot] { return std::make_unique<TServiceManager>(TSystemRoot(root)); };
  if (!deps_.LocalAddress) deps_.LocalAddress = [] { return TArvSysInfo().GetLocalAddress(); };
  if (!deps_.InterfaceAddresses)
    deps_.InterfaceAddresses = [] {
      std::vector<std::string> out;
      for (const TInterfaceAddress& a : InterfaceAddresses())
        if (a.up && !a.loopback) out.push_back(a.address);
      return out;
    };
  if (!deps_.FindFreePortFrom) deps_.FindFreePortFrom = [](std::uint16_t from) { return TArvSysInfo().FindFreePortFrom(from); };
  if (!deps_.ProbePort) deps_.ProbePort = ProbePortBind;
  if (!deps_.RewriteConfig) deps_.RewriteConfig = [store = deps_.Store](std::string* error) { return RewriteServerConfig(*store, error); };
  if (!deps_.BootUnitWanted) deps_.BootUnitWanted = BootUnitWantedHere;
  if (!deps_.RegisterController)
    deps_.RegisterController = [](const fs::path& program, std::string* error) {
      return RegisterController(program, error);
    };
  if (!deps_.StartController)
    deps_.StartController = [root = deps_.SystemRoot](const fs::path& program, std::string* error) {
      return StartController(program, root, error) > 0;
    };
  if (!deps_.Sleep) deps_.Sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  if (!deps_.Run)
    deps_.Run = [](std::function<void()> work, std::function<void()> done) {
      // Without a Run from the caller, the work blocks the calling thread and done follows at
      // once.
      work();
      done();
    };
}

fs::path TConfigPage::Tree() const { return FormRootPath(deps_.Setup->CopyPath, InstalledTreeName); }

// Keeps the view as well as showing it: OkClick and CloseQuery read busy from here.
void TConfigPage::Show(bool okEnabled, bool busy, std::string_view status) {
  view_ = {okEnabled, busy, status};
  if (deps_.ShowView) deps_.ShowView(view_);
}

std::string TConfigPage::FormShow() {
  localAddress_ = deps_.LocalAddress();
  // The server's port as the rewrite leaves it: the live file's, else the template's.
  const TInstalledTree tree(Tree());
  std::error_code ec;
  const fs::path ini = fs::exists(tree.SystemIni(), ec) ? tree.SystemIni() : tree.ConfigDir() / "system.ini";
  const int port = ParsePort(ReadSystemIni(TIniFile(ini), TSystemIniKey::SocketPort));
  protocolPort_ = port > 0 ? static_cast<std::uint16_t>(port) : 0;
  // Comes after protocolPort_ is set, since the search skips that port.
  databasePort_ = SearchDatabasePort();
  return localAddress_;
}

// Gives the first suitable free port from 1024 up, or 0 when there is none. If the search finds
// 5000 and that is protocolPort_, it goes on from 5001; at 65535 it gives up, as the next number
// does not fit into 16 bits.
std::uint16_t TConfigPage::SearchDatabasePort() {
  // Never the server's own port, which is free now only because the server does not run yet.
  std::uint16_t port = deps_.FindFreePortFrom(1024);
  while (port != 0 && port == protocolPort_) port = port == 65535 ? 0 : deps_.FindFreePortFrom(port + 1);
  return port;
}

std::string TConfigPage::MemoText(std::string_view host, std::string_view portText) {
  const std::string portPart = portText == DesignPort ? std::string() : ":" + TrimText(portText);
  // The inner call uses up the first "%s" for the host, which leaves the second for the port.
  return ReplaceFirst(ReplaceFirst(std::string(MemoFormat), "%s", TrimText(host)), "%s", portPart);
}

void TConfigPage::Refuse(std::string_view text) {
  Box(GbkText(text), ErrorCaption, MB_OK | MB_ICONERROR);
  Show(true, false, {});
}

// An IPv4 address must belong to this machine. Any other text passes as a host name without being
// looked up, so a mistyped name is not noticed here.
bool TConfigPage::HostAccepted(const std::string& host) {
  if (host == localAddress_ || GbkUpperAscii(host) == "LOCALHOST" || !IsIPv4Address(host)) return true;
  for (const std::string& address : deps_.InterfaceAddresses())
    if (host == address) return true;
  return false;
}

TConfigPage::TBlockingSites TConfigPage::FindBlockingSites(std::uint16_t port) {
  TBlockingSites found;
  const std::string text = std::to_string(port);
  const int count = deps_.IIS->GetSiteCount();
  // Site numbers start at 1, so the count itself is the last valid one.
  for (int site = 1; site <= count; ++site) {
    const int state = deps_.IIS->GetSiteState(site);
    // A stopped or paused site is not taken as holding the port, even when it is bound to it.
    if (state == IISStopped || state == IISPaused) continue;
    for (const std::string& bound : deps_.IIS->GetSitePorts(site)) {
      if (bound != text) continue;
      found.sites.push_back(site);
      found.names += "[" + deps_.IIS->GetSiteComment(site) + "]";
      // One match is enough; a site bound to the port twice would otherwise be listed and stopped
      // twice.
      break;
    }
  }
  return found;
}

// Ends at the first site that will not stop; the ones before it stay stopped.
bool TConfigPage::StopSites(const std::vector<int>& sites) {
  for (int site : sites)
    if (!deps_.IIS->StopSite(site)) return false;
  return true;
}

void TConfigPage::OkClick(std::string_view hostText, std::string_view portText) {
  if (view_.busy) return;
  // Disables the button during the checks. Each early return below has to enable it again, through
  // Refuse or Show.
  Show(false, false, Configuring);
  const std::string host = TrimText(hostText);
  if (host.empty()) return Refuse(HostEmpty);
  if (!HostAccepted(host)) return Refuse(HostInvalid);
  const std::string portTrimmed = TrimText(portText);
  if (portTrimmed.empty()) return Refuse(PortEmpty);
  const int port = ParsePort(portTrimmed);
  if (port < 0) return Refuse(PortInvalid);
  // The port found at the start may have been taken since; look again.
  if (databasePort_ == 0 || deps_.ProbePort(databasePort_) != TPortBind::Free) databasePort_ = SearchDatabasePort();
  if (databasePort_ == 0) return Refuse(NoDatabasePort);
  // Checked apart from the probe, which would find these ports free as long as the database and
  // the server do not run.
  if (port == databasePort_ || port == protocolPort_) return Refuse(PortReserved);

  switch (deps_.ProbePort(static_cast<std::uint16_t>(port))) {
    case TPortBind::Free:
      break;
    case TPortBind::InUse: {
      const TBlockingSites blocking = FindBlockingSites(static_cast<std::uint16_t>(port));
      // The port is in use but by none of the sites, so there is nothing here that could be
      // stopped to free it.
      if (blocking.sites.empty()) return Refuse(PortTaken);
      const std::string question = GbkText(SitesHoldPortBefore) + blocking.names + GbkText(SitesHoldPortAfter);
      // No is the user's own choice, so the page comes back without an error box.
      if (Box(question, PromptCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return Show(true, false, {});
      if (!StopSites(blocking.sites)) return Refuse(SiteWontStop);
      break;
    }
    case TPortBind::Refused:
    case TPortBind::Failed:
      return Refuse(PortRefused);
  }
  Configure(host, static_cast<std::uint16_t>(port));
}

void TConfigPage::Configure(std::string host, std::uint16_t port) {
  Show(false, true, Configuring);
  // Shared by both closures, because Run may return before the work has started and this
  // function's locals are gone by then.
  auto result = std::make_shared<TSetupResult>();
  deps_.Run([this, host, port, result] { SetUpServer(host, port, *result); },
            [this, host, port, result] {
              // Ends the busy state before any box or Finish, since CloseQuery refuses to close
              // the page while it lasts.
              Show(false, false, Configuring);
              // In the other outcomes the product key already holds the new host and port, so
              // Setup takes them over even if a later step failed.
              if (result->outcome != TSetupResult::KeyNotWritten) {
                deps_.Setup->IP = host;
                deps_.Setup->Port = std::to_string(port);
              }
              switch (result->outcome) {
                case TSetupResult::KeyNotWritten:
                  Box(WithCause(KeyWriteFailed, result->cause), ErrorCaption, MB_OK | MB_ICONERROR);
                  return Show(true, false, {});
                case TSetupResult::RewriteFailed:
                  // Yes ends the installer; No goes on to the last page without the message that
                  // the configuration is done.
                  if (Box(WithCause(ApacheConfigFailed, result->cause), ErrorCaption, MB_YESNO | MB_ICONERROR) ==
                      IDYES) {
                    if (deps_.EndInstaller) deps_.EndInstaller();
                    return;
                  }
                  return Finish(false);
                case TSetupResult::ServiceFailed:
                  // The button comes back, so the user can try again. A service created by this
                  // attempt is then found and only started.
                  Box(WithCause(ServiceFailed, result->cause), ErrorCaption, MB_OK | MB_ICONERROR);
                  return Show(true, false, {});
                case TSetupResult::Done:
                  if (!result->controllerCause.empty())
                    Box(WithCause(ControllerFailed, result->controllerCause), PromptCaption, MB_OK | MB_ICONWARNING);
                  return Finish(true);
              }
            });
}

// Off the window thread: no boxes here.
void TConfigPage::SetUpServer(const std::string& host, std::uint16_t port, TSetupResult& result) {
  std::string why;
  // The first write that fails skips the rest, so why holds its error. Values written before it
  // are not taken back.
  if (!WriteProductValue(*deps_.Store, ProductValue::IP, host, &why) ||
      !WriteProductValue(*deps_.Store, ProductValue::Port, std::to_string(port), &why) ||
      !WriteProductValue(*deps_.Store, ProductValue::MySQLPort, std::to_string(databasePort_), &why)) {
    result = {TSetupResult::KeyNotWritten, CauseText(why), {}};
    return;
  }
  // Comes after the writes, because the default hook builds the server's configuration from the
  // same store.
  if (!deps_.RewriteConfig(&why)) {
    result = {TSetupResult::RewriteFailed, CauseText(why), {}};
    return;
  }

  const TInstalledTree tree(Tree());
  const std::string name(ServerServiceName);
  {
    std::unique_ptr<TServiceManager> manager = deps_.OpenServiceManager();
    // An existing service is left as it is, and started when it does not run.
    if (!manager->ServiceExists(name)) {
      manager->SetServiceName(name);
      manager->SetDisplayName(std::string(ServerServiceDisplayName));
      manager->SetExecutablePath(tree.ServDir() / "Tallyhive_Server");
      if (!manager->InstallService()) {
        result = {TSetupResult::ServiceFailed, CauseText("cannot create the service: " + manager->LastError()), {}};
        return;
      }
      // Gives a newly created service a second before it is started; one that existed already
      // needs no wait.
      deps_.Sleep(std::chrono::milliseconds(1000));
    }
    // Applies to an existing service too. The step is skipped when the hook is empty or no boot
    // unit is wanted, and a failure stops the setup before the service is started.
    if (deps_.BootUnitWanted() && deps_.InstallBootUnit && !deps_.InstallBootUnit(tree.ServDir() / "arvona_services", &why)) {
      result = {TSetupResult::ServiceFailed, CauseText("the service's start at boot: " + why), {}};
      return;
    }
    // Must be read before the start, or ServerLogCause could not tell a fresh log from an old one.
    const std::optional<fs::file_time_type> logBefore = WrittenAt(tree.ServerLogFile());
    if (!manager->StartServiceByName(name)) {
      std::string cause = CauseText(manager->LastError());
      // Adds the server's own message below the manager's, with a line break between them.
      if (const std::string logged = ServerLogCause(tree, logBefore); !logged.empty()) cause += "\r\n" + logged;
      result = {TSetupResult::ServiceFailed, cause, {}};
      return;
    }
  }

  const fs::path controller = tree.ServDir() / "Wardbell";
  // The server has been started by now, so a failure here only fills controllerCause and the
  // outcome stays Done. The controller is not started when its registration failed.
  if (!deps_.RegisterController(controller, &why)) result.controllerCause = CauseText(why);
  else if (!deps_.StartController(controller, &why)) result.controllerCause = CauseText(why);
}

// Closes the pages without the exit question. The last page is shown first, before the progress
// page and this one go.
void TConfigPage::Finish(bool configured) {
  Show(true, false, {});
  if (configured) Box(GbkText(ConfigDone), ConfigCaption, MB_OK | MB_ICONINFORMATION);
  if (deps_.ShowLastPage) deps_.ShowLastPage();
  deps_.Setup->PromptOnClose = false;
  if (deps_.CloseProgressPage) deps_.CloseProgressPage();
  // Cleared again because a close query may have set it back, as CloseQuery does after letting one
  // close through. ClosePage could otherwise bring up the exit question.
  deps_.Setup->PromptOnClose = false;
  if (deps_.ClosePage) deps_.ClosePage();
  deps_.Setup->PromptOnClose = true;
}

bool TConfigPage::CloseQuery() {
  // Refuses without a question, because the running work still uses this page through its captured
  // pointer.
  if (view_.busy) return false;
  // A cleared flag lets exactly one close through; it is set again at once, so the next close
  // asks.
  if (!deps_.Setup->PromptOnClose) {
    deps_.Setup->PromptOnClose = true;
    return true;
  }
  const int answer = Box(GbkText(ExitQuestion), ExitCaption, MB_YESNO | MB_ICONERROR);
  deps_.Setup->PromptOnClose = true;
  if (answer != IDYES) return false;
  if (deps_.EndInstaller) deps_.EndInstaller();
  return true;
}

}  // namespace arv
