#include "arv/testsupport/oa_database_fixture.h"

namespace arv::test {

std::string OaDatabaseTest::suiteDatabase_;

void OaDatabaseTest::SetUpTestSuite() {
  const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
  std::string prefix = "oa";
  if (suite) {
    for (const char* p = suite->name(); *p && prefix.size() < 24; ++p) {
      char c = *p;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) prefix += c;
    }
  }
  suiteDatabase_ = SharedMariaDb().CreateDatabase(prefix, OaSchemaPath());
}

void OaDatabaseTest::TearDownTestSuite() {
  if (!suiteDatabase_.empty()) SharedMariaDb().DropDatabase(suiteDatabase_);
  suiteDatabase_.clear();
}

}  // namespace arv::test
