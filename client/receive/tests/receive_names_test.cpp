// Numbered names, local names made from the names as sent, and the files of the two folders.
#include "arv/client/receive/receive_files.h"
#include "arv/client/receive/receive_names.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "arv/platform/core/gbk.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Checks the name functions with tables of input and result, and the file functions on real
// temporary folders, where permission bits and file contents are read back from the disk. The
// names build on each other: a sent name is cut to one local component, and a number is added when
// that name is taken. The tests share no state, as each one that touches the disk makes its own
// TTempFolder.
TEST(NumberedNameTest, Rules) {
  // The number goes before the last dot, or at the end if there is none. A leading dot counts as
  // well, so ".profile" becomes "(1).profile". A number already present is not raised: "a(1).txt"
  // gives "a(1)(1).txt".
  const struct {
    const char* name;
    int n;
    const char* expected;
  } rows[] = {
      {"a.txt", 1, "a(1).txt"},       {"report.doc", 2, "report(2).doc"}, {"README", 1, "README(1)"},
      {".profile", 1, "(1).profile"}, {"a.tar.gz", 3, "a.tar(3).gz"},     {"a.", 1, "a(1)."},
      {"a(1).txt", 1, "a(1)(1).txt"}, {"x.txt", 12, "x(12).txt"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MakeNumberedName(row.name, row.n), row.expected);
  }
  // GBK: the dot is found behind two-byte characters.
  EXPECT_EQ(MakeNumberedName(Gbk("报表.xls"), 1), Gbk("报表(1).xls"));
}

TEST(NumberedNameTest, FirstFreeNameSkipsTakenNamesWithoutRegardToCase) {
  EXPECT_EQ(FirstFreeName("a.txt", {}), "a.txt");
  // "A.TXT" blocks "a.txt" although the case differs, and the result keeps the case of the wanted
  // name.
  EXPECT_EQ(FirstFreeName("a.txt", {"A.TXT"}), "a(1).txt");
  // a.txt, a(1).txt and a.txt: the third becomes a(2).txt.
  EXPECT_EQ(FirstFreeName("a.txt", {"a.txt", "a(1).txt"}), "a(2).txt");
}

TEST(SafeLocalNameTest, KeepsOneComponentOnly) {
  // Both "/" and "\" separate, and the part after the last one is kept: "..\..\boot.ini" gives
  // "boot.ini", while "dir/" leaves nothing and is refused. Control characters are dropped before
  // the result is judged, so a lone 1B is refused too. Input is GBK, output UTF-8. Some literals
  // are split because a hex escape would otherwise take the next letter as a digit.
  const struct {
    std::string sent;  // GBK
    std::optional<std::string> local;
  } rows[] = {
      {"plain.txt", "plain.txt"},
      {"../../etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {"/abs/path.txt", "path.txt"},
      {"dir/", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {"a\x01" "b\x7F" "c\n.txt", "abc.txt"},
      {"\x1B", std::nullopt},
      {"...", "..."},
      {".profile", ".profile"},
      {Gbk("季度报表.doc"), "季度报表.doc"},
      // The trail byte 5C of a two-byte character is no "\".
      {"\x81\x5C" "x.txt", "乗x.txt"},
      {"bad\xFF.txt", std::nullopt},  // no GBK text
      {"half\x81", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sent);
    const std::optional<std::string> local = SafeLocalName(row.sent);
    EXPECT_EQ(local, row.local);
    // Holds for any accepted name, whatever its row expects: joined to a folder, it cannot lead
    // out of it.
    if (local) {
      EXPECT_EQ(local->find('/'), std::string::npos);
      EXPECT_NE(*local, "..");
    }
  }
}

TEST(PrivateTempFolderTest, CreatedPrivateAndRefusedWhenOpenToOthers) {
  TTempFolder base;
  const auto folder = PrivateTempFolder(base.Path());
  ASSERT_TRUE(folder);
  struct stat st {};
  // lstat does not follow links, so it describes the entry itself and not what a link points to.
  ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
  // The mask removes the file type, leaving the permission bits: the owner may do everything,
  // others nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateTempFolder(base.Path()), folder) << "the same folder next time";

  ::chmod(folder->c_str(), 0755);
  // The error text is optional; the other calls leave the argument out.
  std::string error;
  EXPECT_FALSE(PrivateTempFolder(base.Path(), &error));
  EXPECT_FALSE(error.empty());

  fs::remove(*folder);
  // The link leads to a real folder of the same user, so it is the link itself that gets refused.
  fs::create_directory_symlink(base.Path(), *folder);
  EXPECT_FALSE(PrivateTempFolder(base.Path())) << "a link in its place is not followed";
}

TEST(PrivateTempFolderTest, TwoOpensInOneSecondGetTwoFiles) {
  TTempFolder folder;
  std::tm now{};
  // Year 105 is 2005 and month 2 is March, so the stamp for 09:05:03 reads 050307090503.
  now.tm_year = 105;
  now.tm_mon = 2;
  now.tm_mday = 7;
  now.tm_hour = 9;
  now.tm_min = 5;
  now.tm_sec = 3;
  // The call creates the file as well as naming it, which is why the second call finds the name
  // taken and moves on to "-1".
  const auto first = ReserveOpenTempFile(folder.Path(), now, "doc");
  const auto second = ReserveOpenTempFile(folder.Path(), now, "doc");
  const auto bare = ReserveOpenTempFile(folder.Path(), now, "");
  // Without its extension this name equals the bare one reserved just before, hence the "-1"
  // expected below.
  const auto odd = ReserveOpenTempFile(folder.Path(), now, "a/b");
  ASSERT_TRUE(first && second && bare && odd);
  EXPECT_EQ(first->filename(), "OATEMP050307090503.doc");
  EXPECT_EQ(second->filename(), "OATEMP050307090503-1.doc");
  EXPECT_EQ(bare->filename(), "OATEMP050307090503");
  EXPECT_EQ(odd->filename(), "OATEMP050307090503-1") << "an extension with a separator is left out";
  EXPECT_EQ(odd->parent_path(), folder.Path());
  struct stat st {};
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  // Readable and writable for the owner alone from the moment it is reserved, before any content
  // arrives.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TempSiblingTest, CommitReplacesDropKeepsTheTarget) {
  TTempFolder folder;
  const fs::path target = folder.Path() / "a.txt";
  WriteFileBytes(target, "old");
  // Created in the target's own folder and therefore on the same file system, which replacing a
  // file by renaming needs.
  const auto temp = CreateTempSibling(folder.Path());
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->parent_path(), folder.Path());
  WriteFileBytes(*temp, "new");
  const auto other = CreateTempSibling(folder.Path());
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *temp);
  DropTempSibling(*other);
  EXPECT_FALSE(fs::exists(*other));
  // The new content is already on disk at this point, but the target keeps the old until the
  // commit.
  EXPECT_EQ(ReadFileBytes(target), "old");
  ASSERT_TRUE(CommitTempSibling(*temp, target));
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_FALSE(fs::exists(*temp));

  fs::create_directory(folder.Path() / "dir");
  const auto third = CreateTempSibling(folder.Path());
  ASSERT_TRUE(third);
  EXPECT_FALSE(CommitTempSibling(*third, folder.Path() / "dir")) << "a folder of the name stays";
  // A failed commit removes the temporary file as well, so the caller has nothing left to drop.
  EXPECT_FALSE(fs::exists(*third));
}

}  // namespace
}  // namespace arv::test
