/*
 * Moves one file of known length over a connected socket on a thread of its own, so that the owner
 * can go on handling events. Constructing TUpFile or TDownFile starts the transfer; the owner then
 * polls WaitDone and reads the fault once that returns true. Both threads share the abort flag and
 * the progress counter: the owner raises the flag to stop the transfer, and the thread raises it
 * when the link fails. Descriptors are only borrowed, and telling anyone about a lost link is left
 * to the owner.
 */
#include "arv/client/worksocket/transfer_thread.h"

#include "arv/platform/core/file_io.h"
#include "arv/protocol/protocol.h"
#include "socket_io.h"

#include <cerrno>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace arv {

using sockio::TIoResult;

// progress and abortFlag are kept as references and both descriptors are used as they are, so all
// four must stay valid until the thread has been joined.
TTransferThread::TTransferThread(int socketFd, int fileFd, std::int64_t size,
                                 std::atomic<std::int64_t>& progress, std::atomic<bool>& abortFlag,
                                 std::chrono::milliseconds idleLimit)
    : socketFd_(socketFd), fileFd_(fileFd), size_(size), progress_(progress), abort_(abortFlag),
      idleLimit_(idleLimit) {}

TTransferThread::~TTransferThread() { Join(); }

void TTransferThread::Join() {
  if (thread_.joinable()) thread_.join();
}

// Returns false when the slice runs out first, which lets the caller do other work between calls.
// Testing done_ in the predicate covers a thread that finished before the wait began.
bool TTransferThread::WaitDone(std::chrono::milliseconds slice) {
  std::unique_lock lock(mutex_);
  return doneSignal_.wait_for(lock, slice, [this] { return done_.load(); });
}

// The exchange decides who closed first: if the owner had already raised the flag, the broken
// socket is a result of the abort and not a lost link.
TTransferFault TTransferThread::LinkFailed() {
  return abort_.exchange(true) ? TTransferFault::aborted : TTransferFault::linkLost;
}

// The fault and result are stored before done_, so whoever sees done_ reads final values. Setting
// done_ under the mutex keeps the signal from slipping in between a waiter's test and its sleep.
void TTransferThread::Finish(TTransferFault fault) {
  fault_.store(fault);
  result_.store(fault == TTransferFault::none);
  {
    std::lock_guard lock(mutex_);
    done_.store(true);
  }
  doneSignal_.notify_all();
}

void TTransferThread::LowerPriority() {
  // Best effort: a transfer must not compete with the user interface.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

namespace {

sockio::TWaitContext ThreadContext(const std::atomic<bool>& abort, std::chrono::milliseconds idle) {
  sockio::TWaitContext ctx;
  // No pump hook is set, because the hook belongs to the owner's thread.
  ctx.abort = &abort;
  ctx.idleLimit = idle;
  return ctx;
}

}  // namespace

TUpFile::TUpFile(int socketFd, int fileFd, std::int64_t size, std::atomic<std::int64_t>& progress,
                 std::atomic<bool>& abortFlag, std::chrono::milliseconds idleLimit)
    : TTransferThread(socketFd, fileFd, size, progress, abortFlag, idleLimit) {
  Start([this] { return Execute(); });
}

// Joins here and not just in the base class, because the thread runs Execute of this class and
// must end before this part of the object goes.
TUpFile::~TUpFile() { Join(); }

TTransferFault TUpFile::Execute() {
  const auto ctx = ThreadContext(abort_, idleLimit_);
  std::vector<char> buffer(FileBlockSize);
  std::int64_t sent = 0;
  while (sent < size_) {
    if (abort_.load()) return TTransferFault::aborted;
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer.size()), size_ - sent));
    if (!ReadExactly(fileFd_, buffer.data(), piece)) return TTransferFault::localFile;
    switch (sockio::SendAll(socketFd_, std::string_view(buffer.data(), piece), ctx)) {
      case TIoResult::ok:
        break;
      case TIoResult::aborted:
        return TTransferFault::aborted;
      default:
        return LinkFailed();
    }
    sent += static_cast<std::int64_t>(piece);
    progress_.store(sent);
  }
  progress_.store(size_);
  return TTransferFault::none;
}

TDownFile::TDownFile(int socketFd, int fileFd, std::int64_t size, std::atomic<std::int64_t>& progress,
                     std::atomic<bool>& abortFlag, std::chrono::milliseconds idleLimit)
    : TTransferThread(socketFd, fileFd, size, progress, abortFlag, idleLimit) {
  Start([this] { return Execute(); });
}

TDownFile::~TDownFile() { Join(); }

TTransferFault TDownFile::Execute() {
  const auto ctx = ThreadContext(abort_, idleLimit_);
  std::vector<char> buffer(FileBlockSize);
  std::size_t filled = 0;
  std::int64_t received = 0;
  while (received < size_) {
    if (abort_.load()) return TTransferFault::aborted;
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(buffer.size() - filled), size_ - received));
    std::size_t got = 0;
    switch (sockio::ReceiveSome(socketFd_, buffer.data() + filled, room, &got, ctx)) {
      case TIoResult::ok:
        break;
      case TIoResult::aborted:
        return TTransferFault::aborted;
      default:
        return LinkFailed();
    }
    filled += got;
    received += static_cast<std::int64_t>(got);
    progress_.store(received);
    // Received bytes are gathered into full blocks; only the last write may be shorter. A file of
    // two and a half blocks takes three writes, however the network splits it.
    if (filled == buffer.size() || received == size_) {
      if (!WriteAll(fileFd_, buffer.data(), filled)) return TTransferFault::localFile;
      filled = 0;
    }
  }
  return TTransferFault::none;
}

}  // namespace arv
