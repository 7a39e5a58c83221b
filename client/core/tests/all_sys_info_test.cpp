/*
 * Checks the in-memory directory through its public methods: who is accepted or refused, how staff
 * lists are sorted, how the department tree is walked and how group members are gathered. Each
 * test builds its own small directory, so none depends on another. Output lists often start with a
 * "stale" entry, which shows that the call replaces the contents instead of adding to them.
 */
#include "arv/client/core/all_sys_info.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace arv {
namespace {

// The list methods take the kind as an int, which lets a test also pass values outside the enum.
constexpr int kNameAndCode = static_cast<int>(TManListKind::NameAndCode);
constexpr int kName = static_cast<int>(TManListKind::Name);
constexpr int kCode = static_cast<int>(TManListKind::Code);

// GBK names: 张三, 李四, 王五.
const std::string kZhang = "\xD5\xC5\xC8\xFD";
// By first byte the order is kLi (0xC0), kWang (0xCD), kZhang (0xD5); the expected sorted lists
// rest on this.
const std::string kLi = "\xC0\xEE\xCB\xC4";
const std::string kWang = "\xCD\xF5\xCE\xE5";

// Returns void because the ASSERT macros leave the function with a plain return. A failure
// therefore ends this helper, and the calling test runs on.
void AddDepart(TAllSysInfo& dir, const std::string& code, const std::string& name, const std::string& parent) {
  // NewDepart only makes the object; it joins the directory when AddDepart takes it over below.
  auto d = dir.NewDepart(code);
  ASSERT_TRUE(d) << "code already present: " << code;
  d->SetName(name);
  d->SetParentCode(parent);
  ASSERT_EQ(dir.AddDepart(d), 1);
}

std::vector<std::string> Texts(const TManList& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.Text);
  return out;
}

TEST(TAllSysInfo, StartsWithNoDepartAtIndexZero) {
  TAllSysInfo dir;
  ASSERT_EQ(dir.Departs().size(), 1u);
  EXPECT_EQ(dir.Departs()[0]->Code(), "NODEPART");
  EXPECT_EQ(dir.Departs()[0]->Name(), NoDepartName);
  EXPECT_EQ(dir.DefaultIndex(), 0);
}

// For departments, members and groups alike the first entry wins, and a second one with the same
// code changes nothing.
TEST(TAllSysInfo, DuplicatesAreRefused) {
  TAllSysInfo dir;
  AddDepart(dir, "A", "A", "");
  EXPECT_FALSE(dir.NewDepart("A"));
  // Built directly, since NewDepart gives null for a code that is present and AddDepart's own
  // check would go untested.
  auto again = std::make_unique<TDepart>("A");
  EXPECT_EQ(dir.AddDepart(again), 0);
  EXPECT_TRUE(again) << "a refused department stays with the caller";
  EXPECT_EQ(dir.AddMan("S1", kZhang, "A", "1"), 1);
  EXPECT_EQ(dir.AddMan("S1", kLi, "A", "2"), 0);
  TManInfo found;
  ASSERT_TRUE(dir.FindMan("S1", found));
  EXPECT_EQ(found.Name, kZhang) << "the department is unchanged by a refused member";
  EXPECT_EQ(dir.AddComGroup("G1", "one", "", ""), 1);
  EXPECT_EQ(dir.AddComGroup("G1", "two", "", ""), 0);
  ASSERT_EQ(dir.ComGroups().size(), 1u);
  EXPECT_EQ(dir.ComGroups()[0].ComName, "one");
}

// S1 has no department and S2 names one that does not exist, so both land in "NODEPART"; S3 goes
// to A and must not show up there.
TEST(TAllSysInfo, UnknownOrEmptyDepartmentGoesToNoDepart) {
  TAllSysInfo dir;
  AddDepart(dir, "A", "A", "");
  dir.AddMan("S1", kZhang, "", "1");
  dir.AddMan("S2", kLi, "GONE", "1");
  dir.AddMan("S3", kWang, "A", "1");
  TManList list;
  dir.ListMenOfDepart("NODEPART", list, kCode);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"S1", "S2"}));
  TManInfo found;
  ASSERT_TRUE(dir.FindMan("S2", found));
  EXPECT_EQ(found.DepartCode, "GONE") << "the record keeps its own department code";
  EXPECT_FALSE(dir.FindMan("S9", found));
}

// Siblings keep their array order, while a child follows its parent wherever it stands in the
// array.
TEST(TAllSysInfo, DepartTreeOrderAndIndent) {
  TAllSysInfo dir;
  AddDepart(dir, "@@@@", std::string(RecentDepartName), "");
  AddDepart(dir, "C", "c", "B");  // before its parent in the array: still placed under it
  AddDepart(dir, "A", "a", "");
  AddDepart(dir, "B", "b", "");
  AddDepart(dir, "D", "d", "C");
  TStringList captions{"stale"}, codes{"stale"};
  dir.GetDepartTree(captions, codes);
  const std::string sp(TreeIndent);
  EXPECT_EQ(sp, "\xA1\xA1");
  // The three departments with an empty parent and "NODEPART" stand at the top without indent. C
  // hangs under B and gets one indent, D under C gets two.
  EXPECT_EQ(captions, (TStringList{std::string(NoDepartName), std::string(RecentDepartName), "a", "b", sp + "c",
                                   sp + sp + "d"}));
  EXPECT_EQ(codes, (TStringList{"NODEPART", "@@@@", "A", "B", "C", "D"}));
  EXPECT_EQ(dir.TreeCaptions(), captions);
  EXPECT_EQ(dir.TreeCodes(), codes);
  dir.GetDepartTree(captions, codes);
  EXPECT_EQ(codes.size(), 6u) << "a second build starts afresh";
}

// Only departments that can be reached from a top one are listed. O has a missing parent and takes
// O1 and O2 with it, X and Y are each other's parent, and S is its own. A and A1 remain beside
// "NODEPART".
TEST(TAllSysInfo, OrphansAndCyclesAreLeftOutAndTheWalkEnds) {
  TAllSysInfo dir;
  AddDepart(dir, "A", "a", "");
  AddDepart(dir, "O", "orphan", "MISSING");
  AddDepart(dir, "O1", "orphan child", "O");
  AddDepart(dir, "O2", "orphan grandchild", "O1");
  AddDepart(dir, "X", "x", "Y");  // X and Y only reach each other
  AddDepart(dir, "Y", "y", "X");
  AddDepart(dir, "S", "self", "S");
  AddDepart(dir, "A1", "a1", "A");
  TStringList captions, codes;
  dir.GetDepartTree(captions, codes);
  EXPECT_EQ(codes, (TStringList{"NODEPART", "A", "A1"}));
}

// An empty code equals the empty parent code of the top departments, so this department is its own
// child. A walk that did not mark what it has listed would repeat it or never end.
TEST(TAllSysInfo, EmptyCodeDepartmentIsListedOnce) {
  TAllSysInfo dir;
  AddDepart(dir, "", "blank", "");  // its children are the top departments, itself included
  AddDepart(dir, "A", "a", "");
  TStringList captions, codes;
  dir.GetDepartTree(captions, codes);
  ASSERT_EQ(codes.size(), 3u);
  // Counts each code and leaves the order open, since the rule under test is that nothing is
  // missing or repeated.
  for (const auto& code : TStringList{"NODEPART", "", "A"})
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << "code '" << code << "'";
}

TEST(TDepart, ListKinds) {
  TDepart d("A");
  d.AddMan({"B2", "bob", "A", "1"});
  d.AddMan({"A1", "Alice", "A", "1"});
  d.AddMan({"C3", "bob", "A", "1"});  // same name, other member
  TManList list{{"stale", "x"}};
  d.ListMen(list, kNameAndCode);
  // The code in brackets makes the two entries for bob differ, so both stay.
  EXPECT_EQ(list, (TManList{{"Alice[A1]", "A1"}, {"bob[B2]", "B2"}, {"bob[C3]", "C3"}}));
  d.ListMen(list, kName);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"Alice", "bob"})) << "equal names are listed once";
  d.ListMen(list, kCode);
  EXPECT_EQ(list, (TManList{{"A1", "A1"}, {"B2", "B2"}, {"C3", "C3"}}));
  // 3 and -1 lie just outside the enum at either end; the list filled by the call before must come
  // back empty.
  d.ListMen(list, 3);
  EXPECT_TRUE(list.empty());
  d.ListMen(list, -1);
  EXPECT_TRUE(list.empty());
}

// Folding bytes blindly would turn the trail byte 0x61 into 0x41, make S1 and S2 compare equal and
// lose one of them.
TEST(TDepart, SortIgnoresAsciiCaseButNotGbkTrailBytes) {
  TDepart d("A");
  // Two characters that differ only in a trail byte 0x61 ('a') against 0x41 ('A').
  d.AddMan({"S1", "\x81\x61", "A", ""});
  d.AddMan({"S2", "\x81\x41", "A", ""});
  d.AddMan({"S3", "abc", "A", ""});
  d.AddMan({"S4", "ABC", "A", ""});
  d.AddMan({"S5", kZhang, "A", ""});
  d.AddMan({"S6", kLi, "A", ""});
  d.AddMan({"S7", "Zed", "A", ""});
  TManList list;
  d.ListMen(list, kName);
  // "ABC" equals "abc" without case, so seven members give six entries and the spelling added
  // first stays. "Zed" follows because z sorts after a.
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"abc", "Zed", "\x81\x41", "\x81\x61", kLi, kZhang}))
      << "ASCII before GBK, letters without case, GBK in byte order (Li before Zhang)";
}

// S1 is in the directory twice, in A and as a copy in "@@@@", as the recent contacts leave it.
// Both yield the same text, so the joint list shows one.
TEST(TAllSysInfo, ListAllMenListsARecentContactOnce) {
  TAllSysInfo dir;
  AddDepart(dir, "@@@@", std::string(RecentDepartName), "");
  AddDepart(dir, "A", "a", "");
  AddDepart(dir, "B", "b", "");
  dir.AddMan("S1", kZhang, "A", "1");
  dir.AddMan("S2", kZhang, "B", "1");
  dir.AddMan("S3", kLi, "", "1");
  dir.AddMan("S1", kZhang, "@@@@", "1");
  TManList list;
  dir.ListAllMen(list, kNameAndCode);
  // S3 comes first because kLi sorts before kZhang; S1 and S2 share a name and are ordered by the
  // code in brackets.
  EXPECT_EQ(list, (TManList{{kLi + "[S3]", "S3"}, {kZhang + "[S1]", "S1"}, {kZhang + "[S2]", "S2"}}));
  dir.ListAllMen(list, kName);
  // By name alone S1 and S2 collapse into one entry, so three members give two lines.
  EXPECT_EQ(Texts(list), (std::vector<std::string>{kLi, kZhang}));
  dir.ListMenOfDepart("NOPE", list, kCode);
  EXPECT_TRUE(list.empty());
  dir.ClearDepartMen("@@@@");
  dir.ListMenOfDepart("@@@@", list, kCode);
  EXPECT_TRUE(list.empty());
  dir.ListMenOfDepart("A", list, kCode);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"S1"})) << "clearing the copies leaves the originals";
}

TEST(TAllSysInfo, ComGroupMembers) {
  TAllSysInfo dir;
  AddDepart(dir, "A", "a", "");
  AddDepart(dir, "B", "b", "");
  dir.AddMan("A2", "x", "A", "");
  dir.AddMan("A1", "y", "A", "");
  dir.AddMan("B1", "z", "B", "");
  // The listed B1, Z9 and A1 come first, and Z9 stays although the directory does not know it.
  // Department A then offers A1 and A2, of which only A2 is new; B offers B1, already there, and
  // NOPE nothing.
  dir.AddComGroup("G1", "overlap", ";A;B;NOPE;", ";B1;Z9;A1;");
  dir.AddComGroup("G2", "all", ";", ";");
  // The stored staff codes are taken over as they are, so a code repeated there stays repeated.
  dir.AddComGroup("G3", "repeat", "", ";A1;A1;");
  struct Case {
    const char* id;
    TStringList members;
  };
  const Case cases[] = {
      {"G1", {"B1", "Z9", "A1", "A2"}},  // listed staff in stored order, then the rest of A sorted
      {"G2", {}},
      {"G3", {"A1", "A1"}},
      {"NOSUCH", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    TStringList members{"stale"};
    dir.GetComGroupMembers(c.id, members);
    EXPECT_EQ(members, c.members);
  }
  TStringList names, ids;
  // The two lists run in parallel, a name and its id at the same index, in the order the groups
  // were added.
  dir.ListComGroups(names, ids);
  EXPECT_EQ(names, (TStringList{"overlap", "all", "repeat"}));
  EXPECT_EQ(ids, (TStringList{"G1", "G2", "G3"}));
}

TEST(TAllSysInfo, AppendMissingKeepsOrder) {
  TStringList target{"A", "B"};
  // The comparison is exact, so "a" is not taken for "A". The second "C" is dropped because the
  // first has already been appended.
  TAllSysInfo::AppendMissing(target, {"C", "a", "B", "C", "D"});
  EXPECT_EQ(target, (TStringList{"A", "B", "C", "a", "D"}));
}

}  // namespace
}  // namespace arv
