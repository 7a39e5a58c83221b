// One HTTP GET, for the SMS gateway. The getter runs on the calling thread (the send window calls
// it from a worker) and never writes the address, which holds the account's password, into a log
// or an error text.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace arv {

enum class THttpOutcome {
  Answered,       // a reply with its status and body
  TimedOut,       // no complete reply within the time limit
  CannotConnect,  // refused, unreachable, or the host unknown
  Aborted,        // the caller's stop flag was raised
  Failed,         // anything else (TLS, a broken reply, too big a body)
};

struct THttpReply {
  THttpOutcome Outcome = THttpOutcome::Failed;
  long Status = 0;
  std::string Body;   // at most MaxBody bytes
  std::string Error;  // what went wrong, without the address
};

class THttpGetter {
 public:
  static constexpr std::size_t MaxBody = 1 << 20;
  virtual ~THttpGetter() = default;
  // url: http:// or https://; timeout covers the whole exchange; stop is polled while it runs.
  virtual THttpReply Get(const std::string& url, std::chrono::milliseconds timeout,
                         const std::atomic<bool>& stop) = 0;
};

// Through libcurl: http and https only (also for redirects), certificates checked, the proxy
// settings of the environment honoured.
class TCurlHttpGetter final : public THttpGetter {
 public:
  THttpReply Get(const std::string& url, std::chrono::milliseconds timeout, const std::atomic<bool>& stop) override;
};

}  // namespace arv
