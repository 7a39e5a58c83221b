// What the load tool's parts share: a raw protocol client logged in on the server, plain socket
// steps, and percentiles.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace arv::bench {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d);
double Seconds(Clock::duration d);

struct TPercentiles {
  double p50 = 0, p90 = 0, p99 = 0;
};
TPercentiles Measure(std::vector<double> values);
double Median(std::vector<double> values);

int ConnectTo(std::uint16_t port);
void SendAll(int fd, std::string_view bytes);
std::string ReadExactly(int fd, std::size_t size);
std::string ReadSome(int fd);
// Reads and drops size bytes in blocks of the buffer's size.
void Drain(int fd, std::size_t size, std::vector<char>& buffer);

// A connection of the kind letter, logged in as code.
class TBenchClient {
 public:
  TBenchClient(std::uint16_t port, char kind, const std::string& code, const std::string& password);
  ~TBenchClient();
  TBenchClient(const TBenchClient&) = delete;
  TBenchClient& operator=(const TBenchClient&) = delete;

  int Fd() const { return fd_; }
  void Request(std::string_view message);
  // An "*OpenSQL*" request; the whole reply.
  std::string Query(std::string_view sql);
  // An "*ExecSQL*" request; true on "*ExecSQL*TRUE".
  bool Exec(std::string_view sql);

 private:
  int fd_ = -1;
  std::string key_;
};

}  // namespace arv::bench
