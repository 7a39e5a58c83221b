// TOAServer: the start and stop of the server service. The start reads the configuration, runs the
// web-stack tool, connects to the database, starts the weekly copy of the database folder (under
// a read lock of its tables), sweeps what a killed server left of its uploads and binds and
// listens, so that a service that cannot serve fails its start; each failure leaves its entry in
// the server log. The stop ends the waits for the database, the listener and every session (their
// uncommitted uploads deleted) and only then asks the web-stack tool to shut the web stack down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arv/platform/core/key_store.h"
#include "arv/server/db/db_pool.h"
#include "arv/server/service/save_data.h"
#include "arv/server/service/server_config.h"
#include "arv/server/service/server_log_file.h"
#include "arv/server/session/db_session_database.h"
#include "arv/server/session/socket_main.h"

namespace arv {

inline constexpr int DatabaseConnectTries = 11;
inline constexpr std::chrono::milliseconds DatabaseConnectPause{1000};
inline constexpr std::chrono::milliseconds AliveInterval{60000};

// What the service does outside itself, replaceable in tests.
struct TOAServerSeams {
  TClock now;                                               // default: the system clock
  std::function<void(std::chrono::milliseconds)> sleep;     // the pause between connect tries
  // Runs a program hidden without waiting; the result is ignored. Default: SpawnDetached in the
  // program's folder.
  std::function<void(const std::filesystem::path& program, const std::vector<std::string>& args)> runHidden;
  std::function<bool(TDbPool& pool, std::string* error)> connect;  // default: one pooled connection opened
  TFolderCopier copier;                                          // default: CopyFolderTree
  TWriteHold holdWrites;  // default: the database's tables read-locked on a connection of its own
  std::chrono::milliseconds aliveInterval = AliveInterval;
  TListenerOptions listener;
  // The listener's and sessions' texts and the reasons behind the log's entries; default: syslog.
  TServerLog systemLog;
};

class TOAServer {
 public:
  // fallbackLogFolder: where the log goes when the oa folder is missing.
  TOAServer(const TKeyStore& store, std::filesystem::path fallbackLogFolder, TOAServerSeams seams = {});
  ~TOAServer();
  TOAServer(const TOAServer&) = delete;
  TOAServer& operator=(const TOAServer&) = delete;

  // True when the service runs; otherwise one log entry says why and nothing is left running but
  // the web stack and a copy already under way (which the destructor cancels).
  bool ServiceStart();
  // Idempotent.
  void ServiceStop();
  // After a pause, which changes nothing else: the service runs on.
  void ServiceContinue();

  const std::atomic<bool>& Running() const { return running_; }
  const TServerConfig& Config() const { return config_; }
  std::filesystem::path LogFile() const { return log_.Path(); }
  // The listening port while running, 0 otherwise.
  std::uint16_t ListenPort() const { return listener_ ? listener_->BoundPort() : 0; }
  TSocketMain* Listener() { return listener_.get(); }
  // Waits for the copy started by the last start, if any; false when there was none.
  bool WaitForSaveData();
  bool SaveDataSucceeded() const { return saveData_ && saveData_->Succeeded(); }

  // One alive mark.
  void Timer_aliveTimer();

 private:
  bool Refuse(std::string_view value, std::string_view key = ServerLogEntry::InfoKey);
  bool ConnectDatabase();
  bool OpenListener();
  void StartAliveTimer();
  void StopAliveTimer();
  void RunWebStackTool(const std::vector<std::string>& args);
  TWriteHold WriteHold() const;

  const TKeyStore& store_;
  std::filesystem::path fallbackLogFolder_;
  TOAServerSeams seams_;
  TServerLogFile log_;
  TServerConfig config_;
  std::atomic<bool> running_{false};

  std::unique_ptr<TDbPool> pool_;
  std::unique_ptr<TDbSessionDatabase> sessionDb_;
  std::unique_ptr<TSocketMain> listener_;
  std::unique_ptr<TSaveData> saveData_;

  std::mutex aliveMutex_;
  std::condition_variable aliveCv_;
  bool aliveStop_ = false;
  std::thread alive_;
};

}  // namespace arv
