/*
 * Talks to a server over one TCP socket for tests: text goes out in frames that the protocol
 * functions encode, and replies come back as raw bytes. A successful Login leaves the user field
 * in key_, which SendRequest then encodes with, so a session logs in first. The object owns its
 * descriptor, with -1 for none. Reads end at a timeout and return what arrived by then.
 */
#include "arv/testsupport/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "arv/protocol/protocol.h"

namespace arv::test {

using Clock = std::chrono::steady_clock;

TTestClient::TTestClient(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ADD_FAILURE() << "connect to port " << port << " failed: " << errno;
    // ADD_FAILURE does not leave the constructor, so the object lives on with fd_ at -1; sends
    // then fail and ReceiveBy gives -2 at once.
    Close();
  }
}

TTestClient TTestClient::Adopt(int fd) {
  TTestClient client;
  client.fd_ = fd;
  return client;
}

TTestClient::~TTestClient() { Close(); }

// The source gives up its descriptor, or its destructor would close the socket under the new
// owner.
TTestClient::TTestClient(TTestClient&& other) noexcept : fd_(other.fd_), key_(std::move(other.key_)) { other.fd_ = -1; }

TTestClient& TTestClient::operator=(TTestClient&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    key_ = std::move(other.key_);
    other.fd_ = -1;
  }
  return *this;
}

void TTestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TTestClient::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that ends the test program.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string TTestClient::Login(std::string_view code, std::string_view password, char kind) {
  const TLoginFields fields = MakeLoginFields(code, password);
  const auto message = BuildLoginMessage(fields.userField, fields.passwordField, kind);
  const auto frame = message ? EncodeFrame(*message) : std::nullopt;
  if (!frame || !SendRaw(*frame)) return {};
  // "*Login*TRUE*" is 12 bytes; the two refusals share "*Login*FALSE" and have 5 bytes more.
  std::string reply = Read(ReplyLoginTrue.size());
  // Left unread, the last 5 bytes would be taken for the start of the next reply.
  if (reply == "*Login*FALSE") reply += Read(ReplyLoginFalseUser.size() - reply.size());
  if (reply == ReplyLoginTrue) key_ = fields.userField;
  return reply;
}

bool TTestClient::SendRequest(std::string_view message) {
  const auto frame = EncodeRequestFrame(key_, message);
  return frame && SendRaw(*frame);
}

// Gives the bytes received, 0 for an orderly close, -1 for a socket error and -2 for no data by
// the deadline. The time left is worked out anew after each interruption, so signals do not
// prolong the wait.
int TTestClient::ReceiveBy(Clock::time_point deadline, char* buffer, std::size_t size) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (fd_ < 0 || left.count() <= 0) return -2;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -2;
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int>(n);
  }
}

std::string TTestClient::Read(std::size_t size, std::chrono::milliseconds timeout) {
  std::string data;
  const auto deadline = Clock::now() + timeout;
  std::string buffer(65536, '\0');
  while (data.size() < size) {
    // Asks for no more than is missing, so bytes of a following reply stay in the socket.
    const int n = ReceiveBy(deadline, buffer.data(), std::min(buffer.size(), size - data.size()));
    if (n <= 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return data;
}

// Returns what a single recv yields, at most 4096 bytes, perhaps part of a reply. Timeout, close
// and error all give an empty string.
std::string TTestClient::ReadReply(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  int r = 0;
  do {
    r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return {};
  char buffer[4096];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> TTestClient::ReadQueryReply() {
  std::string reply = Read(ResultHeaderSize);
  const auto length = AnnouncedResultLength(reply);
  if (reply.size() != ResultHeaderSize || !length) return std::nullopt;
  if (*length > 0) reply += Read(static_cast<std::size_t>(*length));
  if (reply.size() != ResultHeaderSize + *length) return std::nullopt;
  return reply;
}

bool TTestClient::WaitClosed(std::string* rest, std::chrono::milliseconds timeout) {
  std::string data;
  const auto deadline = Clock::now() + timeout;
  char buffer[4096];
  int n = 0;
  while ((n = ReceiveBy(deadline, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
  if (rest) *rest = data;
  return n == 0 || n == -1;  // orderly close or reset
}

}  // namespace arv::test
