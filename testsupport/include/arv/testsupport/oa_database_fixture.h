#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arv/testsupport/private_mariadb.h"

namespace arv::test {

// Base fixture for suites that need the OA tables: the binary's shared server, and a fresh
// database with the OA schema for each suite (created in SetUpTestSuite, dropped after it).
// A derived suite that defines its own SetUpTestSuite / TearDownTestSuite calls these first.
class OaDatabaseTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  static TPrivateMariaDb& Server() { return SharedMariaDb(); }
  static const std::string& SuiteDatabase() { return suiteDatabase_; }

  // A query on the suite's database itself, not through the server (which runs the client's own
  // statements only): how a test looks at what a client wrote. NULL reads as the empty text.
  static std::vector<std::vector<std::string>> DatabaseRows(const std::string& query);
  // The first field of the first row; "<none>" when there is none.
  static std::string DatabaseField(const std::string& query);

 private:
  static std::string suiteDatabase_;
};

}  // namespace arv::test
