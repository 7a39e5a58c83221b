// Non-blocking socket steps shared by the connection object and its transfer threads. Every wait
// runs in short poll slices; between slices the caller's hook runs (the owner's event pump on the
// user-interface thread, nothing in a transfer thread) and the abort flag is tested.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace arv::sockio {

using std::chrono::milliseconds;

inline constexpr milliseconds PumpSlice{20};

enum class TIoResult {
  ok,
  aborted,       // the abort flag was set while waiting
  timedOut,      // no progress within the limit
  closedByPeer,  // the other side closed the connection
  failed,        // a socket error
};

// What a wait needs besides the descriptor: the abort flag, the idle limit, and the hook that runs
// between slices (may be empty).
struct TWaitContext {
  const std::atomic<bool>* abort = nullptr;
  milliseconds idleLimit{20000};
  const std::function<void()>* between = nullptr;
  milliseconds slice = PumpSlice;
};

// Opens a non-blocking TCP connection to host:port (every address the name gives, in turn) within
// ctx.idleLimit in all. Returns the descriptor or -1.
int ConnectWithin(const std::string& host, std::uint16_t port, const TWaitContext& ctx);

// Sends every byte; fails when no byte could be sent for ctx.idleLimit.
TIoResult SendAll(int fd, std::string_view data, const TWaitContext& ctx);

// Waits for at least one byte and takes up to capacity bytes; fails when none came for
// ctx.idleLimit. On ok, *received is at least 1.
TIoResult ReceiveSome(int fd, char* buffer, std::size_t capacity, std::size_t* received,
                      const TWaitContext& ctx);

// Like ReceiveSome, but gives up with timedOut after at most `quiet` without a byte, without
// counting that as a failure of the link (used to see whether a reply goes on).
TIoResult ReceiveWithin(int fd, char* buffer, std::size_t capacity, std::size_t* received,
                        milliseconds quiet, const TWaitContext& ctx);

// After the own side was shut down: waits up to `limit` in all for the peer's orderly close,
// dropping whatever bytes still come. ok on the close; failed on a reset or an error (a peer that
// is reset may not have read everything); timedOut, aborted.
TIoResult WaitForPeerClose(int fd, milliseconds limit, const TWaitContext& ctx);

// Waits `duration`, running the hook between slices; ends early when the abort flag is set.
void PumpFor(milliseconds duration, const TWaitContext& ctx);

void CloseDescriptor(int& fd);

}  // namespace arv::sockio
