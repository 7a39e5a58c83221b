// The client's catalogue: hostile statements and other users' codes are refused; what the builders
// write for the user who sends it goes through. The statements run on the database in the schema
// test (server/db/tests/statements_test.cpp).
#include "arv/statements/statement_catalogue.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "arv/statements/login_statements.h"
#include "arv/statements/net_disk_statements.h"
#include "arv/statements/notice_statements.h"
#include "arv/statements/send_file_statements.h"
#include "arv/statements/send_word_statements.h"
#include "arv/testsupport/hostile_statements.h"

namespace arv::test {
namespace {

const TStatementCatalogue& Catalogue() { return ClientStatementCatalogue(); }

// Each statement is tried as both kinds, so a refusal cannot rest on the wrong kind alone. A
// refusal also has to carry a reason.
TEST(StatementCatalogueTest, HostileStatementsAreRefusedAsQueriesAndAsStatements) {
  for (const THostileStatement& s : HostileStatements()) {
    SCOPED_TRACE(s.name + ": " + s.sql);
    for (TStatementKind kind : {TStatementKind::query, TStatementKind::exec}) {
      const TCatalogueVerdict verdict = Catalogue().Check(kind, s.sql, HostileUser);
      EXPECT_FALSE(verdict.allowed) << "matched " << verdict.shape;
      EXPECT_FALSE(verdict.reason.empty());
    }
  }
}

// A statement of every builder whose text names its user, built for a user.
struct TSenderCase {
  const char* name;
  TStatementKind kind;
  // Called with the user's own code and then with other codes, so that the two texts differ in
  // nothing but the code.
  std::function<std::string(const std::string& user)> build;
};

// The second argument of Check must equal the code that build wrote. A new builder that names its
// user needs a row here, or the sender test below does not cover it.
std::vector<TSenderCase> SenderCases() {
  using K = TStatementKind;
  return {
      {"poll", K::query, [](const std::string& u) { return PollStatement(u); }},
      {"presence row exists", K::query, [](const std::string& u) { return PresenceSelectStatement(u); }},
      {"presence insert", K::exec, [](const std::string& u) { return PresenceInsertStatement(u, "D1"); }},
      {"presence heartbeat", K::exec, [](const std::string& u) { return PresenceUpdateStatement(u, "D1"); }},
      {"mark read", K::exec, [](const std::string& u) { return *MarkReadStatement("7", u); }},
      {"read receipt", K::exec, [](const std::string& u) { return ReceiptStatement(u, "B2", "r"); }},
      {"notice", K::exec,
       [](const std::string& u) { return BuildNoticeInsert({"D1", u, ";B2;", 'N', "t", "x"}); }},
      {"delivery row", K::exec,
       [](const std::string& u) { return BuildNoticeMessageInsert(u, ";B2;", "t", "x", 'Y'); }},
      {"bundle", K::exec,
       [](const std::string& u) { return BuildTempFileInsert({{"S1"}, {"text/plain"}, {"a.txt"}, u, ";B2;", "t", "d", "T"}); }},
      {"delivery row of a bundle", K::exec,
       [](const std::string& u) { return BuildFileNoticeInsert(u, ";B2;", "3", "t", 'N'); }},
      {"own groups", K::query, [](const std::string& u) { return ComGroupsStatement(u); }},
      {"own functions", K::query, [](const std::string& u) { return OwnFunctionsStatement(u); }},
      {"visible folders", K::query, [](const std::string& u) { return NetDiskFoldersStatement("1", "5", u, "D1"); }},
      {"library upload", K::exec,
       [](const std::string& u) {
         // The three numbers and the document are arbitrary; only the user's code in the row
         // matters to the sender test.
         return NetDiskUploadInsert(1, 2, 3, u, {{"S1", "text/plain", "a", "txt", "N", "a.txt", ""}});
       }},
  };
}

// Each builder's statement is first checked for its own user, then built for somebody else and
// sent as ZHANG.
TEST(StatementCatalogueTest, StatementsThatNameTheirUserRunOnlyForThatUser) {
  // Codes of the same letters, a longer one and one that differs only in case are all somebody else.
  for (const TSenderCase& c : SenderCases()) {
    SCOPED_TRACE(c.name);
    // The shape matched here is kept as the reference for the refusals below.
    const TCatalogueVerdict own = Catalogue().Check(c.kind, c.build("ZHANG"), "ZHANG");
    EXPECT_TRUE(own.allowed) << own.reason;
    // The comparison has to be exact: a trailing blank, a longer code, another case and an empty
    // code are each refused.
    for (const char* other : {"LI", "ZHANGX", "zhang", "ZHANG ", ""}) {
      SCOPED_TRACE(other);
      const TCatalogueVerdict verdict = Catalogue().Check(c.kind, c.build(other), "ZHANG");
      EXPECT_FALSE(verdict.allowed);
      // Without this check a builder whose text matched no shape for these codes would also be
      // refused, and the test would pass without ever reaching the comparison of the sender. The
      // verdict therefore names the matched shape even when it refuses.
      EXPECT_EQ(verdict.shape, own.shape) << "refused for its sender, not for its shape";
    }
  }
}

TEST(StatementCatalogueTest, AQueryIsNoStatementAndAStatementNoQuery) {
  // The server time names no user, so only the kind decides here. The same text passes as a query
  // and is refused as a statement, and the insert behaves the other way round.
  EXPECT_TRUE(Catalogue().Check(TStatementKind::query, ServerTimeStatement(), "ZHANG").allowed);
  EXPECT_FALSE(Catalogue().Check(TStatementKind::exec, ServerTimeStatement(), "ZHANG").allowed);
  const std::string insert = PresenceInsertStatement("ZHANG", "D1");
  EXPECT_TRUE(Catalogue().Check(TStatementKind::exec, insert, "ZHANG").allowed);
  EXPECT_FALSE(Catalogue().Check(TStatementKind::query, insert, "ZHANG").allowed);
}

TEST(StatementCatalogueTest, NoShapeReadsPasswordsOrUnnamedColumns) {
  std::set<std::string> names;
  // Goes through the shapes themselves rather than sample statements, so a newly added shape is
  // covered without touching this test.
  for (const TStatementShape* shape : Catalogue().Shapes()) {
    SCOPED_TRACE(shape->Name());
    // The literal text leaves the holes out, so only words fixed in the shape are searched, never
    // a value a user fills in.
    const std::string text = shape->LiteralText();
    std::string upper = text;
    // Folds the ASCII letters only, independent of the locale, and on a copy, so that failure
    // messages show the shape as written.
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(upper.find("PASSWORD"), std::string::npos) << text;
    EXPECT_EQ(text.find('*'), std::string::npos) << "a shape names its columns: " << text;
    EXPECT_EQ(upper.find("INFORMATION_SCHEMA"), std::string::npos) << text;
    // The set refuses a second equal entry. The suffix keeps the kinds apart: a query and a
    // statement may share a name, as "x?" and "x!", but two queries may not.
    EXPECT_TRUE(names.insert(shape->Name() + (shape->Kind() == TStatementKind::query ? "?" : "!")).second)
        << "two shapes of one name and kind";
  }
}

}  // namespace
}  // namespace arv::test
