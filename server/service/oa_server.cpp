/*
 * Brings the service up and down in a set order. A start goes through the installed paths, the
 * configuration, the alive marks, the web-stack tool, the database connection, a due folder copy
 * and the upload sweep, and opens the listener last; a step that refuses the start writes an entry
 * to the log file and returns false. A stop ends the sessions first, then drops what they used,
 * then asks the web stack down. Whether listener_ is set decides what start, stop and continue do.
 * Clock, pauses, tool, connection and copy are called through seams_, so a caller can replace
 * them.
 */
#include "arv/server/service/oa_server.h"

#include <syslog.h>

#include <system_error>

#include "arv/platform/core/spawn.h"
#include "arv/product/installed_tree.h"
#include "arv/server/db/read_lock.h"
#include "arv/server/session/upload_file.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

// The database's name is also a folder name under data/; only a plain name is copied.
bool IsPlainFolderName(const std::string& name) {
  // A name such as "../x" or "a/b" holds a slash and is turned down, which skips the copy but lets
  // the start go on.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Fills only the seams left empty, so a caller's own function stays. holdWrites is not filled
// here, because its default needs the loaded database settings; WriteHold() supplies it later.
void FillDefaults(TOAServerSeams& s) {
  if (!s.now) s.now = [] { return std::chrono::system_clock::now(); };
  if (!s.sleep) s.sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  if (!s.runHidden)
    s.runHidden = [](const fs::path& program, const std::vector<std::string>& args) {
      SpawnDetached(program, args, program.parent_path());
    };
  if (!s.connect)
    s.connect = [](TDbPool& pool, std::string* error) {
      TDbLease lease = pool.Acquire();
      return lease->Connect(error);
    };
  if (!s.copier) s.copier = CopyFolderTree;
  // The fixed "%s" keeps percent signs in the text from being taken as format directives.
  if (!s.systemLog) s.systemLog = [](const std::string& text) { ::syslog(LOG_WARNING, "%s", text.c_str()); };
}

}  // namespace

// log_ is formed from the member, since the parameter has been moved from by then;
// fallbackLogFolder_ must therefore be declared before log_.
TOAServer::TOAServer(const TKeyStore& store, fs::path fallbackLogFolder, TOAServerSeams seams)
    : store_(store),
      fallbackLogFolder_(std::move(fallbackLogFolder)),
      seams_(std::move(seams)),
      log_(TServerLogFile::InFolder(fallbackLogFolder_)) {
  FillDefaults(seams_);
}

// ServiceStop returns early without a listener, so the timer is stopped here once more: destroying
// a joinable std::thread would end the process. Dropping saveData_ cancels a running copy and
// waits for its thread.
TOAServer::~TOAServer() {
  ServiceStop();
  StopAliveTimer();
  saveData_.reset();
}

// The result is always false, so that a failing step can log and leave in one return statement.
bool TOAServer::Refuse(std::string_view value, std::string_view key) {
  log_.WriteServerLog(value, key, ServerLogEntry::ErrorSection);
  return false;
}

bool TOAServer::ServiceStart() {
  if (listener_) return true;
  TInstallPaths paths;
  if (!ReadInstallPaths(store_, paths)) {
    std::error_code ec;
    // The result in ec is not looked at, because the start is refused in either case.
    fs::create_directories(fallbackLogFolder_, ec);
    log_ = TServerLogFile::InFolder(fallbackLogFolder_);
    return Refuse(paths.OaDir.string(), ServerLogEntry::MainPathKey);
  }
  // Set before the configuration is read, so that a fault in it is logged inside the installed
  // tree.
  log_ = TServerLogFile::InFolder(TInstalledTree(paths.RootPath).ServerLogDir());

  std::string error;
  if (!LoadServerConfig(store_, paths, seams_.now, config_, &error)) {
    // The system log gets the exact fault, the log file only the fixed text.
    seams_.systemLog("configuration: " + error);
    return Refuse(ServerLogEntry::ConfigReadError);
  }

  if (config_.dolog > 0) {
    // The timer thread waits a whole interval before its first mark, so the mark of the start is
    // written here.
    Timer_aliveTimer();
    StartAliveTimer();
  }

  // Comes before the connection because the tool may be what starts the database; the repeated
  // tries then give it time to come up.
  RunWebStackTool({});

  if (!ConnectDatabase()) {
    StopAliveTimer();
    return Refuse(ServerLogEntry::DatabaseConnectError);
  }

  // The database runs now (started by the tool, or already before); its folder is copied while it
  // takes no writes, and the start does not wait for the copy.
  if (!saveData_ && IsPlainFolderName(config_.db) && DatabaseCopyDue(config_, seams_.now())) {
    // saveData_ stays set after the copy has ended and after a stop, so starting the same object
    // again makes no second copy.
    saveData_ = std::make_unique<TSaveData>(config_.DatabaseFolder(), config_.BackupFolder(), config_.SystemIni(),
                                            seams_.now, seams_.copier, WriteHold());
    saveData_->Start();
  }

  // What a server that ended without cleaning up left of its uploads.
  const TSessionPaths served = config_.Sessions();
  // Swept before the listener opens, when no session of this server can have an upload under way.
  SweepUploadLeftovers(served.MailTempDir);
  SweepUploadLeftovers(served.NetDiskDir);
  RaiseDescriptorLimit();

  running_.store(true);
  if (!OpenListener()) {
    running_.store(false);
    // Torn down from user to used: the listener works with sessionDb_, which was built on the
    // pool.
    listener_.reset();
    sessionDb_.reset();
    pool_.reset();
    StopAliveTimer();
    return Refuse(ServerLogEntry::SocketOpenError);
  }
  return true;
}

// Pauses only between tries: with 11 tries, a database that never answers costs 10 pauses. The
// error is cleared before each try, so the system log gets the last one.
bool TOAServer::ConnectDatabase() {
  pool_ = std::make_unique<TDbPool>(config_.Database());
  std::string error;
  for (int attempt = 1; attempt <= DatabaseConnectTries; ++attempt) {
    error.clear();
    if (seams_.connect(*pool_, &error)) return true;
    if (attempt < DatabaseConnectTries) seams_.sleep(DatabaseConnectPause);
  }
  seams_.systemLog("database connection: " + error);
  pool_.reset();
  return false;
}

// Binds first, so a taken port is found before a session database is made. On false the caller
// drops what was built here. The configured port was checked to be within 1..65535, so the cast
// loses nothing.
bool TOAServer::OpenListener() {
  listener_ = std::make_unique<TSocketMain>(static_cast<std::uint16_t>(config_.socketport), running_);
  const TListenResult bound = listener_->BindAndListen();
  if (!bound.ok) {
    seams_.systemLog(bound.message);
    return false;
  }
  sessionDb_ = std::make_unique<TDbSessionDatabase>(*pool_);
  return listener_->Configure(*sessionDb_, config_.Sessions(), config_.Listener(seams_.listener), seams_.systemLog);
}

void TOAServer::ServiceStop() {
  running_.store(false);
  // A second stop, or one after a failed start, ends here and does not call the tool again.
  if (!listener_) return;
  // Statements that wait for the database, or for a pooled connection, give up at once, so that a
  // database that does not answer holds no session. Every session then ends and deletes its
  // uncommitted uploads before the web stack goes down.
  if (pool_) pool_->Shutdown();
  listener_->Stop();
  listener_.reset();
  sessionDb_.reset();
  pool_.reset();
  RunWebStackTool({"shutdown"});
  StopAliveTimer();
  // Only asks the copy to end; its thread is joined by WaitForSaveData or the destructor.
  if (saveData_) saveData_->Cancel();
}

// A continue without a listener must not make a stopped service look running.
void TOAServer::ServiceContinue() { running_.store(listener_ != nullptr); }

// The default hold opens a connection of its own instead of leasing one, so the pool can be shut
// down while a copy runs. It captures the settings and the log function by value, because it is
// called later on the copy thread. If the connection fails, the copy is not run.
TWriteHold TOAServer::WriteHold() const {
  if (seams_.holdWrites) return seams_.holdWrites;
  return [database = config_.Database(), log = seams_.systemLog](const std::function<bool()>& copy) {
    TDbConnection connection(database);
    std::string error;
    const bool copied = connection.Connect(&error) && RunUnderReadLock(connection, database.database, copy, &error);
    if (!copied) log("database copy: " + (error.empty() ? std::string("the folder could not be copied") : error));
    return copied;
  };
}

// False means that no copy was begun; true means that it has ended, whether or not it succeeded.
bool TOAServer::WaitForSaveData() {
  if (!saveData_) return false;
  saveData_->Wait();
  return true;
}

void TOAServer::Timer_aliveTimer() { log_.WriteAliveMark(seams_.now()); }

void TOAServer::StartAliveTimer() {
  if (alive_.joinable()) return;
  {
    std::scoped_lock lock(aliveMutex_);
    // Cleared before the thread starts, or a timer started again after a stop would end at once.
    aliveStop_ = false;
  }
  alive_ = std::thread([this] {
    std::unique_lock lock(aliveMutex_);
    // wait_for gives false when the interval passed without a stop, which leads to a mark, and
    // true once aliveStop_ is set. The lock is released while the file is written; a stop set
    // meanwhile is not lost, as the condition is tested again before the next wait.
    while (!aliveCv_.wait_for(lock, seams_.aliveInterval, [this] { return aliveStop_; })) {
      lock.unlock();
      Timer_aliveTimer();
      lock.lock();
    }
  });
}

// May be called when no timer runs. The flag is set under the mutex so that the change cannot fall
// between the thread's test and its wait.
void TOAServer::StopAliveTimer() {
  {
    std::scoped_lock lock(aliveMutex_);
    aliveStop_ = true;
  }
  aliveCv_.notify_all();
  if (alive_.joinable()) alive_.join();
}

void TOAServer::RunWebStackTool(const std::vector<std::string>& args) {
  if (config_.ApacheMySQL.empty()) return;  // no tool named: nothing to run
  seams_.runHidden(config_.WebStackTool(), args);
}

}  // namespace arv
