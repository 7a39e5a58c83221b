// Load tool for the server's sessions on a private MariaDB: poll latency through the server against
// the same statement run directly, resident memory of idle logged-in connections, and file transfer
// speed up and down against a plain loopback TCP stream.
//
//   arvona_sessionbench [--rows N] [--polls N] [--idle N] [--transfer-mb N] [--pool N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "arv/common/text_helpers.h"
#include "arv/protocol/protocol.h"
#include "arv/server/db/db_pool.h"
#include "arv/server/session/db_session_database.h"
#include "arv/server/session/socket_main.h"
#include "arv/statements/notice_statements.h"
#include "arv/testsupport/private_mariadb.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const Code = "ZHANG";
const char* const Password = "zhang";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TPercentiles {
  double p50, p90, p99;
};

TPercentiles Measure(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
  return {at(0.50), at(0.90), at(0.99)};
}

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

int ConnectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect failed");
  return fd;
}

void SendAll(int fd, std::string_view b) {
  while (!b.empty()) {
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

struct TBenchClient {
  int fd = -1;
  std::string key;
  TBenchClient(std::uint16_t port, char kind) : fd(ConnectTo(port)) {
    const auto fields = arv::MakeLoginFields(Code, Password);
    SendAll(fd, *arv::EncodeFrame(*arv::BuildLoginMessage(fields.userField, fields.passwordField, kind)));
    if (ReadExactly(fd, 12) != arv::ReplyLoginTrue) throw std::runtime_error("login refused");
    key = fields.userField;
  }
  ~TBenchClient() { ::close(fd); }
  void Request(std::string_view message) { SendAll(fd, *arv::EncodeRequestFrame(key, message)); }
  std::string Query(std::string_view sql) {
    Request(arv::BuildOpenSqlRequest(sql));
    std::string header = ReadExactly(fd, arv::ResultHeaderSize);
    const auto length = arv::AnnouncedResultLength(header);
    if (!length) throw std::runtime_error("bad query reply");
    return header + ReadExactly(fd, static_cast<std::size_t>(*length));
  }
};

double PlainLoopbackMBps(std::size_t bytes, std::size_t piece) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string block(piece, 'x');
  const auto start = Clock::now();
  std::thread sender([&] {
    const int fd = ConnectTo(ntohs(a.sin_port));
    for (std::size_t sent = 0; sent < bytes; sent += piece) SendAll(fd, std::string_view(block).substr(0, std::min(piece, bytes - sent)));
    ::close(fd);
  });
  const int fd = ::accept(listener, nullptr, nullptr);
  std::vector<char> buffer(piece);
  std::size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  ::close(listener);
  return static_cast<double>(got) / 1e6 / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t rows = 100000, polls = 200, idle = 5000, transferMb = 200, poolSize = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::size_t value = std::strtoull(argv[i + 1], nullptr, 10);
    if (name == "--rows") rows = value;
    else if (name == "--polls") polls = value;
    else if (name == "--idle") idle = value;
    else if (name == "--transfer-mb") transferMb = value;
    else if (name == "--pool") poolSize = value;
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  if (poolSize == 0) poolSize = std::max(1u, std::thread::hardware_concurrency());
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  arv::test::TPrivateMariaDbOptions dbOptions;
  dbOptions.schemaFile = arv::test::OaSchemaPath();
  arv::test::TPrivateMariaDb db(dbOptions);
  db.Execute(db.Database(), "INSERT INTO ASTUFF (STUFFID, NAME, PASSWORD) VALUES ('ZHANG', 'n', '" +
                                arv::QuoteSqlText(arv::ScrambleText(Code, Password)) + "'), ('LI', 'l', '')");
  for (std::size_t done = 0; done < rows;) {
    std::string insert = "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS) VALUES ";
    for (std::size_t i = 0; i < 1000 && done < rows; ++i, ++done) {
      if (i) insert += ",";
      // One row in a hundred is for the polling user and unread.
      insert += done % 100 == 0 ? "('LI','2005-03-07 09:05:03','09:05:03',';ZHANG;','notice','')"
                                : "('LI','2005-03-07 09:05:03','09:05:03',';A1;B2;C3;','notice',';A1;')";
    }
    db.Execute(db.Database(), insert);
  }
  const std::string poll = arv::PollStatement(Code);

  arv::TDbConfig config;
  config.host = db.Host();
  config.port = db.Port();
  config.user = db.User();
  config.password = db.Password();
  config.database = db.Database();
  config.poolSize = poolSize;
  arv::TDbPool pool(config);
  arv::TDbSessionDatabase database(pool);

  const auto root = std::filesystem::temp_directory_path() / ("arvbench-" + std::to_string(::getpid()));
  arv::TSessionPaths paths;
  paths.MailTempDir = root / "mail";
  paths.NetDiskDir = root / "file";
  paths.ClientExePath = root / "Tallyhive.exe";
  paths.UpdaterPath = root / "UpDate.exe";
  paths.VersionNo = "1";
  std::filesystem::create_directories(paths.MailTempDir);
  std::filesystem::create_directories(paths.NetDiskDir);

  std::atomic<bool> running{true};
  arv::TSocketMain listener(0, running);
  if (const auto bound = listener.BindAndListen(); !bound.ok) {
    std::fprintf(stderr, "%s\n", bound.message.c_str());
    return 1;
  }
  arv::TListenerOptions options;
  options.lowestPriority = false;
  listener.Configure(database, paths, options, [](const std::string& e) { std::fprintf(stderr, "log: %s\n", e.c_str()); });
  const std::uint16_t port = listener.BoundPort();

  std::printf("MKNOWN rows %zu, pool %zu, cores %u\n", rows, poolSize, std::thread::hardware_concurrency());

  // Poll: direct on the database against through the server, interleaved.
  {
    arv::TDbConnection direct(config);
    TBenchClient client(port, 'S');
    std::vector<double> directMs, serverMs, adapterMs;
    std::size_t directBytes = 0, serverBytes = 0;
    for (std::size_t i = 0; i < polls; ++i) {
      auto t = Clock::now();
      const arv::TDbResult r = direct.Run(poll);
      directMs.push_back(Ms(Clock::now() - t));
      directBytes = r.rows.size();
      t = Clock::now();
      serverBytes = client.Query(poll).size();
      serverMs.push_back(Ms(Clock::now() - t));
      t = Clock::now();
      database.QueryToText(poll, {Code, 1});
      adapterMs.push_back(Ms(Clock::now() - t));
    }
    const auto d = Measure(directMs), s = Measure(serverMs), a = Measure(adapterMs);
    std::printf("poll pool     p50 %.3f ms  p90 %.3f  p99 %.3f  (guard, catalogue, pool and result text, no socket)\n", a.p50, a.p90, a.p99);
    std::printf("poll direct   p50 %.3f ms  p90 %.3f  p99 %.3f  (%zu rows)\n", d.p50, d.p90, d.p99, directBytes);
    std::printf("poll server   p50 %.3f ms  p90 %.3f  p99 %.3f  (%zu reply bytes)\n", s.p50, s.p90, s.p99, serverBytes);
    std::vector<double> paired;
    for (std::size_t i = 0; i < directMs.size(); ++i) paired.push_back(serverMs[i] - directMs[i]);
    std::printf("server adds   %.3f ms at the median (medians apart), %.3f ms median of paired differences\n",
                s.p50 - d.p50, Measure(paired).p50);
  }

  // Idle logged-in connections.
  {
    const long before = ResidentKiB();
    std::vector<std::unique_ptr<TBenchClient>> clients;
    clients.reserve(idle);
    const auto t = Clock::now();
    for (std::size_t i = 0; i < idle; ++i) clients.push_back(std::make_unique<TBenchClient>(port, 'S'));
    std::this_thread::sleep_for(500ms);
    const long after = ResidentKiB();
    std::printf("idle          %zu logged-in connections in %.1f s: resident +%.1f MiB (%.1f KiB each)\n", idle,
                std::chrono::duration<double>(Clock::now() - t).count(), static_cast<double>(after - before) / 1024.0,
                static_cast<double>(after - before) / static_cast<double>(std::max<std::size_t>(idle, 1)));
    std::printf("              process resident in total %.1f MiB\n", static_cast<double>(after) / 1024.0);
  }
  while (listener.SessionCount() > 0) std::this_thread::sleep_for(10ms);

  // Transfer of one file up and down, in the client's pieces.
  {
    const std::size_t size = transferMb * 1000 * 1000;
    if (size > static_cast<std::size_t>(arv::MaxTransferSize)) return 2;
    std::string piece(arv::TransferBlockSize, '\0');
    std::mt19937 random(1);
    for (auto& b : piece) b = static_cast<char>(random() & 0xFF);
    TBenchClient up(port, 'U');
    up.Request(arv::BuildUpFileRequest("bench", static_cast<std::int64_t>(size)));
    if (ReadSome(up.fd) != arv::ReplyUpFileReady) return 1;
    auto t = Clock::now();
    for (std::size_t sent = 0; sent < size; sent += piece.size())
      SendAll(up.fd, std::string_view(piece).substr(0, std::min(piece.size(), size - sent)));
    if (ReadSome(up.fd) != arv::ReplyUpFileFinish) return 1;
    const double upMBps = static_cast<double>(size) / 1e6 / std::chrono::duration<double>(Clock::now() - t).count();
    up.Request(arv::CmdUpFileSave);

    TBenchClient down(port, 'D');
    down.Request(arv::BuildDownFileRequest("bench"));
    ReadSome(down.fd);
    down.Request(arv::CmdDownBegin);
    t = Clock::now();
    std::vector<char> buffer(arv::TransferBlockSize);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(down.fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) return 1;
      got += static_cast<std::size_t>(n);
    }
    const double downMBps = static_cast<double>(size) / 1e6 / std::chrono::duration<double>(Clock::now() - t).count();
    const double plain = PlainLoopbackMBps(size, arv::TransferBlockSize);
    std::printf("transfer      %zu MB up %.0f MB/s, down %.0f MB/s; plain loopback in 2000-byte pieces %.0f MB/s\n",
                transferMb, upMBps, downMBps, plain);
  }
  listener.Stop();
  std::filesystem::remove_all(root);
  return 0;
}
