// The worker threads that move the raw bytes of one upload (TUpFile) or one download (TDownFile)
// while the connection's owner waits. Each is started by its constructor, runs once, and shares
// with the waiting caller the progress counter, the done and result flags and the abort flag (the
// connection's closed flag). A thread never touches the user interface; a socket failure only sets
// the abort flag and is reported through Fault(), so that the caller can run its lost-link
// notification on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace arv {

enum class TTransferFault {
  none,         // the transfer completed
  aborted,      // the abort flag was set by someone else (the owner's abort, or the connection closed)
  linkLost,     // a send or receive failed, the peer closed, or no progress within the idle limit;
                // this thread set the abort flag
  localFile,    // the local file could not be read (upload) or written (download)
  startFailed,  // the thread could not be started
};

class TTransferThread {
 public:
  TTransferThread(const TTransferThread&) = delete;
  TTransferThread& operator=(const TTransferThread&) = delete;

  bool Done() const { return done_.load(); }
  bool Result() const { return result_.load(); }
  TTransferFault Fault() const { return fault_.load(); }
  // Waits at most `slice` for the done flag; true once it is set.
  bool WaitDone(std::chrono::milliseconds slice);
  // Blocks until the thread has ended.
  void Join();

 protected:
  // socketFd: a connected non-blocking stream socket; fileFd: the open local file. Neither is
  // closed here; the caller keeps both open until the thread has ended.
  TTransferThread(int socketFd, int fileFd, std::int64_t size, std::atomic<std::int64_t>& progress,
                  std::atomic<bool>& abortFlag, std::chrono::milliseconds idleLimit);
  ~TTransferThread();

  template <class Body>
  void Start(Body body) {
    try {
      thread_ = std::thread([this, body] {
        LowerPriority();
        Finish(body());
      });
    } catch (...) {
      Finish(TTransferFault::startFailed);
    }
  }
  // Sets the abort flag; linkLost when this thread was the first to set it, else aborted.
  TTransferFault LinkFailed();
  void Finish(TTransferFault fault);
  static void LowerPriority();

  const int socketFd_;
  const int fileFd_;
  const std::int64_t size_;
  std::atomic<std::int64_t>& progress_;
  std::atomic<bool>& abort_;
  const std::chrono::milliseconds idleLimit_;

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> result_{false};
  std::atomic<TTransferFault> fault_{TTransferFault::none};
  std::mutex mutex_;
  std::condition_variable doneSignal_;
  std::thread thread_;
};

// Sends `size` bytes of the local file from its current position in pieces of FileBlockSize;
// the progress counter holds the bytes sent after each piece and the size at the end. A read error,
// or a file that ends early, fails the transfer.
class TUpFile final : public TTransferThread {
 public:
  TUpFile(int socketFd, int fileFd, std::int64_t size, std::atomic<std::int64_t>& progress,
          std::atomic<bool>& abortFlag, std::chrono::milliseconds idleLimit);
  ~TUpFile();

 private:
  TTransferFault Execute();
};

// Receives exactly `size` bytes into the local file, never reading more than the bytes still due;
// a buffer of FileBlockSize is written when full or when the last byte has come. A write error
// fails the transfer.
class TDownFile final : public TTransferThread {
 public:
  TDownFile(int socketFd, int fileFd, std::int64_t size, std::atomic<std::int64_t>& progress,
            std::atomic<bool>& abortFlag, std::chrono::milliseconds idleLimit);
  ~TDownFile();

 private:
  TTransferFault Execute();
};

}  // namespace arv
