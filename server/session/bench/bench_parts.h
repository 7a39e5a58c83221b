// The load tool's measurements beyond the single poll: the capacity of many logged-in clients
// polling back to back, and file transfers one and eight at once against plain loopback TCP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "arv/server/db/db_connection.h"
#include "arv/testsupport/private_mariadb.h"

namespace arv::bench {

struct TBenchSetup {
  test::TPrivateMariaDb& db;
  TDbConfig config;     // the database as the server's pool reaches it
  std::uint16_t port;   // the listener
  std::filesystem::path mailDir;  // where uploads land
};

// Empties MKNOWN, then for each row count in turn fills it up to that count (every user with a few
// unread rows, the rest read) and measures for `seconds`: `connections` clients logged in as users
// of their own, each polling back to back with the presence row every fourth tick; and as many
// direct database connections running the client's statement, and the server's form of it.
void RunCapacity(const TBenchSetup& setup, std::size_t connections, const std::vector<std::size_t>& rowCounts,
                 double seconds);

// Uploads and downloads of `megabytes` through the server in 64 KiB writes, one stream and
// `streams` at once, side by side with plain loopback TCP streams in 64 KiB writes; `repeats`
// rounds, medians reported.
void RunTransfers(const TBenchSetup& setup, std::size_t megabytes, std::size_t streams, std::size_t repeats);

}  // namespace arv::bench
