/*
 * Runs the database layer against a live MariaDB server: first a single connection (session
 * settings, quoting, text forms of values, bound queries, reconnects, time and size limits), then
 * the pool that lends connections to threads and sessions, and last the read lock. A test takes
 * its settings from Config(), changes the fields it is about and opens its own connections.
 * Calling Connect() first is optional, because Run() opens the link when there is none. Rows are
 * found again by keys such as 'RT' or 'FR1', which keeps the tests apart within one database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arv/common/text_helpers.h"
#include "arv/server/db/db_connection.h"
#include "arv/server/db/db_login.h"
#include "arv/server/db/db_pool.h"
#include "arv/server/db/read_lock.h"
#include "arv/testsupport/frozen_process.h"
#include "arv/testsupport/oa_database_fixture.h"

namespace arv {
namespace {

class DbConnectionTest : public test::OaDatabaseTest {
 protected:
  // Returns a fresh object on each call, so a test may change fields without touching the settings
  // of another connection.
  static TDbConfig Config() {
    TDbConfig config;
    config.port = Server().Port();
    config.user = Server().User();
    config.password = Server().Password();
    config.database = SuiteDatabase();
    return config;
  }
  static std::string One(TDbConnection& db, const std::string& sql) {
    TDbResult r = db.Run(sql);
    EXPECT_TRUE(r.ok) << sql << ": " << r.error;
    if (!r.ok || r.rows.empty() || r.rows[0].empty() || !r.rows[0][0]) return "<none>";
    return *r.rows[0][0];
  }
};

TEST_F(DbConnectionTest, SessionIsLatin1LenientAndFoundRows) {
  TDbConnection db(Config());
  ASSERT_TRUE(db.Connect());
  EXPECT_EQ(One(db, "SELECT @@character_set_client"), "latin1");
  EXPECT_EQ(One(db, "SELECT @@character_set_results"), "latin1");
  // Without a strict mode the server cuts or converts an unfit value and only warns. With
  // NO_BACKSLASH_ESCAPES it would take a backslash in a literal as a plain character, and escaped
  // text would change its meaning.
  std::string mode = One(db, "SELECT @@sql_mode");
  EXPECT_EQ(mode.find("STRICT"), std::string::npos) << mode;
  EXPECT_EQ(mode.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << mode;
  EXPECT_FALSE(db.Run("SELECT 1; SELECT 2").ok) << "multi-statements must be off";
  EXPECT_EQ(One(db, "SELECT 1;"), "1") << "the guard lets one trailing ';' through";
}

TEST_F(DbConnectionTest, UnixSocketConnectionWorks) {
  TDbConfig config = Config();
  // This name cannot be resolved, so the query below succeeds only if the socket path takes
  // precedence over the host.
  config.host = "ignored.invalid";
  config.unixSocket = Server().SocketPath().string();
  TDbConnection db(config);
  EXPECT_EQ(One(db, "SELECT 7"), "7");
}

// On a latin1 session the server reads 0x95 0x5c as two characters, the second being a backslash.
// Quoting therefore has to work byte by byte; treating the pair as one GBK character would leave a
// live escape in the literal.
TEST_F(DbConnectionTest, BytesRoundTripUnchangedThroughQuoteSqlText) {
  TDbConnection db(Config());
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string texts[] = {
      "\xb2\xe2\xca\xd4",            // GBK text
      "\x95\x5c",                    // a GBK character whose trail byte is the backslash
      "\x95\x5c'",                   // ... followed by a quote
      "it's a\\b\\",                 // quote and backslashes
      all,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    TDbResult ins = db.Run("INSERT INTO MINFO (SENDER, INFOCONTENT) VALUES ('RT', '" + QuoteSqlText(text) + "')");
    ASSERT_TRUE(ins.ok) << ins.error;
    // All passes insert under the sender 'RT', so the highest INFOID picks the row of this pass.
    TDbResult back = db.Run("SELECT INFOCONTENT FROM MINFO WHERE SENDER='RT' ORDER BY INFOID DESC LIMIT 1");
    ASSERT_TRUE(back.ok) << back.error;
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0][0], text);
    TDbResult match = db.Run("SELECT COUNT(*) FROM MINFO WHERE INFOCONTENT='" + QuoteSqlText(text) + "'");
    ASSERT_TRUE(match.ok);
    EXPECT_NE(match.rows[0][0], "0") << "the quoted text must also compare equal";
  }
}

TEST_F(DbConnectionTest, ValuesComeAsTheirTextForms) {
  TDbConnection db(Config());
  TDbResult r = db.Run("SELECT NULL, '', CAST('2005-03-07 09:05:03' AS DATETIME), CAST('2005-03-07' AS DATE), "
                      "CAST('09:05:03' AS TIME), CAST(-1.5 AS DECIMAL(6,2)), -7, 2.25e0, NOW()");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.hasResultSet);
  ASSERT_EQ(r.rows.size(), 1u);
  const TDbRow& row = r.rows[0];
  ASSERT_EQ(row.size(), 9u);
  // NULL arrives as an empty optional and '' as an empty string, so callers can tell the two
  // apart.
  EXPECT_EQ(row[0], std::nullopt);
  EXPECT_EQ(row[1], "");
  EXPECT_EQ(row[2], "2005-03-07 09:05:03");
  EXPECT_EQ(row[3], "2005-03-07");
  EXPECT_EQ(row[4], "09:05:03");
  // DECIMAL(6,2) keeps two digits after the point, hence "-1.50" for -1.5.
  EXPECT_EQ(row[5], "-1.50");
  EXPECT_EQ(row[6], "-7");
  EXPECT_EQ(row[7], "2.25");
  // The time differs from run to run, so only its length is checked: 10 for the date, 1 blank and
  // 8 for the time make 19.
  EXPECT_EQ(row[8]->size(), 19u) << *row[8];
}

TEST_F(DbConnectionTest, UpdateReportsFoundRowsEvenWhenNothingChanges) {
  TDbConnection db(Config());
  ASSERT_TRUE(db.Run("INSERT INTO AONLINE (STUFFID, IPADDR) VALUES ('FR1', '0.0.0.0')").ok);
  TDbResult same = db.Run("UPDATE AONLINE SET IPADDR='0.0.0.0' WHERE STUFFID='FR1'");
  ASSERT_TRUE(same.ok) << same.error;
  EXPECT_FALSE(same.hasResultSet);
  // The row already holds this address. A count of changed rows would be 0; the connection asks
  // for found rows, so 1 means "the row exists" and 0 below means "no such row".
  EXPECT_EQ(same.affectedRows, 1u);
  TDbResult none = db.Run("UPDATE AONLINE SET IPADDR='0.0.0.0' WHERE STUFFID='NOBODY'");
  ASSERT_TRUE(none.ok);
  EXPECT_EQ(none.affectedRows, 0u);
  TDbResult bad = db.Run("UPDATE NOSUCHTABLE SET X=1");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.errorCode, 0u);
  EXPECT_FALSE(bad.error.empty());
}

TEST_F(DbConnectionTest, LoginLookupBindsTheCode) {
  TDbConnection db(Config());
  ASSERT_TRUE(db.Run("INSERT INTO ASTUFF (STUFFID, PASSWORD) VALUES ('DUP1', 'p1'), ('DUP1', 'p2'), "
                     "('ONE', 'x'), ('O''K\\\\', 'q')").ok);
  struct Case {
    const char* code;
    std::vector<std::string> passwords;
  } cases[] = {
      {"ONE", {"x"}},
      {"DUP1", {"p1", "p2"}},
      {"O'K\\", {"q"}},
      {"NOBODY", {}},
      {"X' OR '1'='1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::string error;
    // An empty list means that the code is unknown; an empty optional means that the lookup itself
    // failed. The code with quotes and OR finds nothing because a bound value is compared as plain
    // data.
    auto got = LookupLoginPasswords(db, c.code, &error);
    ASSERT_TRUE(got.has_value()) << error;
    // The lookup's order among equal codes is not part of the check, so the expected lists are
    // written in sorted order.
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, c.passwords);
  }
}

TEST_F(DbConnectionTest, LoginLookupFailsWhenTheDatabaseIsUnreachable) {
  TDbConfig config = Config();
  // The server refuses the login with this password. No Connect() comes first, so the refusal has
  // to come out through the lookup's own error text.
  config.password = "wrong";
  TDbConnection db(config);
  std::string error;
  EXPECT_FALSE(LookupLoginPasswords(db, "ONE", &error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST_F(DbConnectionTest, BoundResultsLongerThanTheFetchBufferComeWhole) {
  TDbConnection db(Config());
  // Bound values are passed as text; the server turns "1000" into the count for REPEAT. The NULL
  // between two filled columns shows that the null state is kept per column.
  TDbResult r = db.RunBound("SELECT REPEAT('x', ?), NULL, ?", {"1000", "tail"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], std::string(1000, 'x'));
  EXPECT_EQ(r.rows[0][1], std::nullopt);
  EXPECT_EQ(r.rows[0][2], "tail");
}

// Waits (bounded) until the server no longer lists the link.
void WaitUntilGone(TDbConnection& observer, unsigned long id) {
  // KILL may return before the link has left the process list, so this polls: 500 tries with
  // pauses of 10 ms, about 5 seconds. A failed ASSERT leaves only this helper, and the calling
  // test goes on.
  for (int i = 0; i < 500; ++i) {
    TDbResult r = observer.Run("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=" + std::to_string(id));
    ASSERT_TRUE(r.ok) << r.error;
    if (r.rows[0][0] == "0") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "killed link still listed";
}

TEST_F(DbConnectionTest, ReconnectsAfterTheLinkWasKilled) {
  TDbConnection db(Config());
  TDbConnection killer(Config());
  ASSERT_TRUE(db.Connect());
  ASSERT_TRUE(db.Run("INSERT INTO AONLINE (STUFFID) VALUES ('RC1')").ok);

  // A SELECT is retried even when the kill races with it.
  unsigned long first = db.ServerThreadId();
  // There is no WaitUntilGone() here, so the link may die before or while the SELECT is on its
  // way.
  ASSERT_TRUE(killer.Run("KILL CONNECTION " + std::to_string(first)).ok);
  EXPECT_EQ(One(db, "SELECT 5"), "5");
  EXPECT_NE(db.ServerThreadId(), first);
  EXPECT_EQ(One(db, "SELECT @@sql_mode").find("STRICT"), std::string::npos) << "settings lost on reconnect";

  // A link seen dead before sending is replaced, so an UPDATE runs too.
  unsigned long second = db.ServerThreadId();
  ASSERT_TRUE(killer.Run("KILL CONNECTION " + std::to_string(second)).ok);
  // The wait makes the loss visible before the UPDATE is sent. Without it the write could be lost
  // halfway, when nobody knows whether it took effect and it cannot simply be repeated.
  WaitUntilGone(killer, second);
  TDbResult update = db.Run("UPDATE AONLINE SET IPADDR='1.1.1.1' WHERE STUFFID='RC1'");
  EXPECT_TRUE(update.ok) << update.error;
  EXPECT_EQ(update.affectedRows, 1u);
}

TEST_F(DbConnectionTest, StatementTimeLimitEndsALongStatement) {
  TDbConfig config = Config();
  config.statementTimeLimitSeconds = 1;
  TDbConnection db(config);
  auto start = std::chrono::steady_clock::now();
  TDbResult r = db.Run("SELECT SLEEP(20)");
  auto elapsed = std::chrono::steady_clock::now() - start;
  // The bound lies between the limit of 1 s and the sleep of 20 s, which leaves room for a slow
  // machine.
  EXPECT_LT(elapsed, std::chrono::seconds(10));
  EXPECT_FALSE(r.ok) << "the statement ran to its end";
  EXPECT_EQ(r.errorCode, 1969u) << r.error;
  EXPECT_EQ(One(db, "SELECT @@max_statement_time"), "1.000000");
  EXPECT_EQ(One(db, "SELECT 3"), "3") << "the connection stays usable";
}

TEST_F(DbConnectionTest, ResultSizeCapFailsLargeResultsAndRecovers) {
  TDbConfig config = Config();
  config.resultSizeCap = 1000;
  TDbConnection db(config);
  EXPECT_TRUE(db.Run("SELECT REPEAT('x', 500)").ok);
  TDbResult big = db.Run("SELECT REPEAT('x', 2000)");
  EXPECT_FALSE(big.ok);
  EXPECT_TRUE(big.rows.empty() || !big.ok);
  EXPECT_FALSE(big.error.empty());
  // Many small rows count together.
  std::string many = "SELECT REPEAT('y', 100) FROM (SELECT 1 UNION SELECT 2 UNION SELECT 3 UNION SELECT 4 "
                     "UNION SELECT 5 UNION SELECT 6 UNION SELECT 7 UNION SELECT 8 UNION SELECT 9 UNION SELECT 10 "
                     "UNION SELECT 11) t";
  // Eleven rows of 100 bytes make 1100, over the cap of 1000, although each row is far below it.
  EXPECT_FALSE(db.Run(many).ok);
  EXPECT_FALSE(db.RunBound("SELECT REPEAT('z', ?)", {"5000"}).ok);
  EXPECT_EQ(One(db, "SELECT 9"), "9") << "usable after a capped result";
}

TEST_F(DbConnectionTest, PoolOfOneSerialisesThreads) {
  TDbConfig config = Config();
  config.poolSize = 1;
  TDbPool pool(config);
  ASSERT_EQ(pool.Size(), 1u);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::set<std::string> ids[2];
  auto work = [&](int n) {
    for (int i = 0; i < 25; ++i) {
      TDbLease lease = pool.Acquire();
      // fetch_add returns the old value, so anything but 0 means that the other thread still holds
      // a lease.
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      TDbResult r = lease->Run("SELECT CONNECTION_ID(), SLEEP(0.002)");
      if (r.ok) ids[n].insert(*r.rows[0][0]);
      // Has to run before the lease ends at the closing brace. After that the other thread may
      // already hold the connection and would count a false overlap.
      inside.fetch_sub(1);
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0) << "two threads held the only connection at once";
  // One id per thread also shows that the connection was not replaced between leases, and an empty
  // set would reveal that no statement succeeded.
  ASSERT_EQ(ids[0].size(), 1u);
  EXPECT_EQ(ids[0], ids[1]) << "both threads must use the one connection";
}

TEST_F(DbConnectionTest, PoolHandsOutDistinctConnections) {
  TDbConfig config = Config();
  config.poolSize = 2;
  TDbPool pool(config);
  TDbLease first = pool.Acquire();
  TDbLease second = pool.Acquire();
  EXPECT_NE(One(*first, "SELECT CONNECTION_ID()"), One(*second, "SELECT CONNECTION_ID()"));
  TDbConnection* used = &*first;
  // Assigning an empty lease gives the first connection back. The second is still lent out, so the
  // pool of two has just this one to hand out.
  first = TDbLease();
  TDbLease again = pool.Acquire();
  EXPECT_EQ(&*again, used) << "a returned connection is handed out again";
}

TEST_F(DbConnectionTest, PoolResetsAConnectionBeforeItServesAnotherSession) {
  TDbConfig config = Config();
  config.poolSize = 1;
  config.statementTimeLimitSeconds = 7;
  TDbPool pool(config);
  std::string connection;
  {
    TDbLease lease = pool.Acquire(1);
    connection = One(*lease, "SELECT CONNECTION_ID()");
    // What one session could leave behind on its connection.
    ASSERT_TRUE(lease->Run("SET @left = 'secret'").ok);
    ASSERT_EQ(One(*lease, "SELECT GET_LOCK('held', 0)"), "1");
    ASSERT_TRUE(lease->Run("CREATE TEMPORARY TABLE leftover (a INT)").ok);
    ASSERT_TRUE(lease->Run("SET NAMES utf8, SESSION sql_mode = 'NO_BACKSLASH_ESCAPES', max_statement_time = 0").ok);
  }
  {
    TDbLease same = pool.Acquire(1);
    EXPECT_EQ(One(*same, "SELECT @left"), "secret") << "the same session keeps its connection as it was";
    // Changes the character set once more, so the latin1 checks below hold only if the hand-over
    // to session 2 restores it.
    ASSERT_TRUE(same->Run("SET NAMES utf8").ok);
  }
  TDbLease next = pool.Acquire(2);
  EXPECT_EQ(One(*next, "SELECT CONNECTION_ID()"), connection) << "reset, not reconnected";
  EXPECT_EQ(One(*next, "SELECT COALESCE(@left, 'gone')"), "gone");
  EXPECT_EQ(One(*next, "SELECT COALESCE(IS_USED_LOCK('held'), 'free')"), "free");
  EXPECT_FALSE(next->Run("SELECT a FROM leftover").ok) << "the temporary table is gone";
  // And the session's own settings are back.
  EXPECT_EQ(One(*next, "SELECT @@character_set_client"), "latin1");
  EXPECT_EQ(One(*next, "SELECT @@character_set_results"), "latin1");
  EXPECT_EQ(One(*next, "SELECT @@sql_mode"), "NO_ENGINE_SUBSTITUTION");
  EXPECT_EQ(One(*next, "SELECT @@max_statement_time"), "7.000000");
  // The server receives 'it\'s'. Under NO_BACKSLASH_ESCAPES the literal would end after the
  // backslash and the statement would fail.
  EXPECT_EQ(One(*next, "SELECT 'it\\'s'"), "it's") << "backslash escapes are on again";
}

TEST_F(DbConnectionTest, FrozenServerFailsStatementsWithinTheIoTimeout) {
  TDbConfig config = Config();
  // A single wait ends near 1000 ms and a second one near 2000 ms, so the bound of 1900 ms below
  // tells them apart.
  config.ioTimeoutSeconds = 1;
  TDbConnection db(config);
  ASSERT_TRUE(db.Connect());
  for (const char* sql : {"SELECT 1", "UPDATE AONLINE SET IPADDR = '' WHERE 1 = 0"}) {
    SCOPED_TRACE(sql);
    // The link is already open when the server freezes, so the time measured is that of the
    // statement and not of connecting.
    test::TFrozenProcess frozen(Server().Pid());
    ASSERT_TRUE(frozen.Frozen());
    const auto start = std::chrono::steady_clock::now();
    const TDbResult r = db.Run(sql);
    const auto took = std::chrono::steady_clock::now() - start;
    frozen.Thaw();
    EXPECT_FALSE(r.ok);
    // One wait of the limit, not a second one on a new link.
    EXPECT_LT(took, std::chrono::milliseconds(1900)) << "a statement on a frozen server was tried twice";
    EXPECT_EQ(One(db, "SELECT 5"), "5") << "a new link after the server answers again";
  }
}

TEST_F(DbConnectionTest, PoolShutdownEndsWaitsAndInterruptsStatements) {
  TDbConfig config = Config();
  config.poolSize = 1;
  // Declared before the futures, so it is destroyed after them. The destructor of a future from
  // std::async waits for its thread, which still uses the pool.
  TDbPool pool(config);
  std::promise<void> holding;
  auto running = std::async(std::launch::async, [&] {
    TDbLease lease = pool.Acquire();
    lease->Connect();
    holding.set_value();
    return lease->Run("SELECT SLEEP(60)");
  });
  holding.get_future().wait();
  auto waiting = std::async(std::launch::async, [&] { return static_cast<bool>(pool.Acquire()); });
  // Shows that the second Acquire() blocks, and gives the SLEEP time to start before the shutdown.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "no wait for the pool";
  const auto start = std::chrono::steady_clock::now();
  pool.Shutdown();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the statement ran on";
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the wait went on";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(running.get().ok);
  EXPECT_FALSE(waiting.get()) << "a connection handed out after the shutdown";
  EXPECT_FALSE(pool.Acquire());
}

TEST_F(DbConnectionTest, ReadLockHoldsWritersOffWhileTheWorkRuns) {
  TDbConnection holder(Config());
  TDbConnection writer(Config());
  // Connects before the lock is taken, so the 300 ms below measure the wait for the lock alone.
  ASSERT_TRUE(writer.Connect());
  // Lives outside the work function on purpose. As a local there, its destructor would wait for
  // the INSERT, which in turn waits for the lock that is released only after the work returns.
  std::future<TDbResult> write;
  std::string error;
  const bool done = RunUnderReadLock(holder, SuiteDatabase(), [&] {
    write = std::async(std::launch::async, [&] { return writer.Run("INSERT INTO AONLINE (STUFFID) VALUES ('LOCK')"); });
    // Reads go on meanwhile; the write waits.
    TDbConnection reader(Config());
    EXPECT_EQ(One(reader, "SELECT COUNT(*) >= 0 FROM AONLINE"), "1");
    return write.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
  }, &error);
  EXPECT_TRUE(done) << (error.empty() ? "the write went through during the lock" : error);
  // If the lock could not be taken, the work may not have run and there is no future to ask.
  ASSERT_TRUE(write.valid());
  EXPECT_TRUE(write.get().ok) << "the write failed after the unlock";
}

}  // namespace
}  // namespace arv
