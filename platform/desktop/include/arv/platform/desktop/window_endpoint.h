// Named endpoints in place of FindWindow, WM_COPYDATA and WM_QUIT between our programs.
//
// A window that other programs address by its caption opens a TWindowEndpoint under that caption:
// a Unix socket in the private runtime folder of the system root, its file named after the hex of
// the caption's GBK bytes. Senders find it (Exists), hand it bytes and wait until the receiver's
// handler has returned, getting the handler's result back (Send, the SendMessage contract), or ask
// it to quit without waiting for that (PostQuit). Both sides check the peer's uid: a peer running
// as another user is refused. Two exceptions, for quits only: root may post a quit to an endpoint of
// another user, and a receiver may take messages from root as well (AcceptRootPeers).
//
// Wire, sender to receiver: kind byte ('C' data, 'Q' quit), 4-byte big-endian length, the bytes.
// Receiver to sender: 'R' and the 8-byte big-endian result once handled, or 'D' when refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "arv/platform/core/system_root.h"

namespace arv {

enum class TEndpointStatus {
  Delivered,   // handled (Send) or accepted (PostQuit); result holds the handler's value
  NoEndpoint,  // nobody listens under that caption
  Refused,     // the peer runs as another user, or refused us for that reason
  TimedOut,    // no answer within the sender's time limit
  Failed,      // anything else; error says what
};

struct TEndpointReply {
  TEndpointStatus status = TEndpointStatus::Failed;
  std::int64_t result = 0;
  std::string error;
  bool Delivered() const { return status == TEndpointStatus::Delivered; }
};

// The socket file of the endpoint for caption.
std::filesystem::path EndpointPath(const TSystemRoot& root, std::string_view caption);

// The sending side, as the client, the updater's caller and the second instance use it.
class TWindowMessenger {
 public:
  virtual ~TWindowMessenger() = default;
  virtual bool Exists(std::string_view caption) = 0;
  virtual TEndpointReply Send(std::string_view caption, std::string_view data) = 0;
  virtual TEndpointReply PostQuit(std::string_view caption) = 0;
  // Somebody listens under the caption, whichever user it runs as: whether a program that was
  // asked to quit still runs.
  virtual bool Listening(std::string_view caption) = 0;
};

class TSocketWindowMessenger : public TWindowMessenger {
 public:
  explicit TSocketWindowMessenger(TSystemRoot root, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool Exists(std::string_view caption) override;
  TEndpointReply Send(std::string_view caption, std::string_view data) override;
  TEndpointReply PostQuit(std::string_view caption) override;
  bool Listening(std::string_view caption) override;

 private:
  TEndpointReply Transfer(std::string_view caption, char kind, std::string_view data);
  TSystemRoot root_;
  std::chrono::milliseconds timeout_;
};

// Records what was sent; captions marked present answer Send with the set result.
class TFakeWindowMessenger : public TWindowMessenger {
 public:
  struct Call {
    enum Kind { Exists, Send, PostQuit, Listening } kind;
    std::string caption;
    std::string data;
  };
  void SetPresent(std::string_view caption, bool present);
  void SetSendResult(std::int64_t result);
  bool Exists(std::string_view caption) override;
  TEndpointReply Send(std::string_view caption, std::string_view data) override;
  TEndpointReply PostQuit(std::string_view caption) override;
  // Present captions listen.
  bool Listening(std::string_view caption) override;
  std::vector<Call> Calls() const;

 private:
  TEndpointReply Answer(std::string_view caption) const;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> present_;
  std::int64_t result_ = 0;
  std::vector<Call> calls_;
};

// The receiving side. A thread of its own accepts connections and reads whole messages; the
// handlers run on the owner's thread when it calls DispatchPending (poll NotifyFd, or let the Qt
// adapter watch it), so a window's handler runs on its user-interface thread.
class TWindowEndpoint {
 public:
  using DataHandler = std::function<std::int64_t(std::string_view data)>;
  using QuitHandler = std::function<void()>;

  TWindowEndpoint();
  ~TWindowEndpoint();
  TWindowEndpoint(const TWindowEndpoint&) = delete;
  TWindowEndpoint& operator=(const TWindowEndpoint&) = delete;

  // Handlers are set before Open or on the owner's thread.
  void SetDataHandler(DataHandler handler);
  void SetQuitHandler(QuitHandler handler);
  // Takes messages from root besides our own user; set before Open.
  void AcceptRootPeers(bool on) { acceptRoot_ = on; }

  // Fails when another live endpoint holds the caption.
  bool Open(const TSystemRoot& root, std::string_view caption, std::string* error = nullptr);
  // Senders still waiting get no answer (they see the connection end).
  void Close();
  bool IsOpen() const;

  // Readable while messages wait; -1 when closed.
  int NotifyFd() const;
  // Runs the handlers for every waiting message on the calling thread and answers each sender after
  // its handler returned. Returns the number of messages handled.
  std::size_t DispatchPending();
  // For owners without an event loop: waits up to timeout for a message, then dispatches.
  std::size_t WaitAndDispatch(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::unique_ptr<State> state_;
  DataHandler dataHandler_;
  QuitHandler quitHandler_;
  bool acceptRoot_ = false;
};

}  // namespace arv
