/*
 * Measures how fast file transfers run through the server and sets that beside bare loopback TCP
 * carrying the same bytes. Each round runs plain streams, then uploads, then downloads of the
 * files just uploaded, so the order matters: a download finds its file only after the upload has
 * been saved. Connections and logins are finished before the clock starts, and the uploaded files
 * are removed at the end of the round.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arv/protocol/protocol.h"
#include "bench_client.h"
#include "bench_parts.h"

namespace arv::bench {
namespace {

constexpr std::size_t WriteSize = 64 * 1024;
const std::string Code = "ZHANG";
const std::string Password = "zhang";

// Runs body(i) on `count` threads at once; the seconds until all have ended.
template <typename TBody>
double AtOnce(std::size_t count, const TBody& body) {
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  // The index is captured by value because the loop moves on while the threads run; body may go by
  // reference since all are joined before the return.
  for (std::size_t i = 0; i < count; ++i) threads.emplace_back([&, i] { body(i); });
  for (std::thread& t : threads) t.join();
  return Seconds(Clock::now() - start);
}

// `count` plain loopback streams of `bytes` each, written in 64 KiB and read into 64 KiB.
double PlainMBps(std::size_t count, std::size_t bytes, const std::string& block) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one, which getsockname then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("plain listener");
  const std::uint16_t port = ntohs(a.sin_port);
  std::vector<int> senders;
  std::vector<int> receivers;
  for (std::size_t i = 0; i < count; ++i) {
    senders.push_back(ConnectTo(port));
    // Accepting right after each connect pairs senders[i] with receivers[i]. The connect can
    // finish first because the listen backlog holds the connection.
    receivers.push_back(::accept(listener, nullptr, nullptr));
  }
  // Indexes below count send, the rest receive: with 4 streams, index 5 drains receivers[1].
  const double seconds = AtOnce(2 * count, [&](std::size_t i) {
    if (i < count) {
      // The last write is cut to what remains: 1,000,000 bytes go as 15 full blocks and one of
      // 16,960.
      for (std::size_t sent = 0; sent < bytes; sent += WriteSize)
        SendAll(senders[i], std::string_view(block).substr(0, std::min(WriteSize, bytes - sent)));
    } else {
      std::vector<char> buffer(WriteSize);
      Drain(receivers[i - count], bytes, buffer);
    }
  });
  for (int fd : senders) ::close(fd);
  for (int fd : receivers) ::close(fd);
  ::close(listener);
  return static_cast<double>(count * bytes) / 1e6 / seconds;
}

double UploadMBps(const TBenchSetup& setup, std::size_t count, std::size_t bytes, const std::string& block,
                  const std::string& tag) {
  std::vector<std::unique_ptr<TBenchClient>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<TBenchClient>(setup.port, 'U', Code, Password));
    clients[i]->Request(BuildUpFileRequest(tag + std::to_string(i), static_cast<std::int64_t>(bytes)));
    if (ReadSome(clients[i]->Fd()) != ReplyUpFileReady) throw std::runtime_error("upload refused");
  }
  const double seconds = AtOnce(count, [&](std::size_t i) {
    for (std::size_t sent = 0; sent < bytes; sent += WriteSize)
      SendAll(clients[i]->Fd(), std::string_view(block).substr(0, std::min(WriteSize, bytes - sent)));
    // The wait for the finish reply is inside the timed part, so the rate covers the server's
    // taking in the whole file, not just the sending.
    if (ReadSome(clients[i]->Fd()) != ReplyUpFileFinish) throw std::runtime_error("upload failed");
  });
  // An uncommitted upload is deleted when its connection ends, so the save must come before the
  // clients go out of scope.
  for (auto& client : clients) client->Request(CmdUpFileSave);
  return static_cast<double>(count * bytes) / 1e6 / seconds;
}

double DownloadMBps(const TBenchSetup& setup, std::size_t count, std::size_t bytes, const std::string& tag) {
  std::vector<std::unique_ptr<TBenchClient>> clients;
  for (std::size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<TBenchClient>(setup.port, 'D', Code, Password));
    clients[i]->Request(BuildDownFileRequest(tag + std::to_string(i)));
    // The offered size must match exactly, which also shows that the upload of the same tag was
    // stored in full.
    if (ReadSome(clients[i]->Fd()) != BuildFileSizeReply(static_cast<std::int64_t>(bytes)))
      throw std::runtime_error("download not offered");
  }
  const double seconds = AtOnce(count, [&](std::size_t i) {
    clients[i]->Request(CmdDownBegin);
    std::vector<char> buffer(WriteSize);
    Drain(clients[i]->Fd(), bytes, buffer);
  });
  return static_cast<double>(count * bytes) / 1e6 / seconds;
}

}  // namespace

void RunTransfers(const TBenchSetup& setup, std::size_t megabytes, std::size_t streams, std::size_t repeats) {
  const std::size_t bytes = megabytes * 1000 * 1000;
  std::string block(WriteSize, '\0');
  std::mt19937 random(1);
  for (char& b : block) b = static_cast<char>(random() & 0xFF);
  std::printf("transfer      %zu MB per stream, 64 KiB writes, %zu rounds (MB/s; through the server / plain)\n",
              megabytes, repeats);
  for (std::size_t count : {std::size_t{1}, streams}) {
    std::vector<double> plain, up, down, upShare, downShare;
    for (std::size_t round = 0; round < repeats; ++round) {
      // The closing "s" keeps names distinct: round 1, stream 12 ends in "r1s12", round 11, stream
      // 2 in "r11s2".
      const std::string tag = "bench" + std::to_string(count) + "r" + std::to_string(round) + "s";
      plain.push_back(PlainMBps(count, bytes, block));
      up.push_back(UploadMBps(setup, count, bytes, block, tag));
      down.push_back(DownloadMBps(setup, count, bytes, tag));
      // Shares are taken within a round, so the printed median share can differ from the quotient
      // of the two printed medians.
      upShare.push_back(up.back() / plain.back());
      downShare.push_back(down.back() / plain.back());
      // An upload is refused while a file of its name exists, so leftovers would stop the next
      // run, which uses the same tags.
      for (std::size_t i = 0; i < count; ++i) std::filesystem::remove(setup.mailDir / (tag + std::to_string(i)));
    }
    std::printf("  %zu at once: plain %.0f, up %.0f (%.2f), down %.0f (%.2f)  [medians; share of the plain run beside it]\n",
                count, Median(plain), Median(up), Median(upShare), Median(down), Median(downShare));
  }
}

}  // namespace arv::bench
