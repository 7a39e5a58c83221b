/*
 * Checks the recent contacts, stored as codes that each end with ";". RefillRecentContacts cleans
 * such a text against the directory and fills the recent department with copies of the staff it
 * keeps; MergeRecentContacts works on the text alone and puts new codes in front.
 */
#include "arv/client/core/recent_contacts.h"

#include <gtest/gtest.h>

namespace arv {
namespace {

class RecentContactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of adding matters: a test below reads Departs()[1] as the recent department and
    // Departs()[2] as "A".
    auto recent = dir_.NewDepart(RecentDepartCode);
    recent->SetName(std::string(RecentDepartName));
    dir_.AddDepart(recent);
    auto a = dir_.NewDepart("A");
    a->SetName("a");
    dir_.AddDepart(a);
    for (const char* code : {"ME", "S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"}) dir_.AddMan(code, code, "A", "0");
    dir_.AddMan("N1", "n1", "", "0");  // in NODEPART
  }
  std::vector<std::string> RecentCodes() const {
    TManList list;
    dir_.ListMenOfDepart(RecentDepartCode, list, static_cast<int>(TManListKind::Code));
    std::vector<std::string> codes;
    for (const auto& e : list) codes.push_back(e.StuffId);
    return codes;
  }
  TAllSysInfo dir_;
};

TEST_F(RecentContactsTest, RefillCleansTheStoredValue) {
  struct Case {
    const char* name;
    const char* stored;
    const char* cleaned;
  };
  // The limit counts usable codes only: in the "cut to six usable" case ME and X are dropped
  // without taking a place, so S6 still fits and S7 and S8 fall off.
  const Case cases[] = {
      {"order kept", "S3;S1;S2;", "S3;S1;S2;"},
      {"own code dropped", "S1;ME;S2;", "S1;S2;"},
      {"unknown code dropped", "S1;GONE;S2;", "S1;S2;"},
      {"repeat dropped", "S1;S2;S1;", "S1;S2;"},
      {"cut to six usable", "S1;ME;S2;X;S3;S4;S5;S6;S7;S8;", "S1;S2;S3;S4;S5;S6;"},
      {"staff without department found too", "N1;", "N1;"},
      {"empty pieces ignored", ";;S1;;", "S1;"},
      {"nothing usable", "ME;GONE;", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RefillRecentContacts(dir_, c.stored, "ME"), c.cleaned);
  }
}

TEST_F(RecentContactsTest, RefillReplacesTheDepartmentsStaff) {
  RefillRecentContacts(dir_, "S2;S1;", "ME");
  // RecentCodes lists by code, so "S2;S1;" comes back as S1, S2; this proves who is in the
  // department, not the stored order.
  EXPECT_EQ(RecentCodes(), (std::vector<std::string>{"S1", "S2"}));
  RefillRecentContacts(dir_, "S3;", "ME");
  EXPECT_EQ(RecentCodes(), (std::vector<std::string>{"S3"}));
  TManInfo man;
  ASSERT_TRUE(dir_.Departs()[1]->FindMan("S3", man));
  // The copy carries the recent department's code, while the entry under "A" keeps its own.
  EXPECT_EQ(man.DepartCode, "@@@@");
  ASSERT_TRUE(dir_.Departs()[2]->FindMan("S3", man));
  EXPECT_EQ(man.DepartCode, "A") << "the original stays in its department";
}

TEST(MergeRecentContacts, NewCodesInFrontEachOnceSevenKept) {
  struct Case {
    const char* name;
    const char* codes;
    const char* stored;
    std::optional<std::string> merged;
  };
  // In the "seven kept" case three new and six stored codes make nine, so E and F drop off the
  // end. No codes at all gives nullopt, while a lone ";" returns the stored text unchanged.
  const Case cases[] = {
      {"first send", ";A;B;", "", "A;B;"},
      {"in front of stored", ";C;", "A;B;", "C;A;B;"},
      {"moved to front, not repeated", ";B;;C;", "A;B;C;", "B;C;A;"},
      {"seven kept", ";N1;N2;N3;", "A;B;C;D;E;F;", "N1;N2;N3;A;B;C;D;"},
      {"repeat within codes", ";A;A;B;", "", "A;B;"},
      {"nothing given", "", "A;", std::nullopt},
      {"a lone separator adds nothing", ";", "A;", "A;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeRecentContacts(c.codes, c.stored), c.merged);
  }
}

}  // namespace
}  // namespace arv
