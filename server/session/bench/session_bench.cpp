// Load tool for the server's sessions on a private MariaDB: poll latency through the server against
// the same statement run directly, resident memory of idle logged-in connections, file transfer
// speed up and down against plain loopback TCP, and the capacity of many clients polling at once.
//
//   arvona_sessionbench [--rows N] [--polls N] [--idle N] [--transfer-mb N] [--streams N] [--repeat N]
//                       [--pool N] [--capacity N] [--capacity-rows N,N,...] [--seconds S]
//
// A count of 0 leaves its part out (--polls, --idle, --transfer-mb, --capacity).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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
#include "bench_client.h"
#include "bench_parts.h"

namespace {

using namespace std::chrono_literals;
using arv::bench::Clock;
using arv::bench::Measure;
using arv::bench::Ms;
using arv::bench::TBenchClient;

// The SQL in main spells this code out as ZHANG, both in the ASTUFF row and in TARGETS, so a
// change here has to be made there too.
const char* const Code = "ZHANG";
const char* const Password = "zhang";

// Reads the resident size of this process, which holds the server and the bench clients alike. The
// offset 6 skips "VmRSS:", and strtol passes over the blanks and stops at the unit. Without such a
// line the result is 0.
long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

std::vector<std::size_t> CountList(const std::string& text) {
  std::vector<std::size_t> out;
  arv::TStringList pieces;
  arv::SplitToList(text, ",", false, pieces);
  // A piece that is not a number becomes 0, which as a row target adds no rows but is still
  // measured.
  for (const std::string& piece : pieces) out.push_back(std::strtoull(piece.c_str(), nullptr, 10));
  return out;
}

}  // namespace

// Server, clients and measurements share this one process; only the database is reached over a
// connection of its own. The tables are filled first, then the listener starts, and the parts run
// one after another so that they do not disturb each other's figures.
int main(int argc, char** argv) {
  std::size_t rows = 100000, polls = 200, idle = 5000, transferMb = 200, streams = 8, repeats = 3, poolSize = 0,
              capacity = 0;
  std::vector<std::size_t> capacityRows = {10000, 100000, 1000000};
  double seconds = 10;
  // Options are read as name and value pairs, so a last name without a value is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string text = argv[i + 1];
    // Parsed for every option, but --capacity-rows and --seconds read the text again in their own
    // way: for "2.5" this gives 2, while strtod gives 2.5.
    const std::size_t value = std::strtoull(text.c_str(), nullptr, 10);
    if (name == "--rows") rows = value;
    else if (name == "--polls") polls = value;
    else if (name == "--idle") idle = value;
    else if (name == "--transfer-mb") transferMb = value;
    else if (name == "--streams") streams = value;
    else if (name == "--repeat") repeats = std::max<std::size_t>(1, value);
    else if (name == "--pool") poolSize = value;
    else if (name == "--capacity") capacity = value;
    else if (name == "--capacity-rows") capacityRows = CountList(text);
    else if (name == "--seconds") seconds = std::strtod(text.c_str(), nullptr);
    else {
      std::fprintf(stderr, "unknown option %s\n", name.c_str());
      return 2;
    }
  }
  // hardware_concurrency may return 0 when the number of cores is unknown, so the pool gets at
  // least one connection.
  if (poolSize == 0) poolSize = std::max(1u, std::thread::hardware_concurrency());
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // Both ends of each client connection are open in this process, so 5000 idle clients need about
  // 10000 descriptors; the soft limit is raised as far as the hard one allows.
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);

  arv::test::TPrivateMariaDbOptions dbOptions;
  dbOptions.schemaFile = arv::test::OaSchemaPath();
  arv::test::TPrivateMariaDb db(dbOptions);
  // ZHANG gets the scrambled form of the password that the clients log in with. LI appears only as
  // the sender of notices, here and in the capacity run.
  db.Execute(db.Database(), "INSERT INTO ASTUFF (STUFFID, NAME, PASSWORD) VALUES ('ZHANG', 'n', '" +
                                arv::QuoteSqlText(arv::ScrambleText(Code, Password)) + "'), ('LI', 'l', '')");
  if (polls > 0) {
    // Rows go in by batches of 1000. Numbers 0, 100, 200 and so on are addressed to ZHANG, so 250
    // rows hold 3 of them and the default 100000 hold 1000.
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
  }
  const std::string poll = arv::PollStatement(Code);

  arv::TDbConfig config;
  config.host = db.Host();
  config.port = db.Port();
  config.user = db.User();
  config.password = db.Password();
  config.database = db.Database();
  config.poolSize = poolSize;
  // The pool, the database adapter and the listener are declared in order of use, so they are
  // destroyed in reverse: the listener goes before the adapter it was configured with, and the
  // private database last.
  arv::TDbPool pool(config);
  arv::TDbSessionDatabase database(pool);

  // The process id keeps runs going on at the same time out of each other's directories.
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
  // Port 0 lets the system pick a free port, so BoundPort is asked only after binding has
  // succeeded.
  arv::TSocketMain listener(0, running);
  if (const auto bound = listener.BindAndListen(); !bound.ok) {
    std::fprintf(stderr, "%s\n", bound.message.c_str());
    return 1;
  }
  arv::TListenerOptions options;
  options.lowestPriority = false;
  // Server errors go to stderr, which keeps them apart from the figures on stdout.
  listener.Configure(database, paths, options, [](const std::string& e) { std::fprintf(stderr, "log: %s\n", e.c_str()); });
  const std::uint16_t port = listener.BoundPort();
  const arv::bench::TBenchSetup setup{db, config, port, paths.MailTempDir};

  std::printf("pool %zu, cores %u\n", poolSize, std::thread::hardware_concurrency());

  // Poll: direct on the database against through the server, interleaved.
  if (polls > 0) {
    std::printf("MKNOWN rows %zu, one in a hundred unread for the polling user\n", rows);
    arv::TDbConnection direct(config);
    TBenchClient client(port, 'S', Code, Password);
    std::vector<double> directMs, serverMs, adapterMs;
    std::size_t directBytes = 0, serverBytes = 0;
    // Each round takes all three ways in turn, so a warming cache or a change in machine load
    // falls on all of them rather than on one.
    for (std::size_t i = 0; i < polls; ++i) {
      auto t = Clock::now();
      const arv::TDbResult r = direct.Run(poll);
      directMs.push_back(Ms(Clock::now() - t));
      // Despite its name this holds the number of rows, and it is printed as such; serverBytes
      // really counts the bytes of the reply, header included.
      directBytes = r.rows.size();
      t = Clock::now();
      serverBytes = client.Query(poll).size();
      serverMs.push_back(Ms(Clock::now() - t));
      t = Clock::now();
      // The same statement through the session database without a socket. Set against the server
      // figure, it shows what the protocol and the connection add.
      database.QueryToText(poll, {Code, 1});
      adapterMs.push_back(Ms(Clock::now() - t));
    }
    const auto d = Measure(directMs), s = Measure(serverMs), a = Measure(adapterMs);
    std::printf("poll pool     p50 %.3f ms  p90 %.3f  p99 %.3f  (guard, catalogue, pool and result text, no socket)\n", a.p50, a.p90, a.p99);
    std::printf("poll direct   p50 %.3f ms  p90 %.3f  p99 %.3f  (%zu rows, the client's statement)\n", d.p50, d.p90, d.p99, directBytes);
    std::printf("poll server   p50 %.3f ms  p90 %.3f  p99 %.3f  (%zu reply bytes)\n", s.p50, s.p90, s.p99, serverBytes);
  }

  // Idle logged-in connections.
  if (idle > 0) {
    // Taken before the client vector is reserved, so the growth includes the clients' own objects
    // as well as the server's sessions.
    const long before = ResidentKiB();
    std::vector<std::unique_ptr<TBenchClient>> clients;
    clients.reserve(idle);
    const auto t = Clock::now();
    for (std::size_t i = 0; i < idle; ++i) clients.push_back(std::make_unique<TBenchClient>(port, 'S', Code, Password));
    // Gives the server time to settle after the last login before memory is read again. The time
    // printed below includes this half second.
    std::this_thread::sleep_for(500ms);
    const long after = ResidentKiB();
    // The readings are in KiB: a growth of 51200 over 5000 connections prints as 50.0 MiB and 10.2
    // KiB each.
    std::printf("idle          %zu logged-in connections in %.1f s: resident +%.1f MiB (%.1f KiB each)\n", idle,
                std::chrono::duration<double>(Clock::now() - t).count(), static_cast<double>(after - before) / 1024.0,
                static_cast<double>(after - before) / static_cast<double>(std::max<std::size_t>(idle, 1)));
    std::printf("              process resident in total %.1f MiB\n", static_cast<double>(after) / 1024.0);
  }
  while (listener.SessionCount() > 0) std::this_thread::sleep_for(10ms);

  // The transfer and capacity runs report failure by throwing; catching it here stops the listener
  // before main returns.
  try {
    if (transferMb > 0) {
      // A megabyte is 1000000 bytes here, so the default 200 is checked as 200000000 against the
      // protocol's limit before anything is sent.
      if (transferMb * 1000 * 1000 > static_cast<std::size_t>(arv::MaxTransferSize)) return 2;
      arv::bench::RunTransfers(setup, transferMb, streams, repeats);
    }
    // Has to come after the poll part, because it empties the MKNOWN table that part filled. With
    // the default capacity of 0 it is left out.
    if (capacity > 0) arv::bench::RunCapacity(setup, capacity, capacityRows, seconds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    listener.Stop();
    return 1;
  }
  // The listener stops before the directories are removed, since its sessions were given paths
  // inside them.
  listener.Stop();
  std::filesystem::remove_all(root);
  return 0;
}
