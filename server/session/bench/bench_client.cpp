/*
 * Gives the load tool a client that speaks the server's protocol over a blocking loopback socket,
 * along with time and percentile helpers. TBenchClient connects, sends a login frame and checks
 * the reply; from then on Request encodes each message under the key kept from that login. Query
 * and Exec each send one request and read its whole reply before returning, so the next call
 * starts on a reply boundary. Socket failures surface as std::runtime_error.
 */
#include "bench_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "arv/protocol/protocol.h"

namespace arv::bench {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TPercentiles Measure(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  // The index is q times the count, cut to a whole number and capped at the last sample: five
  // samples give index 2 for p50 and index 4 for both p90 and p99.
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  return {at(0.50), at(0.90), at(0.99)};
}

double Median(std::vector<double> v) { return Measure(std::move(v)).p50; }

int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

void SendAll(int fd, std::string_view b) {
  while (!b.empty()) {
    // send may take only part of the bytes, so the loop drops what was taken and goes on.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    b.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string ReadExactly(int fd, std::size_t size) {
  std::string data(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, data.data() + done, size - done, 0);
    if (n <= 0) throw std::runtime_error("connection lost");
    done += static_cast<std::size_t>(n);
  }
  return data;
}

std::string ReadSome(int fd) {
  char b[256];
  const ssize_t n = ::recv(fd, b, sizeof b, 0);
  if (n <= 0) throw std::runtime_error("connection lost");
  return std::string(b, static_cast<std::size_t>(n));
}

void Drain(int fd, std::size_t size, std::vector<char>& buffer) {
  for (std::size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), size - got), 0);
    if (n <= 0) throw std::runtime_error("connection lost");
    got += static_cast<std::size_t>(n);
  }
}

TBenchClient::TBenchClient(std::uint16_t port, char kind, const std::string& code, const std::string& password)
    : fd_(ConnectTo(port)) {
  const auto fields = MakeLoginFields(code, password);
  SendAll(fd_, *EncodeFrame(*BuildLoginMessage(fields.userField, fields.passwordField, kind)));
  // A constructor that throws gets no destructor call, so the refused path closes the socket
  // itself.
  if (ReadExactly(fd_, ReplyLoginTrue.size()) != ReplyLoginTrue) {
    ::close(fd_);
    throw std::runtime_error("login refused for " + code);
  }
  key_ = fields.userField;
}

TBenchClient::~TBenchClient() { ::close(fd_); }

void TBenchClient::Request(std::string_view message) { SendAll(fd_, *EncodeRequestFrame(key_, message)); }

std::string TBenchClient::Query(std::string_view sql) {
  Request(BuildOpenSqlRequest(sql));
  std::string header = ReadExactly(fd_, ResultHeaderSize);
  const auto length = AnnouncedResultLength(header);
  if (!length) throw std::runtime_error("bad query reply");
  return header + ReadExactly(fd_, static_cast<std::size_t>(*length));
}

bool TBenchClient::Exec(std::string_view sql) {
  Request(BuildExecSqlRequest(sql));
  std::string reply = ReadExactly(fd_, ReplyExecSqlTrue.size());
  if (reply == ReplyExecSqlTrue) return true;
  // The first read took only the length of the TRUE reply; the rest of FALSE must be taken too, or
  // it would stand in front of the next reply.
  ReadExactly(fd_, ReplyExecSqlFalse.size() - ReplyExecSqlTrue.size());
  return false;
}

}  // namespace arv::bench
