// The version order: bytes compared as unsigned numbers, a beginning before the whole.
#include "arv/client/update/version_order.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace arv::test {
namespace {

TEST(VersionOrderTest, Table) {
  struct Row {
    const char* client;
    const char* server;
    bool newer;  // the server's sorts after the client's
  } rows[] = {
      {"2.3", "2.10", false},  // '1' < '3': no update
      {"2.3", "2.3a", true},   // a beginning sorts first
      {"2.3", "2.4", true},
      {"2.3", "2.3", false},
      {"2.3", "2.", false},    // the server's is a beginning of the client's
      {"2.3", "", false},      // no answer
      {"", "2.3", true},
      {"2.3", "3", true},
      {"2.3", "10.0", false},
      {"2.3", "2.3\xA1", true},   // bytes above 127 sort high
      {"2.\xB0", "2.3", false},
      {"2.3", "2.\xB0", true},
      {"2.3", "2.3 ", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.client) + " / " + row.server);
    EXPECT_EQ(VersionSortsBefore(row.client, row.server), row.newer);
    TFakeUpdateLink link({true, 1, {{row.server, 100}}, std::nullopt, std::nullopt});
    EXPECT_EQ(NewVersionAvailable(link, row.client), row.newer);
    EXPECT_EQ(link.calls, std::vector<std::string>{"version " + std::string(row.client)});
  }
  TFakeUpdateLink silent({});
  EXPECT_FALSE(NewVersionAvailable(silent, "2.3")) << "no reply: no update";
}

}  // namespace
}  // namespace arv::test
