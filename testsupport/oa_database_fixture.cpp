/*
 * Gives a test suite a database of its own on the shared server, created with the OA schema before
 * its tests and dropped after them, and reads it back as plain text for assertions.
 */
#include "arv/testsupport/oa_database_fixture.h"

namespace arv::test {

std::string OaDatabaseTest::suiteDatabase_;

void OaDatabaseTest::SetUpTestSuite() {
  const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
  std::string prefix = "oa";
  if (suite) {
    // Letters and digits alone are kept, up to 24 characters with the "oa": a suite named
    // "Web/Login_1" gives "oaWebLogin1". CreateDatabase then adds the process id and a counter.
    for (const char* p = suite->name(); *p && prefix.size() < 24; ++p) {
      char c = *p;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) prefix += c;
    }
  }
  suiteDatabase_ = SharedMariaDb().CreateDatabase(prefix, OaSchemaPath());
}

std::vector<std::vector<std::string>> OaDatabaseTest::DatabaseRows(const std::string& query) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : SharedMariaDb().Query(suiteDatabase_, query)) {
    auto& out = rows.emplace_back();
    for (const auto& field : row) out.push_back(field.value_or(std::string()));
  }
  return rows;
}

std::string OaDatabaseTest::DatabaseField(const std::string& query) {
  const auto rows = DatabaseRows(query);
  if (rows.empty() || rows.front().empty()) return "<none>";
  return rows.front().front();
}

void OaDatabaseTest::TearDownTestSuite() {
  if (!suiteDatabase_.empty()) SharedMariaDb().DropDatabase(suiteDatabase_);
  suiteDatabase_.clear();
}

}  // namespace arv::test
