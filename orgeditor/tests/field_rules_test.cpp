// The fields' filter, typed and pasted alike, and the check before a statement: GBK byte limits and
// the characters of a staff code.
#include "arv/orgeditor/field_rules.h"

#include <gtest/gtest.h>

#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

// Runs FitField, which repairs a field's text after a change, and FieldHolds, which judges a
// finished GBK text. FitField takes UTF-32 text and a cursor counted in characters, while the
// limits count GBK bytes, two for a Chinese character. The rules differ in limit (16 bytes for a
// name, 12 for a staff code, 8 for a department code) and in the characters they admit.
TEST(FieldRulesTest, FitFieldKeepsWhatStoodAndCutsWhatCameIn) {
  struct Row {
    const char* what;
    std::u32string text;  // after the change
    std::size_t cursor;   // behind what came in
    TFieldRule rule;
    std::u32string fitted;
    std::size_t fittedCursor;
  };
  // The cursor tells what has to give way: characters before it go, text behind it stays. With 九
  // typed third the cursor is 3; 九 is removed, the cursor falls to 2 and 八 at the end survives. In
  // the pasted run "ab" takes 2 bytes and seven Chinese characters 14, which fills the 16.
  const Row rows[] = {
      {"eight characters fill a name", U"一二三四五六七八", 8, StaffNameField, U"一二三四五六七八", 8},
      {"a ninth typed at the end goes", U"一二三四五六七八九", 9, StaffNameField, U"一二三四五六七八", 8},
      {"a ninth typed in the middle goes, not the last", U"一二九三四五六七八", 3, StaffNameField,
       U"一二三四五六七八", 2},
      {"a pasted run is cut where it no longer fits", U"ab一二三四五六七八九十", 12, StaffNameField,
       U"ab一二三四五六七", 9},
      {"one byte left takes an ASCII letter, not a Chinese one", U"一二三四五六七x八", 9, StaffNameField,
       U"一二三四五六七x", 8},
      {"what GBK cannot hold is dropped", U"a\U0001F600b\u0E01c", 5, StaffNameField, U"abc", 3},
      {"line breaks and tabs are dropped", U"a\nb\tc", 5, StaffNameField, U"abc", 3},
      {"a code keeps digits and ASCII letters only", U"ab-c_d%e'f 1", 12, StaffCodeField, U"abcdef1", 7},
      {"a code drops Chinese letters", U"A张B", 3, StaffCodeField, U"AB", 2},
      {"a code of thirteen letters loses the one typed", U"ABCDEFGHIJKLM", 13, StaffCodeField, U"ABCDEFGHIJKL",
       12},
      {"a department code takes anything GBK holds, 8 bytes", U"部门_01%x", 7, DeptCodeField, U"部门_01%", 6},
  };
  for (const Row& r : rows) {
    const TFittedField f = FitField(r.text, r.cursor, r.rule);
    EXPECT_EQ(f.text, r.fitted) << r.what;
    EXPECT_EQ(f.cursor, r.fittedCursor) << r.what;
  }
}

TEST(FieldRulesTest, FieldHoldsCountsGbkBytes) {
  EXPECT_TRUE(FieldHolds(Gbk("一二三四五六七八"), StaffNameField));
  EXPECT_FALSE(FieldHolds(Gbk("一二三四五六七八x"), StaffNameField)) << "17 bytes";
  EXPECT_TRUE(FieldHolds("ABCDEFGHIJ12", StaffCodeField));
  EXPECT_FALSE(FieldHolds("ABCDEFGHIJ123", StaffCodeField));
  EXPECT_FALSE(FieldHolds("AB_C", StaffCodeField)) << "a LIKE wildcard in a staff code";
  EXPECT_FALSE(FieldHolds("AB%C", StaffCodeField));
  EXPECT_FALSE(FieldHolds("O'NEIL", StaffCodeField));
  EXPECT_FALSE(FieldHolds(Gbk("张"), StaffCodeField));
  EXPECT_FALSE(FieldHolds("a\tb", StaffNameField));
  EXPECT_FALSE(FieldHolds("\x81", StaffNameField)) << "a lead byte without its trail";
  // Two Chinese characters and four ASCII ones make exactly 8 bytes; the wildcards refused in a
  // staff code are allowed here.
  EXPECT_TRUE(FieldHolds(Gbk("部门_01%"), DeptCodeField));
  EXPECT_FALSE(FieldHolds(Gbk("部门部门x"), DeptCodeField)) << "9 bytes";
}

}  // namespace
}  // namespace arv::test
