/*
 * Measures how many polls per second a crowd of clients gets as the notice table grows.
 * RunCapacity creates the users and their unread rows, opens one server client and one direct
 * database connection per user, then for each row count tops the table up and runs three timed
 * rounds through Hammer. A worker's number selects its user, client and connection alike, so
 * workers share no connection and need no lock.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "arv/common/text_helpers.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/sql_values.h"
#include "bench_client.h"
#include "bench_parts.h"

namespace arv::bench {
namespace {

constexpr std::size_t UnreadPerUser = 5;
constexpr std::size_t TargetsPerRow = 3;
const std::string Password = "pw";

std::string UserCode(std::size_t i) {
  char code[32];
  // Setup, fill and polls all rebuild a user's code from the index alone, so the format must stay
  // the same for all of them and give each index its own code: 7 becomes C00007.
  std::snprintf(code, sizeof code, "C%05zu", i);
  return code;
}

struct TRun {
  double pollsPerSecond = 0;
  TPercentiles latency;
  std::size_t polls = 0;
};

// threads workers, each calling poll(worker) back to back until the time is up; poll gives false
// when it failed.
template <typename TPoll>
TRun Hammer(std::size_t threads, double seconds, const TPoll& poll) {
  // Each worker appends to its own inner vector, so the timings need no lock; they are merged only
  // after the join.
  std::vector<std::vector<double>> times(threads);
  std::atomic<bool> failed{false};
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> workers;
  for (std::size_t w = 0; w < threads; ++w) {
    // w is captured by value because the loop goes on changing it while earlier workers run.
    workers.emplace_back([&, w] {
      for (std::size_t tick = 0; Clock::now() < until; ++tick) {
        const auto t = Clock::now();
        // A failed poll is still timed and counted; the flag only adds a line to the output.
        if (!poll(w, tick)) failed = true;
        times[w].push_back(Ms(Clock::now() - t));
      }
    });
  }
  for (std::thread& t : workers) t.join();
  // A poll begun just before the deadline runs to its end, so the rate is divided by the time
  // really elapsed, not by the seconds asked for.
  const double elapsed = Seconds(Clock::now() - start);
  std::vector<double> all;
  for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
  if (failed) std::printf("              (some polls failed)\n");
  return {static_cast<double>(all.size()) / elapsed, Measure(all), all.size()};
}

void Print(const char* what, const TRun& r) {
  std::printf("  %-34s %8.0f polls/s  p50 %7.2f ms  p99 %8.2f ms  (%zu polls)\n", what, r.pollsPerSecond,
              r.latency.p50, r.latency.p99, r.polls);
}

// Rows addressed to three users who have all read them, as most of a history is.
void FillReadRows(TDbConnection& db, std::size_t users, std::size_t count, std::mt19937& random) {
  // Both bounds are inclusive, hence users - 1; users must be at least 1, or the subtraction wraps
  // around.
  std::uniform_int_distribution<std::size_t> pick(0, users - 1);
  for (std::size_t done = 0; done < count;) {
    std::string insert = "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS, KNOWNTYPE) VALUES ";
    // Both loops advance the same done counter, so a count of 5000 goes out as inserts of 2000,
    // 2000 and 1000 rows.
    for (std::size_t i = 0; i < 2000 && done < count; ++i, ++done) {
      TStringList codes;
      // The draws are independent, so one user can be picked twice for the same row.
      for (std::size_t k = 0; k < TargetsPerRow; ++k) codes.push_back(UserCode(pick(random)));
      const std::string list = MakePairedCodeList(codes);
      insert += std::string(i ? "," : "") + "('LI','2005-03-07','09:05:03','" + list +
                "','notice text of an ordinary length, read by everybody long ago','" + list + "','INFO')";
    }
    const TDbResult r = db.Run(insert);
    if (!r.ok) throw std::runtime_error("fill: " + r.error);
  }
}

}  // namespace

void RunCapacity(const TBenchSetup& setup, std::size_t connections, const std::vector<std::size_t>& rowCounts,
                 double seconds) {
  TDbConnection admin(setup.config);
  const auto run = [&](const std::string& sql) {
    const TDbResult r = admin.Run(sql);
    if (!r.ok) throw std::runtime_error(r.error + " in " + sql.substr(0, 200));
  };
  // Users of their own, with presence rows, and a few unread rows each.
  for (std::size_t done = 0; done < connections;) {
    std::string staff = "INSERT INTO ASTUFF (STUFFID, NAME, PASSWORD) VALUES ";
    std::string online = "INSERT INTO AONLINE (STUFFID) VALUES ";
    for (std::size_t i = 0; i < 500 && done < connections; ++i, ++done) {
      const std::string code = UserCode(done);
      // The password is stored scrambled with the user's own code, while the clients below log in
      // with the plain one.
      staff += std::string(i ? "," : "") + "('" + code + "','n','" + QuoteSqlText(ScrambleText(code, Password)) + "')";
      online += std::string(i ? "," : "") + "('" + code + "')";
    }
    run(staff);
    run(online);
  }
  // The row count kept below starts from the unread rows alone, which holds only because the table
  // is emptied here.
  run("TRUNCATE TABLE MKNOWN");
  run("TRUNCATE TABLE MKNOWNUNREAD");
  for (std::size_t u = 0; u < connections; ++u) {
    // An empty TAKERS marks these rows as unread, unlike the fill rows, where it repeats TARGETS.
    std::string insert = "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS, KNOWNTYPE) VALUES ";
    for (std::size_t k = 0; k < UnreadPerUser; ++k)
      insert += std::string(k ? "," : "") + "('LI','2005-03-08','10:00:00',';" + UserCode(u) + ";','unread " +
                std::to_string(k) + "','','INFO')";
    run(insert);
  }
  std::printf("capacity      %zu logged-in clients, each with %zu unread rows; pool %zu; %.0f s per run\n", connections,
              UnreadPerUser, setup.config.poolSize, seconds);

  std::vector<std::unique_ptr<TBenchClient>> clients;
  std::vector<std::unique_ptr<TDbConnection>> direct;
  for (std::size_t i = 0; i < connections; ++i) {
    clients.push_back(std::make_unique<TBenchClient>(setup.port, 'S', UserCode(i), Password));
    direct.push_back(std::make_unique<TDbConnection>(setup.config));
  }
  // The fixed seed makes the fill draw the same sequence of numbers on every run.
  std::mt19937 random(7);
  std::size_t rows = connections * UnreadPerUser;
  for (std::size_t target : rowCounts) {
    const auto fillStart = Clock::now();
    // Only the difference is added: with 100 clients the table starts at 500 rows, so a target of
    // 10000 adds 9500. A target below the present size adds nothing and is measured at that size,
    // so the counts should ascend.
    if (target > rows) FillReadRows(admin, connections, target - rows, random);
    rows = std::max(rows, target);
    // Refreshes the optimizer's statistics after the bulk insert, so that query plans fit the new
    // table size.
    run("ANALYZE TABLE MKNOWN, MKNOWNUNREAD, ASTUFF, AONLINE");
    std::printf("  MKNOWN rows %zu (filled in %.1f s)\n", rows, Seconds(Clock::now() - fillStart));

    const std::string sample = clients[0]->Query(PollStatement(UserCode(0)));
    const TDbResult expected = direct[0]->Run(PollStatement(UserCode(0)));
    std::printf("  a poll: %zu rows, %zu reply bytes\n", expected.rows.size(), sample.size());

    Print("through the server", Hammer(connections, seconds, [&](std::size_t w, std::size_t tick) {
            const std::string code = UserCode(w);
            // On ticks 0, 4, 8 and so on the timed step holds two round trips, the presence update
            // and the poll. The two direct rounds below make no such update.
            if (tick % 4 == 0) clients[w]->Exec(PresenceUpdateStatement(code, ""));
            // Query returns the header with the body, so a reply no longer than the header carries
            // no result and counts as failed.
            return clients[w]->Query(PollStatement(code)).size() > ResultHeaderSize;
          }));
    Print("direct, the server's form", Hammer(connections, seconds, [&](std::size_t w, std::size_t) {
            return direct[w]->Run(ServerPollStatement(UserCode(w), true)).ok;
          }));
    Print("direct, the client's statement", Hammer(connections, seconds, [&](std::size_t w, std::size_t) {
            return direct[w]->Run(PollStatement(UserCode(w))).ok;
          }));
  }
}

}  // namespace arv::bench
