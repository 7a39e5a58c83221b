// Reads and writes of one session's socket (non-blocking, waited for with poll beside the run
// flag's wake descriptor), so that a stop ends every wait and a vanished peer never raises SIGPIPE.
// A wait without a limit sleeps until the socket or the stop wakes it, never for a period.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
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
  unsupported,  // the file cannot be sent from its pages
};

class TSessionSocket {
 public:
  using Clock = std::chrono::steady_clock;

  TSessionSocket(int fd, const TRunFlag& run) : fd_(fd), run_(run) {}

  // Receives between 1 and max bytes into buffer. Without a limit it waits as long as the peer is
  // silent; with one it gives up after that long without a byte.
  TSessionIoResult ReceiveSome(char* buffer, std::size_t max, std::size_t& got,
                               std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // The same, giving up at a fixed time instead.
  TSessionIoResult ReceiveSomeBy(char* buffer, std::size_t max, std::size_t& got,
                                 std::optional<Clock::time_point> deadline);
  // Sends every byte, continuing from the first one not sent; the limit counts from the last
  // progress.
  TSessionIoResult SendAll(std::string_view bytes, std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Sends count bytes of the file from its current position, straight from the file's pages, the
  // limit counting from the last progress. failed also when the file ends before count;
  // unsupported (nothing sent) when the file cannot be sent this way.
  TSessionIoResult SendFromFile(int fileFd, std::size_t count, std::optional<std::chrono::milliseconds> limit);
  // The pieces one after the other as one stream, gathered into as few sends as the system takes.
  TSessionIoResult SendAll(std::span<const std::string_view> pieces,
                           std::optional<std::chrono::milliseconds> limit = std::nullopt);

 private:
  // Polls for events until ready, stopped or past the deadline (idle).
  TSessionIoResult Wait(short events, std::optional<Clock::time_point> deadline);

  int fd_;
  const TRunFlag& run_;
};

}  // namespace arv::detail
