// The listener: accepts the protocol's TCP connections, gives each a record in the connection table
// and a session thread of its own, and at the stop ends every session and waits for them.
//
// Connections are capped. At the cap, or when descriptors run out, the oldest connection that has
// not logged in yet makes room for the new one, so connections that say nothing cannot keep a real
// login out; when every connection has logged in, a new one is closed at once.
//
// Binding is a step of its own (BindAndListen) so that the service can report a taken port from its
// start handler; Configure then starts the accept thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "arv/server/session/login_throttle.h"
#include "arv/server/session/run_flag.h"
#include "arv/server/session/session_database.h"
#include "arv/server/session/socket_clients.h"
#include "arv/server/session/work_thread.h"

namespace arv {

inline constexpr int ListenBacklog = 1024;
inline constexpr std::size_t DefaultMaxConnections = 10000;

// Raises this process's soft limit of open descriptors to its hard limit, so that the connection
// cap, not a default of the system, decides how many clients are served.
void RaiseDescriptorLimit();

struct TListenResult {
  bool ok = false;
  std::string message;  // "Error" (bind) or "listen ERROR!", with the system's reason behind it
};

struct TListenerOptions {
  TSessionTimings timings;
  std::size_t maxConnections = DefaultMaxConnections;
  // Accept errors such as too many open files are waited out, doubling from min to max.
  std::chrono::milliseconds acceptBackoffMin{100};
  std::chrono::milliseconds acceptBackoffMax{1000};
  // How often the listener looks at the service's run flag and frees the threads of ended sessions.
  std::chrono::milliseconds servicePoll{200};
  bool lowestPriority = true;  // listener and sessions at the lowest scheduling priority
  TLoginThrottleSettings loginThrottle;
};

class TSocketMain {
 public:
  // running: the service's run flag; the listener ends when it is found false.
  TSocketMain(std::uint16_t port, const std::atomic<bool>& running);
  ~TSocketMain();  // Stop()
  TSocketMain(const TSocketMain&) = delete;
  TSocketMain& operator=(const TSocketMain&) = delete;

  // TCP socket on all local addresses (SO_REUSEADDR), backlog 1024. Port 0 takes a free port.
  TListenResult BindAndListen();
  // The port actually bound, 0 before a successful BindAndListen.
  std::uint16_t BoundPort() const { return boundPort_; }

  // Stores what every session gets and starts the accept thread; false without a bound socket or
  // when already started. database must outlive Stop().
  bool Configure(TSessionDatabase& database, TSessionPaths paths, TListenerOptions options = {}, TServerLog log = {});

  // Closes the listening socket, ends the accept thread, clears the sessions' run flag and waits
  // until every session has ended (uncommitted uploads deleted, sockets closed). Idempotent.
  void Stop();

  TSocketClients& Clients() { return clients_; }
  // Sessions started and not yet ended.
  std::size_t SessionCount() const;
  // True while the accept thread runs.
  bool Accepting() const { return accepting_.load(); }

 private:
  struct SessionSlot {
    std::thread thread;
    std::shared_ptr<TSessionLink> link;
    bool done = false;  // under sessionsMutex_
  };

  void Execute();
  void StartSession(int socket);
  void ReapFinishedSessions();
  // Cuts the oldest connection that has not logged in; nullptr when every one has.
  SessionSlot* EvictOldestSilentLocked();
  // Accepts at the cap: room is made, or the new connection closed.
  void AdmitAtCap(int socket);
  // For descriptors run out: a silent connection is cut and its end waited for. False when there
  // was none to cut.
  bool MakeRoom();
  std::size_t LiveLocked() const;
  void Log(const std::string& text) const;

  const std::uint16_t port_;
  const std::atomic<bool>& running_;
  std::uint16_t boundPort_ = 0;
  int listenSocket_ = -1;
  TSessionDatabase* database_ = nullptr;
  TSessionPaths paths_;
  TListenerOptions options_;
  TServerLog log_;
  std::unique_ptr<TLoginThrottle> loginThrottle_;  // shared by the sessions, made by Configure
  TSocketClients clients_;
  TRunFlag listenerRun_;  // cleared by Stop, wakes the accept wait
  TRunFlag workersRun_;   // the sessions' run flag
  std::thread acceptThread_;
  std::atomic<bool> accepting_{false};
  std::mutex stopMutex_;
  mutable std::mutex sessionsMutex_;
  std::condition_variable sessionEnded_;
  std::list<std::unique_ptr<SessionSlot>> sessions_;  // oldest first
  bool capLogged_ = false;
};

}  // namespace arv
