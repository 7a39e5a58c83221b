// A scripted stand-in for the server: listens on a loopback port of its own, accepts one
// connection and runs the test's script on it in a thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace arv::test {

class TFakePeer {
 public:
  TFakePeer(int fd, bool byteByByte) : fd_(fd), byteByByte_(byteByByte) {}

  // The next frame's payload as it came; nullopt when the client closed or sent a bad header.
  std::optional<std::string> ReadFrame();
  // The next request message, unscrambled under the key of the login.
  std::optional<std::string> ReadRequest();
  // Reads the login frame and answers it; "*Login*TRUE*" makes the user field the key.
  std::optional<std::string> ServeLogin(std::string_view reply = "*Login*TRUE*");
  // Exactly n raw bytes, or nullopt when the connection ends first.
  std::optional<std::string> ReadBytes(std::size_t n);
  // Sends a reply: in one piece, or (byte by byte) one byte at a time with short gaps.
  void Send(std::string_view bytes);
  void SendWhole(std::string_view bytes);
  // Reads until the client closes; the number of bytes that came meanwhile, or nullopt on time-out.
  std::optional<std::size_t> WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(10));
  int Descriptor() const { return fd_; }

 private:
  int fd_;
  bool byteByByte_;
  std::string key_;
};

class TFakeServer {
 public:
  using TScript = std::function<void(TFakePeer&)>;
  explicit TFakeServer(TScript script, bool byteByByte = false);
  ~TFakeServer();
  TFakeServer(const TFakeServer&) = delete;
  TFakeServer& operator=(const TFakeServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // Waits until the script has returned and the connection is closed.
  void Join();

 private:
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port on the loopback address on which nothing listens.
std::uint16_t UnusedPort();

}  // namespace arv::test
