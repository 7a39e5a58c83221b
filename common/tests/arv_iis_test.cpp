/*
 * Checks how ports are read from bindings of the form address:port:host header, and how the
 * unavailable and the fake web server objects answer.
 */
#include "arv/common/arv_iis.h"

#include <gtest/gtest.h>

namespace arv::test {
namespace {

TEST(ArvIISTest, EachBindingOfThreePiecesGivesItsPort) {
  struct Row {
    const char* name;
    TStringList bindings;
    TStringList ports;
  } rows[] = {
      {"any address", {":80:"}, {"80"}},
      {"address and host header", {"10.0.0.5:8080:intranet"}, {"8080"}},
      {"several, in order", {":80:", "10.0.0.5:8080:intranet"}, {"80", "8080"}},
      {"no two colons", {"80", "10.0.0.5:8080"}, {}},
      {"a blank splits as a colon does", {":80:my host"}, {}},
      {"a quoted piece keeps its colon", {"\"10.0.0.5:1\":81:"}, {"81"}},
      {"empty", {""}, {}},
  };
  for (const Row& row : rows) EXPECT_EQ(BindingPorts(row.bindings), row.ports) << row.name;
}

TEST(ArvIISTest, WithoutTheWebServerNoSiteIsFound) {
  TUnavailableIIS iis;
  EXPECT_FALSE(iis.IsIISAvailable());
  EXPECT_EQ(iis.GetSiteCount(), 0);
  EXPECT_TRUE(iis.GetSitePorts(1).empty());
  EXPECT_FALSE(iis.StopSite(1));
}

TEST(ArvIISTest, TheFakeCountsSitesUpToTheFirstGap) {
  TFakeIIS iis;
  iis.sites[1] = {"Default", IISStarted, {":80:"}};
  iis.sites[2] = {"Other", 9, {}};
  // Number 3 is missing, so the count ends at 2 and never reaches site 4.
  iis.sites[4] = {"Beyond the gap", IISStarted, {}};
  EXPECT_EQ(iis.GetSiteCount(), 2);
  EXPECT_EQ(iis.GetSiteState(2), 0) << "a state outside 1..7";
  EXPECT_FALSE(iis.StopSite(3));
}

}  // namespace
}  // namespace arv::test
