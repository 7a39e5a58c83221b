// A raw TCP client for the server tests: frames and scrambles through the wire codec and reads
// replies byte-exactly, with a time-out on every wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace arv::test {

class TTestClient {
 public:
  TTestClient() = default;
  explicit TTestClient(std::uint16_t port);  // connects to 127.0.0.1:port (fails the test otherwise)
  // Takes over a connected socket.
  static TTestClient Adopt(int fd);
  ~TTestClient();
  TTestClient(TTestClient&& other) noexcept;
  TTestClient& operator=(TTestClient&& other) noexcept;
  TTestClient(const TTestClient&) = delete;
  TTestClient& operator=(const TTestClient&) = delete;

  bool SendRaw(std::string_view bytes);
  // The login frame for code and password (as the client builds it) with the kind letter; returns
  // the reply read within the time-out ("" when none came). On "*Login*TRUE*" the scramble key is kept.
  std::string Login(std::string_view code, std::string_view password, char kind);
  // One scrambled request frame under the key of the last successful login.
  bool SendRequest(std::string_view message);

  // Up to size bytes: fewer when the connection closed or the time-out passed first.
  std::string Read(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // One reply of the server: whatever the first receive brings (the server sends a reply in one piece).
  std::string ReadReply(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // A whole "*OpenSQL*" reply (header and announced bytes), or nullopt.
  std::optional<std::string> ReadQueryReply();
  // Reads until the peer closes; true when it did within the time-out. *rest gets what came first.
  bool WaitClosed(std::string* rest = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  void Close();
  int Fd() const { return fd_; }
  const std::string& Key() const { return key_; }

 private:
  // One receive within the deadline: the bytes that came, 0 when the peer closed, -1 on an error
  // (a reset), -2 when nothing came in time.
  int ReceiveBy(std::chrono::steady_clock::time_point deadline, char* buffer, std::size_t size);

  int fd_ = -1;
  std::string key_;
};

}  // namespace arv::test
