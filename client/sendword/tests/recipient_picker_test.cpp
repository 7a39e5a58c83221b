/*
 * Checks the picking logic without any widgets: which codes each page collects, how entries move
 * between candidates and recipients, and how the collected string becomes delivery targets. The
 * usual path is to reset, set the active page, make a choice, call CollectRecipients and hand its
 * result to MakeTargets with the sender's code. The pages share one picker, and their choices last
 * until the next Reset, so the fixture resets before each test and the case table resets before
 * each row. The last test covers the splitting of a name from its bracketed code.
 */
#include "arv/client/sendword/recipient_picker.h"

#include <gtest/gtest.h>

#include <functional>

#include "arv/platform/core/gbk.h"
#include "test_directory.h"

namespace arv {
namespace {

using test::MakeDirectory;
using test::Sender;

// A missing code is reported as a test failure and gives -1. The picker ignores indexes out of
// range, so the test then runs on to its own checks.
int IndexOf(const TStringList& codes, const std::string& code) {
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) return static_cast<int>(i);
  ADD_FAILURE() << "no entry " << code;
  return -1;
}

// The same lookup for entries that pair a name with a code; only the code is compared.
int IndexOf(const TRecipientEntries& entries, const std::string& code) {
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].Code == code) return static_cast<int>(i);
  ADD_FAILURE() << "no entry " << code;
  return -1;
}

TStringList Codes(const TRecipientEntries& entries) {
  TStringList codes;
  for (const auto& e : entries) codes.push_back(e.Code);
  return codes;
}

class RecipientPickerTest : public ::testing::Test {
 public:  // the case table's steps reach the helpers through a reference
  void SetUp() override { picker_.Reset(); }

  // The picker works by index. Looking the index up from the code keeps the tests readable and
  // independent of list positions.
  void CheckDepart(const std::string& code) { picker_.SetDepartChecked(IndexOf(picker_.Departs().Codes, code), true); }
  void CheckGroup(const std::string& id) { picker_.SetGroupChecked(IndexOf(picker_.Groups().Codes, id), true); }
  void ChooseDepart(const std::string& code) { picker_.ChooseDepart(IndexOf(picker_.Departs().Codes, code)); }
  // The index is looked up afresh at each call, because every move shifts the positions of the
  // remaining candidates.
  void Pick(int page, const std::string& code) {
    picker_.MoveToRecipients(page, {IndexOf(picker_.Lists(page).Candidates, code)});
  }

  // Must stay ahead of picker_, which holds a raw pointer to it; recent_ likewise has to exist
  // before the callback can append to it.
  std::unique_ptr<TAllSysInfo> dir_ = MakeDirectory();
  TStringList recent_;
  TRecipientPicker picker_{dir_.get(), [this](const std::string& codes) { recent_.push_back(codes); }};
};

// Each row pairs the collected string with the targets made from it. Collected codes share their
// separators, as in ";X1;C1;", while each target has its own pair, as in ";X1;;C1;". The sender A1
// may be collected but is dropped from the targets.
TEST_F(RecipientPickerTest, RecipientTablePerPage) {
  struct Case {
    const char* name;
    int page;
    std::function<void(RecipientPickerTest&)> pick;
    const char* codes;
    const char* targets;
  };
  const Case cases[] = {
      {"all staff, every code once, sender left out", rpAllStaff, [](auto&) {}, ";", ";A2;;C1;;C2;;D1;;X1;"},
      {"department whose staff sit only in sub-departments", rpDeparts, [](auto& t) { t.CheckDepart("B"); }, "", ""},
      {"departments in list order, own staff only", rpDeparts,
       [](auto& t) {
         // C is checked before A, yet A's staff come first: the result follows the department list
         // and not the order of checking. D1 stays out although D lies under C.
         t.CheckDepart("C");
         t.CheckDepart("A");
       },
       ";A1;A2;C1;C2;", ";A2;;C1;;C2;"},
      {"recent contacts as a department", rpDeparts, [](auto& t) { t.CheckDepart("@@@@"); }, ";C2;", ";C2;"},
      {"no department checked", rpDeparts, [](auto&) {}, "", ""},
      {"overlapping groups: each member once, in order of first appearance", rpGroups,
       [](auto& t) {
         // G2 alone gives A2, C1, C2. With G1 in front of it, C1 keeps the place G1 gave it and is
         // not repeated, and C2 comes last.
         t.CheckGroup("G1");
         t.CheckGroup("G2");
       },
       ";C1;X1;A1;A2;C2;", ";C1;;X1;;A2;;C2;"},
      {"one group", rpGroups, [](auto& t) { t.CheckGroup("G2"); }, ";A2;C1;C2;", ";A2;;C1;;C2;"},
      {"no group checked", rpGroups, [](auto&) {}, "", ""},
      {"one department's staff, over two departments", rpDepartStaff,
       [](auto& t) {
         // Recipients survive a change of department: C2 is picked under C and stays ahead of A1
         // and A2, which are added under A.
         t.ChooseDepart("C");
         t.Pick(rpDepartStaff, "C2");
         t.ChooseDepart("A");
         t.picker_.MoveAllToRecipients(rpDepartStaff);
       },
       ";C2;A1;A2;", ";C2;;A2;"},
      {"nobody on page 2", rpDepartStaff, [](auto& t) { t.ChooseDepart("A"); }, "", ""},
      {"any staff in the order picked", rpAnyStaff,
       [](auto& t) {
         t.Pick(rpAnyStaff, "X1");
         t.Pick(rpAnyStaff, "C1");
       },
       ";X1;C1;", ";X1;;C1;"},
      {"only the sender", rpAnyStaff, [](auto& t) { t.Pick(rpAnyStaff, Sender); }, ";A1;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, choices from the previous row would join the next one, since all rows use the
    // same picker.
    picker_.Reset();
    picker_.SetActivePage(c.page);
    c.pick(*this);
    const std::string codes = picker_.CollectRecipients();
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(picker_.MakeTargets(codes, Sender), c.targets);
  }
}

TEST_F(RecipientPickerTest, ListsComeFromTheDirectory) {
  const auto& departs = picker_.Departs();
  const std::string indent(TreeIndent);
  // The first two entries are special ones and not departments of the tree. The captions below
  // show the depth by repeating the indent: none for B, one for C, two for D.
  EXPECT_EQ(departs.Codes, (TStringList{"NODEPART", "@@@@", "A", "B", "C", "D"}));
  EXPECT_EQ(departs.Captions, (TStringList{std::string(NoDepartName), "recent", "dA", "dB", indent + "dC",
                                           indent + indent + "dD"}));
  EXPECT_EQ(departs.Checked, std::vector<bool>(6, false));
  EXPECT_EQ(picker_.Groups().Captions, (TStringList{"g1", "g2"}));
  EXPECT_EQ(picker_.Groups().Codes, (TStringList{"G1", "G2"}));
  // Every staff member once, the recent contact too, with the name apart from the code.
  const auto& all = picker_.Lists(rpAnyStaff).Candidates;
  EXPECT_EQ(Codes(all), (TStringList{"A1", "A2", "C1", "C2", "D1", "X1"}));
  EXPECT_EQ(all[0], (TRecipientEntry{"nA1", "A1"}));
  EXPECT_TRUE(picker_.Lists(rpDepartStaff).Candidates.empty()) << "no department chosen yet";
  EXPECT_EQ(picker_.ActivePage(), rpDepartStaff);
}

TEST_F(RecipientPickerTest, ChoosingADepartmentLeavesOutTheChosen) {
  ChooseDepart("C");
  Pick(rpDepartStaff, "C1");
  ChooseDepart("A");
  // Coming back to C rebuilds its candidates, and C1 must not reappear there because it is already
  // a recipient.
  ChooseDepart("C");
  EXPECT_EQ(Codes(picker_.Lists(rpDepartStaff).Candidates), (TStringList{"C2"}));
  EXPECT_EQ(Codes(picker_.Lists(rpDepartStaff).Recipients), (TStringList{"C1"}));
  picker_.ChooseDepart(99);
  EXPECT_EQ(Codes(picker_.Lists(rpDepartStaff).Candidates), (TStringList{"C2"})) << "a bad index changes nothing";
}

TEST_F(RecipientPickerTest, MovesTakeExactlyTheSelectedEntriesWithTheirCodes) {
  // Candidates: A1 A2 C1 C2 D1 X1.
  picker_.MoveToRecipients(rpAnyStaff, {4, 1, 4, -1, 17});
  EXPECT_EQ(picker_.Lists(rpAnyStaff).Recipients,
            (TRecipientEntries{{"nA2", "A2"}, {"nD1", "D1"}}));
  EXPECT_EQ(Codes(picker_.Lists(rpAnyStaff).Candidates), (TStringList{"A1", "C1", "C2", "X1"}));
  // Row 0 is now A1, so the recipients become A2, D1, A1; rows 2 and 0 of that list are the ones
  // sent back next.
  picker_.MoveToRecipients(rpAnyStaff, {0});
  picker_.MoveToCandidates(rpAnyStaff, {2, 0});  // A2 and A1 go back to the end, in list order
  EXPECT_EQ(Codes(picker_.Lists(rpAnyStaff).Recipients), (TStringList{"D1"}));
  EXPECT_EQ(Codes(picker_.Lists(rpAnyStaff).Candidates), (TStringList{"C1", "C2", "X1", "A2", "A1"}));
  picker_.MoveAllToRecipients(rpAnyStaff);
  EXPECT_EQ(Codes(picker_.Lists(rpAnyStaff).Recipients), (TStringList{"D1", "C1", "C2", "X1", "A2", "A1"}));
  picker_.MoveAllToCandidates(rpAnyStaff);
  EXPECT_TRUE(picker_.Lists(rpAnyStaff).Recipients.empty());
  for (const auto& e : picker_.Lists(rpAnyStaff).Candidates) EXPECT_EQ(e.Name, "n" + e.Code);
}

TEST_F(RecipientPickerTest, MovingBackGoesToTheCurrentDepartmentsList) {
  ChooseDepart("C");
  Pick(rpDepartStaff, "C1");
  ChooseDepart("A");
  // C1 was picked under C but returns to the end of the list on show, which is A's. The candidates
  // are not sorted back by department.
  picker_.MoveToCandidates(rpDepartStaff, {0});
  EXPECT_EQ(Codes(picker_.Lists(rpDepartStaff).Candidates), (TStringList{"A1", "A2", "C1"}));
  picker_.MoveToRecipients(rpAllStaff, {0});  // pages without lists move nothing
  EXPECT_TRUE(picker_.Lists(rpDepartStaff).Recipients.empty());
}

TEST_F(RecipientPickerTest, ResetEmptiesTheChoice) {
  CheckDepart("A");
  CheckGroup("G1");
  ChooseDepart("A");
  Pick(rpDepartStaff, "A2");
  Pick(rpAnyStaff, "C1");
  // Locks the pages and changes the active page, so that Reset has those to undo as well as the
  // checks and picks.
  picker_.PrepareReply("D1");
  picker_.Reset();
  EXPECT_EQ(picker_.ActivePage(), rpDepartStaff);
  EXPECT_TRUE(picker_.PagesEnabled());
  EXPECT_EQ(picker_.ChosenDepart(), -1);
  EXPECT_EQ(picker_.Departs().Checked, std::vector<bool>(6, false));
  EXPECT_EQ(picker_.Groups().Checked, std::vector<bool>(2, false));
  EXPECT_TRUE(picker_.Lists(rpDepartStaff).Candidates.empty());
  EXPECT_TRUE(picker_.Lists(rpDepartStaff).Recipients.empty());
  EXPECT_TRUE(picker_.Lists(rpAnyStaff).Recipients.empty());
  EXPECT_EQ(picker_.Lists(rpAnyStaff).Candidates.size(), 6u);
}

TEST_F(RecipientPickerTest, ReplyHasTheSenderAsTheOnlyRecipient) {
  picker_.SetActivePage(rpAnyStaff);
  Pick(rpAnyStaff, "C1");  // an earlier choice does not join the reply
  picker_.PrepareReply("D1");
  EXPECT_EQ(picker_.ActivePage(), rpAnyStaff);
  EXPECT_FALSE(picker_.PagesEnabled());
  EXPECT_EQ(picker_.Lists(rpAnyStaff).Recipients, (TRecipientEntries{{"nD1", "D1"}}));
  EXPECT_EQ(picker_.CollectRecipients(), ";D1;");

  // An unknown code still replaces the earlier recipients, so D1 is gone and the result is an
  // empty string.
  picker_.PrepareReply("LEFT");  // a sender no longer in the directory
  EXPECT_TRUE(picker_.Lists(rpAnyStaff).Recipients.empty());
  EXPECT_EQ(picker_.CollectRecipients(), "");
}

TEST_F(RecipientPickerTest, RecentContactsOnlyForStaffPickedOneByOne) {
  // Runs over all pages, so a new page has to be placed on one side of byStaff or the other.
  for (int page = 0; page < RecipientPageCount; ++page) {
    SCOPED_TRACE(page);
    recent_.clear();
    picker_.SetActivePage(page);
    picker_.NoteSent(";C1;");
    const bool byStaff = page == rpDepartStaff || page == rpAnyStaff;
    EXPECT_EQ(recent_, byStaff ? TStringList{";C1;"} : TStringList{});
  }
}

TEST_F(RecipientPickerTest, WithoutADirectoryEverythingIsEmpty) {
  TRecipientPicker none;
  none.Reset();
  EXPECT_TRUE(none.Departs().Codes.empty());
  none.SetActivePage(rpDeparts);
  EXPECT_EQ(none.CollectRecipients(), "");
  // The lone ";" for all staff is expanded from the directory, so without one it gives no targets.
  // An explicit list needs no directory: below, B2 is kept and the sender A1 dropped.
  EXPECT_EQ(none.MakeTargets(";", Sender), "");
  EXPECT_EQ(none.MakeTargets(";B2;A1;", Sender), ";B2;");
}

TEST(NameOfManEntryTest, StopsAtTheFirstBracketCharacter) {
  // A search byte by byte would take the second byte for the opening bracket and cut the character
  // in half; the scan has to step over two-byte characters whole.
  const std::string trailBracket = "\x81\x5B";  // a GBK character whose second byte is "["
  struct Case {
    std::string entry;
    std::string name;
  };
  // An entry that starts with the bracket has an empty name, and one without a bracket is all
  // name.
  const Case cases[] = {{"Zhang[A1]", "Zhang"}, {trailBracket + "x[B2]", trailBracket + "x"}, {"[C3]", ""},
                        {"plain", "plain"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(NameOfManEntry(c.entry), c.name);
  }
}

}  // namespace
}  // namespace arv
