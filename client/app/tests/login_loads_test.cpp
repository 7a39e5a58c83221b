// The loads after a login: the statements sent, what they fill, the rights and the server time.
#include <gtest/gtest.h>

#include "arv/client/app/login_loads.h"
#include "arv/common/text_helpers.h"
#include "fakes.h"

namespace arv::test {
namespace {

// The pattern must have at least RightCount characters, as its length is not checked. "11101"
// switches off index 3, the DISK right; a character other than '1' counts as off.
TRights Flags(const char* pattern) {  // "11011": one digit per right, in menu order
  TRights rights{};
  for (std::size_t i = 0; i < RightCount; ++i) rights[i] = pattern[i] == '1';
  return rights;
}

TEST(Rights, Table) {
  struct Row {
    const char* name;
    const char* basfun;
    const char* groupList;
    // Also decides how many statements are expected: two with rows, one without.
    std::optional<TStringList> groupRows;  // nullopt: the groups are not asked
    const char* flags;
  };
  // BASFUN lists hidden codes: ";" alone hides all, empty hides none. Groups can hide more but
  // restore nothing, and are asked only if the own list hides something and GROUPLIST is filled.
  // ";DESK_FILE;" joined with ";DESK_INFORM;" and ";RUELS;" hides indexes 0, 1 and 4, giving
  // "00110". A group row of ";" drops the rows before it too: DESK_NOT stays visible in the row
  // with three groups.
  const Row rows[] = {
      {"all off", ";", "", std::nullopt, "00000"},
      {"all off, groups cannot restore", ";", ";G1;", TStringList{""}, "00000"},
      {"empty shows all, groups not asked", "", ";G1;", std::nullopt, "11111"},
      {"nothing hidden: groups not asked", ";OTHER;", ";G1;", std::nullopt, "11111"},
      {"own hides DISK", ";DISK;", "", std::nullopt, "11101"},
      {"group hides RUELS too", ";DISK;", ";G1;", TStringList{";RUELS;"}, "11100"},
      {"group all-off row changes nothing", ";DISK;", ";G1;", TStringList{";"}, "11101"},
      {"all-off row ends the joining", ";DISK;", ";G1;;G2;", TStringList{";DESK_NOT;", ";", ";RUELS;"}, "11101"},
      {"joined rows", ";DESK_FILE;", ";G1;;G2;", TStringList{" ;DESK_INFORM; ", ";RUELS;"}, "00110"},
      {"code inside a longer code is no match", ";DESK_INFORMX;DISKS;", "", std::nullopt, "11111"},
      {"several own codes", ";DESK_INFORM;DESK_FILE;DESK_NOT;DISK;RUELS;", "", std::nullopt, "00000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TFakeLink::Script script;
    script.answers["SELECT BASFUN, GROUPLIST"] = std::vector<TStringList>{{row.basfun, row.groupList}};
    if (row.groupRows) {
      std::vector<TStringList> groups;
      for (const std::string& g : *row.groupRows) groups.push_back({g});
      script.answers["SELECT BASFUN FROM AGROUP"] = groups;
    }
    TFakeLink link(script);
    TRights rights{};
    ASSERT_TRUE(LoadRights(link, "ZHANG", rights));
    EXPECT_EQ(rights, Flags(row.flags));
    EXPECT_EQ(link.Statements().size(), row.groupRows ? 2u : 1u) << "whether the groups were asked";
    EXPECT_EQ(link.Statements()[0], "SELECT BASFUN, GROUPLIST FROM ASTUFF WHERE STUFFID='ZHANG'");
    if (row.groupRows) {
      // The semicolons around CODE keep matches whole: ";G1;;G2;" contains ";G1;" and ";G2;", but
      // a group G would not match.
      EXPECT_EQ(link.Statements()[1], "SELECT BASFUN FROM AGROUP WHERE '" + QuoteSqlText(row.groupList) +
                                          "' LIKE CONCAT(CONCAT('%;', CODE), ';%')");
    }
  }
}

TEST(Rights, FailedRequestsFailTheLoad) {
  for (const char* failing : {"SELECT BASFUN, GROUPLIST", "SELECT BASFUN FROM AGROUP"}) {
    SCOPED_TRACE(failing);
    TFakeLink::Script script;
    // Both parts are needed to get as far as the second request: a hidden right and a group list.
    // With either one missing the AGROUP failure would not be met.
    script.answers["SELECT BASFUN, GROUPLIST"] = std::vector<TStringList>{{";DISK;", ";G1;"}};
    script.answers["SELECT BASFUN FROM AGROUP"] = std::vector<TStringList>{};
    // Replaces one of the two good answers, so each round fails at a different request.
    script.answers[failing] = std::nullopt;
    TFakeLink link(script);
    TRights rights{};
    EXPECT_FALSE(LoadRights(link, "ZHANG", rights));
  }
}

TEST(Rights, MenuItemsAndSeparators) {
  struct Row {
    const char* flags;
    bool lineOne;
    bool lineTwo;
  };
  // The third item alone brings just LineOne and the fifth alone just LineTwo, so each separator
  // depends on its own items and goes away when none of them is shown.
  const Row rows[] = {{"00000", false, false}, {"11111", true, true}, {"00100", true, false},
                      {"00001", false, true},  {"10010", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    const TMenuVisibility menu = MenuVisibilityFor(Flags(row.flags));
    EXPECT_EQ(menu.Items, Flags(row.flags));
    EXPECT_EQ(menu.LineOne, row.lineOne);
    EXPECT_EQ(menu.LineTwo, row.lineTwo);
  }
}

TEST(ServerTime, Offset) {
  struct Row {
    const char* text;
    std::optional<double> offset;  // nullopt: a failed load
  };
  // The offset is server minus local in days. From 21:00 on 28 February to midnight on 1 March is
  // 3 / 24 = 0.125, and 09:00 on the same day is 12 hours behind, -0.5.
  const double local = DateTimeFromCivil(2026, 2, 28, 21, 0, 0, 0);
  const Row rows[] = {
      {"2026-03-01 00:00:00", 0.125},  // three hours ahead, across a month end
      {"2026-02-28 21:00:00", 0.0},
      {"2026-02-28 09:00:00", -0.5},
      {"2026-02-29 00:00:00", std::nullopt},  // no such day
      {"2026-13-01 00:00:00", std::nullopt},
      {"2026-02-28 24:00:00", std::nullopt},
      {"2026-02-28 2x:00:00", std::nullopt},
      {"2026-02-28", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    TFakeLink::Script script;
    script.answers[" SELECT NOW() "] = std::vector<TStringList>{{row.text}};
    TFakeLink link(script);
    // A value no row expects, so a load that succeeds without setting the offset is caught.
    double offset = 99;
    const bool ok = LoadServerTime(link, [&] { return local; }, offset);
    EXPECT_EQ(ok, row.offset.has_value());
    if (row.offset) {
      EXPECT_NEAR(offset, *row.offset, 1e-9);
    }
  }
  // The request succeeds but brings no row, which must fail the load just as unreadable text does.
  TFakeLink::Script noRow;
  noRow.answers[" SELECT NOW() "] = std::vector<TStringList>{};
  TFakeLink link(noRow);
  double offset = 0;
  EXPECT_FALSE(LoadServerTime(link, [&] { return local; }, offset)) << "no row";
}

TEST(ServerTime, LocalReadingIsTakenAfterTheReply) {
  double clock = DateTimeFromCivil(2026, 1, 1, 0, 0, 0, 0);
  TFakeLink::Script script;
  script.answers[" SELECT NOW() "] = std::vector<TStringList>{{"2026-01-01 00:00:00"}};
  TFakeLink link(script);
  // The local clock moves from 00:00 to 01:00 before the reply says 00:00, so the offset is -1 /
  // 24. A reading taken before the request would give 0.
  link.OnQuery = [&] { clock += 1.0 / 24; };  // an hour passes while the request waits
  double offset = 0;
  ASSERT_TRUE(LoadServerTime(link, [&] { return clock; }, offset));
  EXPECT_NEAR(offset, -1.0 / 24, 1e-9);
}

TEST(Loads, DirectoryFromTheRows) {
  TFakeLink::Script script;
  // Code A comes twice, once with blanks around it. It is trimmed before the comparison, so the
  // row "again" is skipped and the first name stays.
  script.answers["SELECT PARENTCODE"] = std::vector<TStringList>{
      {"", " A ", " Alpha "}, {"A", "B", "Beta"}, {"", "A", "again"}};
  script.answers["SELECT NAME"] = std::vector<TStringList>{
      {" Own ", " ME ", " B ", " 5 "}, {"Other", "X1", "NONE", ""}};
  script.answers["SELECT COMID"] = std::vector<TStringList>{{" G1 ", " Group ", " ;B; ", " ;X1; "}};
  TFakeLink link(script);
  TAllSysInfo directory;
  ASSERT_TRUE(LoadDeparts(link, directory));
  ASSERT_TRUE(LoadDeparts(link, directory)) << "a second load skips what is there";
  TOwnStaff own;
  // Needs the departments loaded first: a man whose department is not in the directory yet would
  // go to the first entry, as X1 with NONE does.
  ASSERT_TRUE(LoadStaff(link, directory, "ME", own));
  ASSERT_TRUE(LoadComGroups(link, directory, "ME"));

  EXPECT_EQ(link.Statements()[0], "SELECT PARENTCODE, CODE, NAME FROM ADEPART ORDER BY PARENTCODE");
  // Index 2, because LoadDeparts ran twice and sent its statement both times.
  EXPECT_EQ(link.Statements()[2], "SELECT NAME, STUFFID, DEPARTCODE, LIMCODE FROM ASTUFF WHERE ISLEAVE='N'");
  EXPECT_EQ(link.Statements()[3],
            "SELECT COMID, COMNAME, DEPARTLIST, STUFFLIST FROM MCOMLIST WHERE STUFFID='ME' OR STUFFID=''");
  const auto& departs = directory.Departs();
  // Two entries of the directory's own, then A and B; the second load adds none.
  ASSERT_EQ(departs.size(), 4u);
  EXPECT_EQ(departs[1]->Code(), std::string(RecentDepartCode));
  EXPECT_EQ(departs[1]->Name(), std::string(RecentDepartName));
  EXPECT_EQ(departs[2]->Code(), "A");
  EXPECT_EQ(departs[2]->Name(), " Alpha ") << "the name is taken untrimmed";
  EXPECT_EQ(departs[3]->ParentCode(), "A");
  EXPECT_EQ(own.UserName, "Own");
  EXPECT_EQ(own.UserDepartCode, "B");
  EXPECT_EQ(own.UserLimCode, "5");
  EXPECT_EQ(departs[3]->Men().size(), 1u);
  EXPECT_EQ(departs[0]->Men().size(), 1u) << "an unknown department goes to NODEPART";
  ASSERT_EQ(directory.ComGroups().size(), 1u);
  EXPECT_EQ(directory.ComGroups()[0].ComId, "G1");
  EXPECT_EQ(directory.ComGroups()[0].StuffList, ";X1;");
}

}  // namespace
}  // namespace arv::test
