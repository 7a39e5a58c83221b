// The file list: which files are listed, where, and what a refresh shows.
#include "arv/client/sendfile/send_file_list.h"

#include "arv/platform/core/gbk.h"
#include "sized_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Gives the names in list order, so a comparison checks the position as well as the content.
std::vector<std::string> Names(const TSendFileList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.Entries()) out.push_back(e.Path.filename().string());
  return out;
}

TEST(SendFileList, TryAddFileCases) {
  TTempFolder dir;
  const fs::path a = SizedFile(dir.Path(), "a.txt", 10);
  const fs::path b = SizedFile(dir.Path(), "b.txt", 20);
  // Needs a file system that tells case apart; otherwise this would overwrite b.txt and the row
  // for it below would fail.
  const fs::path bUpper = SizedFile(dir.Path(), "B.TXT", 30);
  SizedFile(dir.Path(), "sub/c.txt", 5);
  fs::create_symlink(a, dir.Path() / "link-to-a");
  const fs::path locked = SizedFile(dir.Path(), "locked.txt", 5);
  fs::permissions(locked, fs::perms::none);
  // The rights alone do not decide whether the file can be read, so the expectation further down
  // follows what the system says for this user.
  const bool canReadLocked = ::access(locked.c_str(), R_OK) == 0;  // root reads anyway

  struct Row {
    const char* what;
    fs::path path;
    bool append;
    bool added;
    bool empty;
    bool unfitName;
    std::vector<std::string> order;
  };
  // The rows run in order on one list, so each expected order builds on the rows before it. A file
  // is recognised by what it is, not by its spelling: a path through ".." and a link both lead to
  // the listed a.txt and are refused. With append false the file goes to the top. The files
  // created inside the table exist before the first row runs.
  const std::vector<Row> rows = {
      {"first file", a, true, true, false, false, {"a.txt"}},
      {"appended", b, true, true, false, false, {"a.txt", "b.txt"}},
      {"same path again", b, true, false, false, false, {"a.txt", "b.txt"}},
      {"same file, other spelling", dir.Path() / "sub" / ".." / "." / "a.txt", true, false, false, false,
       {"a.txt", "b.txt"}},
      {"a link to a listed file", dir.Path() / "link-to-a", true, false, false, false, {"a.txt", "b.txt"}},
      {"another file whose name differs in case only", bUpper, false, true, false, false,
       {"B.TXT", "a.txt", "b.txt"}},
      {"empty file", SizedFile(dir.Path(), "empty.txt", 0), true, false, true, false, {"B.TXT", "a.txt", "b.txt"}},
      {"missing file", dir.Path() / "missing.txt", true, false, false, false, {"B.TXT", "a.txt", "b.txt"}},
      {"a folder", dir.Path() / "sub", true, false, false, false, {"B.TXT", "a.txt", "b.txt"}},
      {"colon in the name", SizedFile(dir.Path(), "plan:v2.txt", 4), true, false, false, true,
       {"B.TXT", "a.txt", "b.txt"}},
      {"name GBK cannot hold", SizedFile(dir.Path(), "smile\xF0\x9F\x98\x80.txt", 4), true, false, false, true,
       {"B.TXT", "a.txt", "b.txt"}},
      {"Chinese name, at the top", SizedFile(dir.Path(), "计划.doc", 7), false, true, false, false,
       {"计划.doc", "B.TXT", "a.txt", "b.txt"}},
  };
  TSendFileList list;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Fresh for each row, so a mark set by one file cannot be taken for the result of the next.
    TAddMarks marks;
    EXPECT_EQ(list.TryAddFile(row.path, marks, row.append), row.added);
    EXPECT_EQ(marks.empty, row.empty);
    EXPECT_EQ(marks.unfitName, row.unfitName);
    EXPECT_EQ(Names(list), row.order);
  }
  TAddMarks marks;
  EXPECT_EQ(list.TryAddFile(locked, marks, true), canReadLocked) << "an unreadable file is skipped";
  // Neither mark is set, so a caller that builds its warnings from the marks has nothing to report
  // here.
  EXPECT_FALSE(marks.empty || marks.unfitName) << "and silently";
  EXPECT_EQ(list.Entries().front().FileName, Utf8ToGbk("计划.doc")) << "the bundle keeps GBK names";
}

// Listing a file and measuring it are separate steps: sizes, texts, total and held files are
// checked after RefreshFileList, which also drops what has disappeared.
TEST(SendFileList, RefreshTakesSizesHoldsFilesAndRoundsKiloBytes) {
  TTempFolder dir;
  const fs::path a = SizedFile(dir.Path(), "a.bin", 1536);
  const fs::path b = SizedFile(dir.Path(), "b.bin", 2560);
  const fs::path c = SizedFile(dir.Path(), "c.bin", 513);
  TSendFileList list;
  TAddMarks marks;
  for (const auto& p : {a, b, c}) ASSERT_TRUE(list.TryAddFile(p, marks, true));
  list.RefreshFileList();
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.HeldCount(), 3);
  // 1536 / 1024 is 1.5 and goes up to the even 2; 2560 / 1024 is 2.5 and goes down to 2. 513 bytes
  // are just over half a kilobyte and become 1.
  EXPECT_EQ(list.Entries()[0].SizeText, "2 KB");
  EXPECT_EQ(list.Entries()[1].SizeText, "2 KB") << "halves go to the even number";
  EXPECT_EQ(list.Entries()[2].SizeText, "1 KB");
  EXPECT_EQ(list.Entries()[1].BytesText, "2560");
  EXPECT_EQ(list.TotalSize(), 1536 + 2560 + 513);

  // Sizes are taken anew, and a file that went away leaves the list and its set.
  SizedFile(dir.Path(), "a.bin", 4096);
  // Works although the list holds the file, since a POSIX system lets an open file be deleted.
  fs::remove(b);
  list.RefreshFileList();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Entries()[0].Bytes, 4096);
  // This is 4609, the same sum as before the change, because 1536 + 2560 is also 4096. The checks
  // of the count and of Bytes are the ones that show the new state.
  EXPECT_EQ(list.TotalSize(), 4096 + 513);
  EXPECT_EQ(list.HeldCount(), 2);
  // The path must leave the set of listed files together with its entry, or the file could not be
  // added again.
  EXPECT_FALSE(list.IsListed(b));

  // An index past the end is refused and changes nothing.
  EXPECT_FALSE(list.Remove(5));
  EXPECT_TRUE(list.Remove(0));
  EXPECT_FALSE(list.IsListed(a)) << "a removed file can be listed again";
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.HeldCount(), 0);
  EXPECT_EQ(list.TotalSize(), 0);
}

}  // namespace
}  // namespace arv::test
