// The notice poll answered through the database's unread index: for random histories written by
// the clients through the sessions' database and by direct writes of the web OA, every user's poll
// gives the bytes of the poll statement run directly on the database; and the statements that
// every client sends each tick find their rows by a key, not by reading the history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "arv/common/text_helpers.h"
#include "arv/protocol/protocol.h"
#include "arv/server/db/db_connection.h"
#include "arv/server/db/db_pool.h"
#include "arv/server/db/unread_index.h"
#include "arv/server/session/db_session_database.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/send_word_statements.h"
#include "arv/statements/sql_values.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using THistoryRandom = std::mt19937;

// Staff who poll; "U_1" and "UX1" tell a LIKE wildcard from a plain byte. NOSTAFF is addressed but
// has no staff row (it still polls: the server asks the index for any code the catalogue let by).
const std::vector<std::string> Pollers = {"U0", "U1", "U2", "U3", "U4", "U_1", "UX1", "NOSTAFF"};
// Codes the index does not hold: the poll itself answers them.
const std::vector<std::string> OddPollers = {"A;B", std::string(40, 'L')};
// Senders: GONE has no staff row (its rows are never delivered), TWICE has two (each row twice).
const std::vector<std::string> Senders = {"U0", "U1", "U2", "GONE", "TWICE"};

class UnreadIndexTest : public SessionServerTest {
 public:
  static void SetUpTestSuite() {
    SessionServerTest::SetUpTestSuite();
    std::string insert = "INSERT INTO ASTUFF (STUFFID, NAME) VALUES ('TWICE', 't1'), ('TWICE', 't2')";
    for (const std::string& code : Pollers)
      if (code != "NOSTAFF") insert += ", ('" + code + "', 'n" + code + "')";
    insert += ", ('" + OddPollers[0] + "', 'odd')";
    Server().Execute(SuiteDatabase(), insert);
  }

 protected:
  void Direct(const std::string& sql) {
    const TDbResult r = direct_.Run(sql);
    ASSERT_TRUE(r.ok) << r.error << " in " << sql;
  }

  void AsClient(const std::string& user, const std::string& sql) {
    const TExecOutcome r = sessions_.ExecSqlText(sql, {user, 1});
    ASSERT_EQ(r.outcome, TSqlOutcome::ok) << r.reason << " in " << sql;
  }

  // The poll statement run directly, its rows with equal SENDDATE put in the order of their
  // KNOWNID: the statement orders by SENDDATE only and leaves the rest to the database's plan.
  std::string Expected(const std::string& user) {
    const TDbResult r = direct_.Run(PollStatement(user));
    EXPECT_TRUE(r.ok) << r.error;
    std::vector<TDbRow> rows = r.rows;
    expectedRows_ += rows.size();
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LE(*rows[i - 1][0], *rows[i][0]) << "not by SENDDATE";
    std::stable_sort(rows.begin(), rows.end(), [](const TDbRow& a, const TDbRow& b) {
      if (*a[0] != *b[0]) return *a[0] < *b[0];
      return std::stoll(*a[4]) < std::stoll(*b[4]);
    });
    TResultSetWriter writer;
    for (const TDbRow& row : rows) {
      for (const TDbField& field : row) writer.AddField(field.value_or(""));
      writer.EndRow();
    }
    return writer.TakeText();
  }

  std::string ThroughServer(const std::string& user) {
    QueryOutcome r = sessions_.QueryToText(PollStatement(user), {user, 2});
    EXPECT_EQ(r.outcome, TSqlOutcome::ok) << r.reason;
    return r.result.TakeText();
  }

  // Every poller's poll against the statement's own rows.
  void CompareEveryUser(const std::string& when) {
    std::vector<std::string> everyone = Pollers;
    everyone.insert(everyone.end(), OddPollers.begin(), OddPollers.end());
    for (const std::string& user : everyone) {
      const std::string expected = Expected(user);
      EXPECT_EQ(ThroughServer(user), expected) << user << " " << when;
    }
  }

  // An id of a row that may exist: up to the highest one given out.
  long long SomeId(THistoryRandom& random) {
    const long long top = std::stoll(DatabaseField("SELECT COALESCE(MAX(KNOWNID), 1) FROM MKNOWN"));
    return std::uniform_int_distribution<long long>(1, std::max(1LL, top))(random);
  }

  std::size_t expectedRows_ = 0;
  // A pool and a database of the test's own: each finds out afresh whether the index is kept.
  TDbPool ownPool_{SuiteDbConfig()};
  TDbSessionDatabase sessions_{ownPool_};
  TDbConnection direct_{SuiteDbConfig()};
};

// One random step of a history: what the clients send through the server and what the web OA
// writes straight into the tables.
class THistory {
 public:
  explicit THistory(unsigned seed) : random_(seed) {}

  THistoryRandom& Random() { return random_; }
  std::string Code() { return Pick(Pollers); }
  std::string Sender() { return Pick(Senders); }
  int Roll() { return std::uniform_int_distribution<int>(0, 99)(random_); }

  // A recipient list as one of the writers makes it.
  std::string Targets() {
    switch (std::uniform_int_distribution<int>(0, 6)(random_)) {
      case 0: return ";";  // "all": names nobody for the membership test
      case 1: return "";
      case 2: return MakePairedCodeList({Code()});
      case 3: return MakeCodeList({Code(), Code(), Code()});  // single form, as the web OA writes lists
      case 4: return "x;" + Code() + ";" + Code();            // no closing ";": only the first is held
      case 5: return MakePairedCodeList({Code(), Code(), std::string(40, 'L'), "A;B"});
      default: return MakePairedCodeList({Code(), Code(), Code(), Code()});
    }
  }
  std::string Takers() { return Roll() < 70 ? "" : MakePairedCodeList({Code()}); }
  // Few dates, so that many rows share one.
  std::string Date() {
    static const char* const dates[] = {"2005-03-07", "2005-03-07 09:05:03", "2005-03-08", "2004-12-31"};
    return dates[std::uniform_int_distribution<int>(0, 3)(random_)];
  }

 private:
  const std::string& Pick(const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }
  THistoryRandom random_;
};

TEST_F(UnreadIndexTest, EveryUsersPollGivesTheStatementsRowsThroughRandomHistories) {
  std::optional<bool> has = HasUnreadIndex(direct_);
  ASSERT_TRUE(has.has_value());
  ASSERT_TRUE(*has) << "the schema keeps the index";
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Direct("DELETE FROM MKNOWN");
    Direct("DELETE FROM MINFO");
    Direct("ALTER TABLE MKNOWN AUTO_INCREMENT = 1");
    THistory h(seed);
    for (int step = 1; step <= 360; ++step) {
      const int roll = h.Roll();
      const std::string id = std::to_string(SomeId(h.Random()));
      if (roll < 15) {
        const std::string sender = h.Code();
        TNoticeRow notice{"D1", sender, ";", 'N', "t", "x"};
        AsClient(sender, BuildNoticeInsert(notice));
        AsClient(sender, BuildNoticeMessageInsert(sender, h.Targets(), "t" + id, "x", 'Y'));
      } else if (roll < 22) {
        const std::string sender = h.Code();
        AsClient(sender, BuildFileNoticeInsert(sender, h.Targets(), id, "f", 'N'));
      } else if (roll < 27) {
        const std::string sender = h.Code();
        AsClient(sender, ReceiptStatement(sender, h.Code(), "r" + id));
      } else if (roll < 50) {
        const std::string sql = "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS) VALUES ";
        std::string rows;
        for (int n = h.Roll() % 3; n >= 0; --n) {
          if (!rows.empty()) rows += ", ";
          rows += "('" + h.Sender() + "', '" + h.Date() + "', '10:00:00', '" + h.Targets() + "', 'w" +
                  std::to_string(step) + "', '" + h.Takers() + "')";
        }
        Direct(sql + rows);
      } else if (roll < 70) {
        const std::string reader = h.Code();
        AsClient(reader, *MarkReadStatement(id, reader));
      } else if (roll < 78) {
        // The web OA marks read its own way.
        Direct("UPDATE MKNOWN SET TAKERS = CONCAT(TAKERS, ';" + h.Code() + ";') WHERE KNOWNID = " + id);
      } else if (roll < 83) {
        Direct("UPDATE MKNOWN SET TAKERS = '" + h.Takers() + "' WHERE KNOWNID = " + id);
      } else if (roll < 87) {
        Direct("UPDATE MKNOWN SET TARGETS = '" + h.Targets() + "' WHERE KNOWNID = " + id);
      } else if (roll < 89) {
        Direct("UPDATE MKNOWN SET KNOWNID = -KNOWNID WHERE KNOWNID = " + id);
      } else if (roll < 91) {
        Direct("UPDATE MKNOWN SET TAKERS = CONCAT(TAKERS, ';" + h.Code() + ";'), TARGETS = CONCAT(TARGETS, ';" +
               h.Code() + ";') WHERE KNOWNID > " + id);
      } else {
        Direct("DELETE FROM MKNOWN WHERE KNOWNID = " + id);
      }
      if (step % 60 == 0) CompareEveryUser("after step " + std::to_string(step));
    }
  }
  EXPECT_GT(expectedRows_, 300u) << "the histories leave rows to compare";
}

TEST_F(UnreadIndexTest, TheIndexHoldsOnlyUnreadRows) {
  Direct("DELETE FROM MKNOWN");
  Direct("INSERT INTO MKNOWN (SENDER, TARGETS, TAKERS) VALUES ('U0', ';U1;;U2;;U3;', ';U3;')");
  const std::string id = DatabaseField("SELECT MAX(KNOWNID) FROM MKNOWN");
  AsClient("U1", *MarkReadStatement(id, "U1"));
  EXPECT_EQ(DatabaseRows("SELECT STUFFID FROM MKNOWNUNREAD ORDER BY STUFFID"), (std::vector<std::vector<std::string>>{{"U2"}}));
  Direct("DELETE FROM MKNOWN");
  EXPECT_EQ(DatabaseField("SELECT COUNT(*) FROM MKNOWNUNREAD"), "0");
}

// What the server sends to the database every tick of every client, on a history of thousands of
// rows: each table is reached by a key.
TEST_F(UnreadIndexTest, TheStatementsOfEveryTickReadNoTableWhole) {
  Direct("DELETE FROM MKNOWN");
  for (int batch = 0; batch < 4; ++batch) {
    std::string insert = "INSERT INTO MKNOWN (SENDER, SENDDATE, TARGETS, TAKERS) VALUES ";
    for (int i = 0; i < 500; ++i)
      insert += std::string(i ? ", " : "") + "('U" + std::to_string(i % 3) + "', '2005-03-07', ';U" +
                std::to_string(i % 5) + ";;P" + std::to_string(i) + ";', ';U" + std::to_string(i % 5) + ";')";
    Direct(insert);
  }
  Direct("INSERT INTO MKNOWN (SENDER, TARGETS) VALUES ('U1', ';U2;')");
  std::string staff = "INSERT INTO AONLINE (STUFFID) VALUES ('U2')";
  for (int i = 0; i < 300; ++i) staff += ", ('P" + std::to_string(i) + "')";
  Direct(staff);
  Direct("ANALYZE TABLE MKNOWN, MKNOWNUNREAD, AONLINE, ASTUFF");
  const std::vector<std::string> everyTick = {ServerPollStatement("U2", true), PresenceUpdateStatement("U2", "D1"),
                                              PresenceSelectStatement("U2")};
  for (const std::string& sql : everyTick) {
    SCOPED_TRACE(sql);
    const TDbResult plan = direct_.Run("EXPLAIN " + sql);
    ASSERT_TRUE(plan.ok) << plan.error;
    const auto column = [&](const std::string& name) {
      return static_cast<std::size_t>(std::find(plan.columnNames.begin(), plan.columnNames.end(), name) -
                                      plan.columnNames.begin());
    };
    for (const TDbRow& step : plan.rows) {
      const std::string table = step[column("table")].value_or("");
      const std::string type = step[column("type")].value_or("");
      EXPECT_TRUE(type == "ref" || type == "eq_ref" || type == "const" || type == "range" || type == "system")
          << table << " read as " << type;
    }
  }
  const QueryOutcome poll = sessions_.QueryToText(PollStatement("U2"), {"U2", 3});
  EXPECT_EQ(poll.result.RowCount(), 1u);
}

class UnreadIndexMissingTest : public UnreadIndexTest {};

// A database without the triggers (made before the index, or changed by hand): the server sees
// it and runs the poll itself, so rows the index never saw are still found.
TEST_F(UnreadIndexMissingTest, WithoutTheTriggersThePollRunsAsSent) {
  Direct("DROP TRIGGER MKNOWNUNREAD_INSERT");
  Direct("INSERT INTO MKNOWN (SENDER, SENDDATE, TARGETS) VALUES ('U0', '2005-03-07', ';U1;'), ('U1', '2005-03-08', ';U1;')");
  EXPECT_EQ(HasUnreadIndex(direct_), false);
  EXPECT_EQ(DatabaseField("SELECT COUNT(*) FROM MKNOWNUNREAD"), "0");
  const std::string expected = Expected("U1");
  EXPECT_NE(expected, "");
  EXPECT_EQ(ThroughServer("U1"), expected);
}

}  // namespace
}  // namespace arv::test
