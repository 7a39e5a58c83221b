/*
 * Brings a demo installation up and down in one folder. A start settles the system root, checks
 * whether the folder already holds an installation, makes one only if it does not, and then has
 * the service running in either case. A stop notes the process ids first, stops the service, and
 * then waits for those processes to end. What is installed is read back from disk, from the system
 * root's key store and the tree's system ini, so start and stop can run in separate processes. The
 * root itself is passed on through the environment variable ARVONA_SYSTEM_ROOT.
 */
#include "arv/installer/demo/demo_install.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "arv/client/core/client_settings.h"
#include "arv/common/mysql_handle.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/layout.h"
#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/core/system_root.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"
#include "arv/product/system_ini.h"
#include "arv/webctl/web_stack.h"

namespace arv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A parentCode is empty or names another row. A loop of parents would keep the root search in
// SampleStatements from ending.
constexpr TDemoDepartment kDepartments[] = {
    {"01", "总经理室", ""},
    {"02", "技术部", ""},
    {"0201", "开发组", "02"},
    {"0202", "测试组", "02"},
    {"03", "财务部", ""},
};

// Each departCode names a row of kDepartments. The password and its stored form are both worked
// out from the code, so a changed code changes them too.
constexpr TDemoStaff kStaff[] = {
    {"ZHANGSAN", "张三", "男", "01"},
    {"LISI", "李四", "女", "02"},
    {"WANGWU", "王五", "男", "0201"},
    {"ZHAOLIU", "赵六", "女", "0202"},
    {"SUNQI", "孙七", "男", "03"},
};

fs::path TreeOf(const fs::path& folder) { return folder / InstalledTreeName; }

// Links and dots are resolved first, so two spellings of one folder match. The last parts of a
// path need not exist yet.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const fs::path ca = fs::weakly_canonical(a, ec);
  const fs::path cb = fs::weakly_canonical(b, ec);
  return ca.lexically_normal() == cb.lexically_normal();
}

// Distinct ports that are free on every interface right now: held together while they are picked.
bool PickFreePorts(std::array<unsigned, 3>& ports, std::string* error) {
  // -1 marks a slot that was never opened, which the closing loop passes over after an early
  // failure.
  std::array<int, 3> fds{-1, -1, -1};
  bool ok = true;
  for (std::size_t i = 0; i < fds.size() && ok; ++i) {
    fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address asks for port 0, which lets the kernel choose, and getsockname tells what
    // it chose. The earlier sockets are still bound, so no port comes up twice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    ok = fds[i] >= 0 && ::bind(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) ports[i] = ntohs(address.sin_port);
  }
  // Released only when the picking is over, and before the servers that are to bind these ports
  // start.
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  return ok || Fail(error, "no free ports");
}

// Text that has no GBK form is passed on unchanged.
std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8).value_or(std::string(utf8)); }


// The sample organisation, written as the organisation editor writes it.
std::vector<std::string> SampleStatements() {
  // Plain INSERTs without a delete before them: they are run once, on a database that was just
  // laid out.
  std::vector<std::string> out;
  out.push_back("INSERT INTO AGROUP (CODE, BASFUN) VALUES ('DEFAULT', ';')");
  for (const TDemoDepartment& d : kDepartments) {
    // A top department is its own root; below it, the root is the top ancestor's code.
    std::string_view root = d.code;
    // Climbs one level a turn. For 0202 the root starts as 0202 and becomes 02; the row of 02 has
    // no parent, so the loop ends with 02. A parent that is not in the table ends it too, because
    // parent is emptied before the search.
    for (std::string_view parent = d.parentCode; !parent.empty();) {
      root = parent;
      parent = {};
      for (const TDemoDepartment& p : kDepartments)
        if (p.code == root) parent = p.parentCode;
    }
    out.push_back("INSERT INTO ADEPART (CODE, NAME, ROOTCODE, PARENTCODE) VALUES (" + QuoteSqlLiteral(d.code) + ", " +
                  QuoteSqlLiteral(Gbk(d.name)) + ", " + QuoteSqlLiteral(root) + ", " + QuoteSqlLiteral(d.parentCode) + ")");
  }
  for (const TDemoStaff& s : kStaff) {
    // GROUPLIST holds group codes between semicolons; ';DEFAULT;' ties each member to the AGROUP
    // row inserted first.
    out.push_back(
        "INSERT INTO ASTUFF (STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, ISMANAGER, LIMCODE, STRONGSUIT, RESUME, "
        "BASFUN, SYSFUN, GROUPLIST, ISLEAVE, LEAVEMEMO, IDIOGRAPH, FORBIDFLAG, ACCESSFLAG) VALUES (" +
        QuoteSqlLiteral(s.code) + ", " + QuoteSqlLiteral(s.departCode) + ", " + QuoteSqlLiteral(Gbk(s.name)) + ", " + QuoteSqlLiteral(Gbk(s.sex)) + ", " +
        QuoteSqlLiteral(ScrambleText(s.code, DemoPassword(s.code))) +
        ", 'N', '-1', '', '', '', '', ';DEFAULT;', 'N', '', '', 'N', 'N')");
  }
  return out;
}

// On the tree's own database server, started for the purpose and stopped again.
bool WriteSampleOrganisation(const TInstalledTree& tree, unsigned port, std::string* error) {
  // The login comes from the tree's system ini, so the tree must be laid out before this is
  // called.
  const TIniFile ini(tree.SystemIni());
  TWebStack stack(tree);
  std::string why;
  if (!stack.StartDatabase(&why)) return Fail(error, "the database did not start: " + why);
  bool ok = true;
  {
    // The inner block closes the connection before the database is asked to stop.
    TMysqlLogin login;
    login.port = port;
    login.user = ReadSystemIni(ini, TSystemIniKey::User);
    login.password = ReadSystemIni(ini, TSystemIniKey::Password);
    login.database = ReadSystemIni(ini, TSystemIniKey::Db);
    login.connectTimeoutSeconds = 10;
    TMysqlPtr m = ConnectMysql(login, &why);
    if (!m) {
      ok = Fail(error, "cannot connect to the database: " + why);
    } else {
      for (const std::string& statement : SampleStatements()) {
        if (!RunMysqlStatement(m.get(), statement, &why)) {
          ok = Fail(error, "sample organisation: " + why);
          break;
        }
      }
    }
  }
  // The database is stopped after a failure as well. The test of ok keeps the first error's
  // message from being replaced by that of a failed stop.
  if (!stack.StopDatabase(&why) && ok) return Fail(error, "the database did not stop: " + why);
  return ok;
}

// Gone, or a zombie that only waits for its parent.
bool ProcessEnded(pid_t pid) {
  // Signal 0 sends nothing and only tests the id. An error other than ESRCH, such as EPERM, means
  // that the process exists.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::string stat;
  ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat);
  // The state letter stands two places after the last ')'. In "812 (a) b) Z 1" that bracket is at
  // 9 and the Z at 11; the first bracket would lead to the wrong letter.
  const std::size_t end = stat.rfind(')');  // the command name may hold anything
  // Text without a ')' counts as ended, as when the process vanished between the kill and the
  // read.
  return end == std::string::npos || (end + 2 < stat.size() && stat[end + 2] == 'Z');
}

bool CreateService(TServiceManager& manager, const TInstalledTree& tree, std::string* error) {
  const std::string name(ServerServiceName);
  // A service left behind by an earlier installation of this system root whose tree is gone.
  if (manager.ServiceExists(name) && !manager.RemoveService(name))
    return Fail(error, "cannot remove the old service " + name + ": " + manager.LastError());
  // InstallService takes no arguments and works from the name, display name and path set here, so
  // they come first.
  manager.SetServiceName(name);
  manager.SetDisplayName(std::string(ServerServiceDisplayName));
  manager.SetExecutablePath(tree.ServDir() / "Tallyhive_Server");
  if (!manager.InstallService()) return Fail(error, "cannot create the service: " + manager.LastError());
  return true;
}

// A fresh installation: laid out, filled, and its service created.
bool MakeInstallation(const TDemoOptions& o, TKeyStore& store, const TSystemRoot& root, std::string* error) {
  // The order matters: the layout needs the ports, the sample data needs the tree's database, and
  // the service comes last. The first failure returns at once and undoes nothing; StartDemo does
  // the removing.
  const TInstalledTree tree(TreeOf(o.folder));
  std::array<unsigned, 3> ports{};
  if (!PickFreePorts(ports, error)) return false;
  TLayoutOptions layout;
  layout.media = o.media;
  layout.copyPath = o.folder.string();
  layout.webHost = "127.0.0.1";
  // ports[0] is used again below to reach the database for the sample data.
  layout.mysqlPort = ports[0];
  layout.webPort = ports[1];
  layout.serverPort = ports[2];
  layout.projectName = "Arvona";
  layout.compName = Gbk(DemoCompanyName);
  std::string why;
  if (!LayOutInstallation(layout, store, &why)) return Fail(error, "cannot lay out the installation: " + why);
  if (!WriteSampleOrganisation(tree, ports[0], error)) return false;
  TServiceManager manager(root, o.waits);
  return CreateService(manager, tree, error);
}

}  // namespace

// Both spans view static arrays, so they stay valid for the whole run.
std::span<const TDemoDepartment> DemoDepartments() { return kDepartments; }
std::span<const TDemoStaff> DemoStaff() { return kStaff; }

// Changes only A to Z, whatever the locale: ZHANGSAN gives zhangsan, and digits stay as they are.
std::string DemoPassword(std::string_view staffCode) {
  std::string out(staffCode);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

fs::path UseDemoSystemRoot(const fs::path& folder) {
  const char* given = std::getenv("ARVONA_SYSTEM_ROOT");
  // An empty variable counts as unset. The value is copied into a path before setenv, which may
  // invalidate the pointer from getenv. As the result is stored in the variable, the first call
  // decides the root for the rest of the process.
  const fs::path root = given && *given ? fs::path(given) : folder / DemoSystemRootName;
  ::setenv("ARVONA_SYSTEM_ROOT", root.c_str(), 1);
  return root;
}

bool ReadDemoState(const fs::path& folder, TDemoState* state, std::string* error) {
  const TSystemRoot root(UseDemoSystemRoot(folder));
  const TFileKeyStore store(root.RegistryFolder());
  const fs::path known = ReadRootPath(store);
  const TInstalledTree tree(TreeOf(folder));
  std::error_code ec;
  // Three things must hold: the system root has a tree registered, it is this folder's tree, and
  // the tree has its index page.
  if (known.empty() || !SameFolder(known, tree.Root()) || !fs::exists(tree.IndexPhp(), ec))
    return Fail(error, "no demo installation of the system root " + root.Root().string() + " in " + folder.string());
  TDemoState s;
  s.tree = tree.Root();
  s.systemRoot = root.Root();
  // atoi turns an empty or non-numeric text into 0, so a port of 0 means that none could be read.
  s.databasePort = static_cast<unsigned>(std::atoi(ReadProductValue(store, ProductValue::MySQLPort).c_str()));
  s.webPort = static_cast<unsigned>(std::atoi(ReadProductValue(store, ProductValue::Port).c_str()));
  s.serverPort =
      static_cast<unsigned>(std::atoi(ReadSystemIni(TIniFile(tree.SystemIni()), TSystemIniKey::SocketPort).c_str()));
  // Written only on success, and state may be null when just the answer is wanted.
  if (state) *state = s;
  return true;
}

bool StartDemo(const TDemoOptions& o, TDemoState* state, std::string* error) {
  // The path is handed on through the environment, where a relative one would depend on the
  // working directory of whoever reads it.
  if (!o.folder.is_absolute()) return Fail(error, "the demo folder must be an absolute path");
  std::error_code ec;
  fs::create_directories(o.folder, ec);
  if (ec) return Fail(error, "cannot create " + o.folder.string() + ": " + ec.message());
  const fs::path rootPath = UseDemoSystemRoot(o.folder);
  // Both facts are noted before EnsureFolders creates the root. A failed first run may remove the
  // root only if it lies in the demo folder and was not there before.
  const bool rootIsOurs = rootPath == o.folder / DemoSystemRootName;
  const bool rootExisted = fs::exists(rootPath, ec);
  const TSystemRoot root(rootPath);
  std::string why;
  if (!root.EnsureFolders(&why)) return Fail(error, "system root: " + why);
  TFileKeyStore store(root.RegistryFolder());
  const TInstalledTree tree(TreeOf(o.folder));

  TDemoState s;
  // No message is requested, because finding no installation is the normal answer on a first run.
  if (!ReadDemoState(o.folder, &s)) {
    const fs::path known = ReadRootPath(store);
    // Another installation blocks this system root only while its folder still exists. One that is
    // gone gives way to the new one.
    if (!known.empty() && !SameFolder(known, tree.Root()) && fs::exists(known, ec))
      return Fail(error, "the system root " + rootPath.string() + " holds the installation " + known.string() +
                             "; set ARVONA_SYSTEM_ROOT to another folder for this one");
    // Past this check the tree is missing or empty, so the removal after a failed installation
    // cannot take anything that was there before.
    if (fs::exists(tree.Root(), ec) && !fs::is_empty(tree.Root(), ec))
      return Fail(error, tree.Root().string() + " exists but is no installation of the system root " +
                             rootPath.string() + " (is ARVONA_SYSTEM_ROOT set as when it was made?)");
    if (!MakeInstallation(o, store, root, error)) {
      fs::remove_all(tree.Root(), ec);
      if (rootIsOurs && !rootExisted) fs::remove_all(rootPath, ec);
      return false;
    }
    // The ports were picked inside MakeInstallation, so they are read back from what it wrote.
    if (!ReadDemoState(o.folder, &s, error)) return false;
    s.laidOut = true;
  }

  TServiceManager manager(root, o.waits);
  const std::string name(ServerServiceName);
  // After a fresh installation the service is there already. This makes it again for a kept tree
  // whose service was removed.
  if (!manager.ServiceExists(name) && !CreateService(manager, tree, error)) return false;
  // Asked before the start, as afterwards an earlier run could not be told from this one.
  s.wasRunning = manager.IsServiceRunning(name);
  if (!s.wasRunning && !manager.StartServiceByName(name))
    return Fail(error, "the service " + name + " did not start: " + manager.LastError() + "; its log is in " +
                           tree.ServerLogDir().string() + ", the web stack's in " + tree.ApacheLogDir().string() +
                           " and " + tree.DataDir().string());
  if (state) *state = s;
  return true;
}

bool WriteDemoClientSettings(const TDemoState& s, const fs::path& program, std::string* error) {
  TClientSettings settings(ClientSettingsPath(TSystemRoot(s.systemRoot)), program);
  return settings.SaveServerSettings("127.0.0.1:" + std::to_string(s.webPort), std::to_string(s.serverPort), error);
}

// Once the installation is found, problems are collected and joined with "; ". A service that does
// not stop thus does not keep the database and web server from being stopped.
bool StopDemo(const TDemoOptions& o, std::string* error) {
  TDemoState s;
  if (!ReadDemoState(o.folder, &s, error)) return false;
  const TSystemRoot root(s.systemRoot);
  const TInstalledTree tree(s.tree);
  TServiceManager manager(root, o.waits);
  const std::string name(ServerServiceName);
  TWebStack stack(tree);
  // What runs now, so that the stop can wait until each process has really ended.
  std::vector<pid_t> running;
  TServiceStatus status;
  TServiceHandle handle = manager.OpenServiceByName(name);
  // 0 means that there is no process. To kill, 0 would stand for the caller's own process group.
  if (handle && manager.QueryStatus(handle, status) && status.ProcessId != 0)
    running.push_back(static_cast<pid_t>(status.ProcessId));
  manager.CloseService(handle);
  for (const auto& pid : {stack.RunningDatabase(), stack.RunningWebServer()})
    if (pid) running.push_back(*pid);

  std::string problem;
  if (manager.ServiceExists(name) && !manager.StopServiceByName(name))
    problem = "the service " + name + " did not stop: " + manager.LastError();

  // The service has the web stack shut down as it stops, without waiting for it.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while ((stack.RunningDatabase() || stack.RunningWebServer()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(200ms);
  std::string why;
  // Reached with a server still running only when the 60 seconds were not enough; it is then
  // stopped directly.
  if (stack.RunningDatabase() && !stack.StopDatabase(&why)) problem += (problem.empty() ? "" : "; ") + why;
  if (stack.RunningWebServer() && !stack.StopWebServer(&why)) problem += (problem.empty() ? "" : "; ") + why;
  // One deadline of 30 seconds for all processes together, not for each. The ids noted at the
  // start also include the service's own process, which the wait above does not look at.
  const auto ended = std::chrono::steady_clock::now() + 30s;
  for (pid_t pid : running)
    while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < ended) std::this_thread::sleep_for(50ms);
  for (pid_t pid : running)
    if (!ProcessEnded(pid)) problem += (problem.empty() ? "" : "; ") + ("process " + std::to_string(pid) + " still runs");
  if (!problem.empty()) return Fail(error, problem);
  return true;
}

}  // namespace arv
