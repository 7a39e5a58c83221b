// Reads and writes of one session's socket (non-blocking, waited for with poll beside the run
// flag's wake descriptor), so that a stop ends every wait and a vanished peer never raises SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "arv/server/session/run_flag.h"

namespace arv::detail {

enum class TSessionIoResult {
  ok,
  closed,   // the peer closed the connection
  failed,   // a socket error
  stopped,  // the run flag was cleared
  idle,     // no progress within the limit
};

class TSessionSocket {
 public:
  TSessionSocket(int fd, const TRunFlag& run, std::chrono::milliseconds pollInterval)
      : fd_(fd), run_(run), pollInterval_(pollInterval) {}

  // Receives between 1 and max bytes into buffer. Without a limit it waits as long as the peer is
  // silent; with one it gives up after that long without a byte.
  TSessionIoResult ReceiveSome(char* buffer, std::size_t max, std::size_t& got,
                       std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Exactly size bytes, waiting without limit.
  TSessionIoResult ReceiveExactly(char* buffer, std::size_t size);
  // Sends every byte, continuing from the first one not sent; the limit counts from the last
  // progress.
  TSessionIoResult SendAll(std::string_view bytes, std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  // Polls for events; ok when ready, stopped or idle otherwise.
  TSessionIoResult Wait(short events, std::chrono::steady_clock::time_point lastProgress,
                std::optional<std::chrono::milliseconds> limit);

  int fd_;
  const TRunFlag& run_;
  std::chrono::milliseconds pollInterval_;
};

}  // namespace arv::detail
