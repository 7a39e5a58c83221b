// Who may upload into a folder, how rows become tree records and documents, the pictures, the
// list's comparison and the local names of downloaded documents.
#include "arv/client/netdisk/net_disk_records.h"

#include <gtest/gtest.h>

#include "arv/client/core/all_sys_info.h"
#include "arv/testsupport/gbk_text.h"

namespace arv::test {
namespace {

// A folders row: DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, LOGDSTUFF.
TStringList FolderRow(std::string owner, std::string flag, std::string uploadStuff) {
  // The ";" put in front means the cases give the upload list without its marker: "A1;B2;" arrives
  // as ";A1;B2;", and an empty list as a lone ";". The other columns stay fixed, so only owner,
  // flag and list vary between cases.
  return {"7", "0", "0", "docs", "3", "d7", std::move(owner), std::move(flag), ";" + uploadStuff};
}

// The owner may upload whatever the flag and the list say. Anybody else needs a flag of exactly
// "Y" and a list that is empty, a bare ";" or holds the user's code as a whole entry, so "A12;"
// does not admit "A1".
TEST(NetDiskRightsTest, WhoMayUploadIntoAFolder) {
  struct TCase {
    const char* name;
    std::string owner, flag, uploadStuff;  // as FILEDIR holds them
    bool mayUpload;                        // for the user "A1"
  } cases[] = {
      {"own folder, upload closed to others", "A1", "N", "", true},
      {"own folder whose upload list names others only", "A1", "Y", "B2;", true},
      {"open to all: empty upload list", "B2", "Y", "", true},
      {"open to all: the all-marker", "B2", "Y", ";", true},
      {"first of a list stored without its leading ';'", "B2", "Y", "A1;B2;", true},
      {"first of a list in the single form", "B2", "Y", ";A1;B2;", true},
      {"last of a list", "B2", "Y", "B2;A1;", true},
      {"alone in a list without its closing ';'", "B2", "Y", "A1", true},
      {"a list that does not name the user", "B2", "Y", "B2;C3;", false},
      {"a longer code that begins with the user's", "B2", "Y", "A12;", false},
      {"a list that names the user, upload flag off", "B2", "N", "A1;", false},
      {"upload flag other than exactly Y", "B2", "y", "", false},
  };
  for (const TCase& c : cases) {
    // The user's code is needed twice: the record is already built for one user, as the owner's
    // flag shows in the next test, and the check then compares the list with the same user.
    const TNodeRec folder = FolderRecord(FolderRow(c.owner, c.flag, c.uploadStuff), "A1");
    EXPECT_EQ(MayUpload(folder, "A1"), c.mayUpload) << c.name;
  }
  // A category is never a target.
  EXPECT_FALSE(MayUpload(CategoryRecord({"3", "1", "cat"}), "A1"));
}

// Category codes carry the prefix "SUB", so category 3 ("SUB3") and a folder with DIRID 3 ("3")
// cannot collide in the one tree that holds both.
TEST(NetDiskRecordsTest, CategoriesAndFoldersAsTreeRecords) {
  const TNodeRec category = CategoryRecord({"3", "2", "rules"});
  EXPECT_EQ(category.Code, "SUB3");
  // A category names itself as its parent, and the tree built below still places it at the top.
  EXPECT_EQ(category.ParentCode, "SUB3");
  EXPECT_EQ(category.Name, "rules");
  EXPECT_EQ(category.Extra, (std::vector<std::string>{"", "N", "", ""}));
  EXPECT_TRUE(IsCategory(category));

  // Directly under its category (ROOTID "0"), and under its parent folder otherwise.
  const TNodeRec top = FolderRecord({"7", "0", "5", "docs", "3", "r/d7", "B2", "N", ";A1;"}, "A1");
  // PARENTID is "5" here, yet the parent expected is the category: ROOTID "0" decides, not
  // PARENTID.
  EXPECT_EQ(top.Code, "7");
  EXPECT_EQ(top.ParentCode, "SUB3");
  EXPECT_EQ(top.Name, "docs");
  // The order is path, upload flag, category number, upload list and owner. The list has lost its
  // leading marker: ";A1;" becomes "A1;".
  EXPECT_EQ(top.Extra, (std::vector<std::string>{"r/d7", "N", "3", "A1;", "B2"}));
  EXPECT_FALSE(IsCategory(top));
  const TNodeRec below = FolderRecord({"8", "7", "7", "sub", "3", "r/d8", "A1", "N", ""}, "A1");
  EXPECT_EQ(below.ParentCode, "7");
  // The row says "N", but the record is built for "A1", who owns the folder, so the flag is turned
  // to "Y".
  EXPECT_EQ(below.Extra[FolderUploadFlag], "Y") << "the owner's folder";
  EXPECT_EQ(below.Extra[FolderUploadList], "") << "UPLOADSTUFF NULL comes as the empty text";

  // A folder whose parent is not visible, or whose category is not loaded, stands at the top.
  TNodeTree tree;
  // Folder 9 names parent 4 and folder 10 category 6, neither of which is among the records. With
  // "rules" that makes three top nodes, while "docs" and "sub" hang below "rules".
  tree.BuildTree({category, top, FolderRecord({"9", "4", "4", "orphan", "3", "x", "B2", "N", ";"}, "A1"),
                  FolderRecord({"10", "0", "0", "lost", "6", "y", "B2", "N", ";"}, "A1"), below});
  ASSERT_EQ(tree.ChildCount(nullptr), 3);
  EXPECT_EQ(tree.Child(nullptr, 0)->Rec().Name, "rules");
  EXPECT_EQ(tree.Child(nullptr, 1)->Rec().Name, "orphan");
  EXPECT_EQ(tree.Child(nullptr, 2)->Rec().Name, "lost");
  // Goes down by first children: "rules", then "docs", then "sub". The assertion after it ends the
  // test before a null node could reach the path text.
  const TTreeNode* sub = tree.Child(tree.Child(tree.Child(nullptr, 0), 0), 0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(NodePathText(sub), "rules>docs>sub");
  EXPECT_EQ(NodePathText(tree.Child(nullptr, 0)), "rules");
}

TEST(NetDiskRecordsTest, DocumentRows) {
  TAllSysInfo directory;
  // Only B2 is entered, so C3 in the second row stands for an uploader the directory does not
  // know.
  directory.AddMan("B2", Gbk("李四"), "", "1");
  const TFileInfo known = FileInfoFromRow({"12", "200503070905011234B2", "plan", "doc", "2", "3", "7", "B2", "Y",
                                           Gbk("计划"), "text", "2005-03-07", "09:05:03"},
                                          &directory);
  EXPECT_EQ(known.FileId, "12");
  EXPECT_EQ(known.DirId, "7");
  EXPECT_EQ(known.UploaderName, Gbk("李四"));
  EXPECT_EQ(known.ModifyText, Gbk("是"));
  EXPECT_EQ(known.Topic, Gbk("计划"));
  // The time is cut to minutes: "2005-03-07" and "09:05:03" give "2005-03-07 09:05".
  EXPECT_EQ(known.UploadTime, "2005-03-07 09:05");
  EXPECT_EQ(DocumentName(known), "plan.doc");
  // An uploader who left the directory shows no name; any flag but "Y" reads "否"; a date that
  // carries a time keeps its first ten characters.
  const TFileInfo gone = FileInfoFromRow(
      {"13", "n", "readme", "", "2", "3", "7", "C3", "N", "t", "", "2005-03-07 10:00:00", "10:00:00"}, &directory);
  EXPECT_EQ(gone.UploaderName, "");
  EXPECT_EQ(gone.ModifyText, Gbk("否"));
  EXPECT_EQ(gone.UploadTime, "2005-03-07 10:00");
  EXPECT_EQ(DocumentName(gone), "readme") << "no dot without an extension";
}

// For a category the picture follows the library kind, 2 for "1" and 3 for "2", and the boolean
// changes nothing. A folder gives 0 and 1 in the two combinations tried.
TEST(NetDiskRecordsTest, PicturesOfTheNodes) {
  const TNodeRec category = CategoryRecord({"3", "1", "c"});
  const TNodeRec folder = FolderRecord(FolderRow("B2", "N", ""), "A1");
  EXPECT_EQ(NodePicture(folder, false, "1"), 0);
  EXPECT_EQ(NodePicture(folder, true, "2"), 1);
  EXPECT_EQ(NodePicture(category, false, "1"), 2);
  EXPECT_EQ(NodePicture(category, true, "1"), 2);
  EXPECT_EQ(NodePicture(category, false, "2"), 3);
  EXPECT_EQ(NodePicture(category, true, "2"), 3);
}

// Only the sign of the result is fixed, apart from 0 for texts equal without regard to ASCII case;
// a text that is the beginning of another comes first.
TEST(NetDiskRecordsTest, CompareTextFoldsAsciiOnly) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "abc"), 0);
  // 0xB1 is 177 unsigned and so comes after "z" (122); as a signed char it would be -79 and sort
  // before it.
  EXPECT_GT(CompareText("\xb1\xea", "z"), 0) << "bytes above 0x7F compare unsigned";
  // 0xEA and 0xCA differ by 0x20, the distance between ASCII small and capital letters, so a fold
  // applied to every byte would wrongly make these two equal.
  EXPECT_NE(CompareText("\xb1\xea", "\xb1\xca"), 0) << "GBK bytes are not folded";
}

// Name and extension are joined before folders are cut off, so "a" and "x/y" make "a.x/y" and
// leave "y". If no usable name remains, the server file name is taken, and if that fails too there
// is no name at all. The stored names are GBK, the expected ones are not.
TEST(NetDiskRecordsTest, LocalNamesAreOneComponent) {
  struct TCase {
    const char* name;
    std::string fileName, extName, fileNow;
    std::optional<std::string> local;
  } cases[] = {
      {"name and extension", Gbk("季度报表"), "xls", "S1", "季度报表.xls"},
      {"no trailing dot without an extension", "readme", "", "S1", "readme"},
      {"folders in the name are dropped", "../../etc/passwd", "", "S1", "passwd"},
      {"backslash folders as well", "..\\..\\boot", "ini", "S1", "boot.ini"},
      {"a slash in the extension", "a", "x/y", "S1", "y"},
      {"control bytes removed", "a\nb\x01", "txt", "S1", "ab.txt"},
      {"nothing usable: the server file name", "..", "",
       "20050307090501"
       "1234A1",
       "20050307090501"
       "1234A1"},
      {"invalid GBK: the server file name", "\x81\x20", "txt", "S2", "S2"},
      {"neither usable", "", "", "..", std::nullopt},
  };
  for (const TCase& c : cases) {
    TFileInfo info;
    info.FileName = c.fileName;
    info.ExtName = c.extName;
    info.FileNow = c.fileNow;
    // Comparing optionals keeps "no name" apart from an empty name.
    EXPECT_EQ(DocumentLocalName(info), c.local) << c.name;
  }
}

}  // namespace
}  // namespace arv::test
