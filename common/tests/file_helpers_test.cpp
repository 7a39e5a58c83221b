/*
 * Checks tree copying and deletion, free space, path shortening, text splitting, replacement in
 * files, the product title and the program's own folder. FileHelpersTest gives each test a new
 * temporary root with an "outside" folder beside the trees; links lead there, and its unchanged
 * content shows that no walk went through them. Failures are provoked with the immutable flag,
 * because file modes do not stop root. Where that flag cannot be set, the checks that need it are
 * left out.
 */
#include "arv/common/file_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// The mode is set after the file exists, so the process's umask does not alter it. SetUp writes
// below outside_ without creating it, so making parent folders is left to WriteFileBytes.
void WriteFile(const fs::path& file, const std::string& text, fs::perms mode = fs::perms(0644)) {
  WriteFileBytes(file, text);
  fs::permissions(file, mode);
}

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky. A link is not followed.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Marks a file immutable, so that nothing (root included) can delete or replace it.
class TImmutableFile {
 public:
  // ok_ stays false if the file cannot be opened, or if the file system or missing rights refuse
  // the flag, so a test has to ask Ok() before it counts on a failure.
  explicit TImmutableFile(fs::path file) : file_(std::move(file)) { ok_ = SetFlag(true); }
  // While the flag is set the file could not be removed with its temporary folder. It is cleared
  // only if this object managed to set it.
  ~TImmutableFile() {
    if (ok_) SetFlag(false);
  }
  bool Ok() const { return ok_; }

 private:
  bool SetFlag(bool on) {
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      // The ioctl replaces the whole set of flags, so the present ones are read first and a single
      // bit is changed.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }
  fs::path file_;
  bool ok_ = false;
};

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outside_ = root_ / "outside";
    WriteFile(outside_ / "file", "outside file");
    WriteFile(outside_ / "dir" / "secret", "secret");
  }

  // A source tree with every kind of entry the walks meet.
  fs::path MakeSourceTree() {
    fs::path src = root_ / "src";
    WriteFile(src / "a.txt", "hello", fs::perms(0640));
    WriteFile(src / "sub" / "b.bin", "abc", fs::perms(0755));
    WriteFile(src / "sub" / "deeper" / "c", "", fs::perms(0600));
    WriteFile(src / "ro" / "d", "dd");
    // The folder loses its write permission only after "d" is in it; in the other order a user
    // other than root could not create the file.
    fs::permissions(src / "ro", fs::perms(0555));
    fs::create_symlink(outside_ / "file", src / "link-file");
    fs::create_symlink(outside_ / "dir", src / "link-dir");
    // The target is relative, so the copied link leads to the copy's own "a.txt", while the two
    // links above keep pointing outside the tree.
    fs::create_symlink("a.txt", src / "rel");
    EXPECT_EQ(::mkfifo((src / "fifo").c_str(), 0644), 0);
    return src;
  }

  // root_ takes its value from this member, so the order of the two must stay.
  TTempFolder temp_;
  fs::path root_ = temp_.Path();
  fs::path outside_;
};

TEST_F(FileHelpersTest, CopyTreeCopiesFilesModesAndLinksButNoSpecialFiles) {
  fs::path src = MakeSourceTree();
  fs::path dst = root_ / "dst" / "new" / "deep";
  std::map<fs::path, std::uint64_t> events;
  // The map alone would hide a file reported twice, because the second event lands on the same
  // key.
  int eventCount = 0;
  ASSERT_TRUE(CopyTree(src, dst, [&](const fs::path& p, std::uint64_t size) {
    ++eventCount;
    events[p] = size;
  }));

  EXPECT_EQ(ReadFileBytes(dst / "a.txt"), "hello");
  EXPECT_EQ(Mode(dst / "a.txt"), 0640u);
  EXPECT_EQ(ReadFileBytes(dst / "sub" / "b.bin"), "abc");
  EXPECT_EQ(Mode(dst / "sub" / "b.bin"), 0755u);
  EXPECT_TRUE(fs::is_regular_file(dst / "sub" / "deeper" / "c"));
  EXPECT_EQ(ReadFileBytes(dst / "ro" / "d"), "dd");
  // The copied mode forbids writing, so a copy run by a user other than root has to put "d" in
  // place before it sets this mode.
  EXPECT_EQ(Mode(dst / "ro"), 0555u) << "a created folder keeps its source folder's mode";

  for (const char* link : {"link-file", "link-dir", "rel"}) {
    SCOPED_TRACE(link);
    EXPECT_TRUE(fs::is_symlink(dst / link)) << "copied as a link";
    EXPECT_EQ(fs::read_symlink(dst / link), fs::read_symlink(src / link));
  }
  // Opening a FIFO for reading blocks until a writer comes, so copying it like a file could hang.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "fifo"))) << "FIFOs are not copied";

  std::map<fs::path, std::uint64_t> expected{
      {dst / "a.txt", 5}, {dst / "sub" / "b.bin", 3}, {dst / "sub" / "deeper" / "c", 0}, {dst / "ro" / "d", 2}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(eventCount, 4) << "one event per file, none for links";

  // The iterator does not follow links to folders by default, so only the copied tree itself is
  // searched for leftover temporary names.
  for (const auto& entry : fs::recursive_directory_iterator(dst)) {
    EXPECT_EQ(entry.path().filename().string().find(".arvtmp"), std::string::npos) << entry.path();
  }
  // A user other than root could not delete "d" from a folder without write permission, so the
  // clean-up of the temporary folder needs both modes restored.
  fs::permissions(dst / "ro", fs::perms(0755));
  fs::permissions(src / "ro", fs::perms(0755));
}

TEST_F(FileHelpersTest, CopyTreeReplacesTargetsWithoutWritingThroughThem) {
  fs::path src = root_ / "src";
  WriteFile(src / "readonly", "new");
  WriteFile(src / "linked", "new linked");
  WriteFile(src / "sub" / "x", "x");
  fs::path dst = root_ / "dst";
  // The old text is longer than the new one, so writing over it without truncation would leave a
  // visible tail.
  WriteFile(dst / "readonly", "old old", fs::perms(0444));
  fs::create_symlink(outside_ / "file", dst / "linked");
  // The source has a real folder of this name; following the link would put "x" into the outside
  // folder.
  fs::create_symlink(outside_ / "dir", dst / "sub");

  ASSERT_TRUE(CopyTree(src, dst, nullptr));
  EXPECT_EQ(ReadFileBytes(dst / "readonly"), "new");
  EXPECT_EQ(Mode(dst / "readonly"), 0644u) << "the source's mode, not the old target's";
  EXPECT_FALSE(fs::is_symlink(dst / "linked"));
  EXPECT_EQ(ReadFileBytes(dst / "linked"), "new linked");
  EXPECT_EQ(ReadFileBytes(outside_ / "file"), "outside file") << "a target link is replaced, never written through";
  EXPECT_FALSE(fs::exists(outside_ / "dir" / "x")) << "a link in the target is not copied into";
}

TEST_F(FileHelpersTest, CopyTreeOfMissingOrEmptySource) {
  // A missing source counts as success and creates nothing, whereas an empty one creates the
  // target together with its missing parents.
  EXPECT_TRUE(CopyTree(root_ / "missing", root_ / "dst1", nullptr));
  EXPECT_FALSE(fs::exists(root_ / "dst1"));
  fs::create_directory(root_ / "empty");
  EXPECT_TRUE(CopyTree(root_ / "empty", root_ / "dst2" / "x", nullptr));
  EXPECT_TRUE(fs::is_directory(root_ / "dst2" / "x"));
}

TEST_F(FileHelpersTest, DeleteTreeRemovesLinksButNotWhatTheyPointTo) {
  fs::path src = MakeSourceTree();
  // Deleting "d" takes write permission on its folder, not on the file.
  fs::permissions(src / "ro", fs::perms(0755));
  ASSERT_TRUE(DeleteTree(src));
  EXPECT_FALSE(fs::exists(fs::symlink_status(src)));
  EXPECT_EQ(ReadFileBytes(outside_ / "file"), "outside file");
  EXPECT_EQ(ReadFileBytes(outside_ / "dir" / "secret"), "secret");

  fs::create_symlink(outside_ / "dir", root_ / "link-to-dir");
  EXPECT_TRUE(DeleteTree(root_ / "link-to-dir")) << "a link is no folder";
  EXPECT_TRUE(fs::exists(outside_ / "dir" / "secret"));
  EXPECT_TRUE(DeleteTree(root_ / "missing"));
}

TEST_F(FileHelpersTest, DeleteTreeWithProgressReportsEachFileBeforeItGoes) {
  fs::path src = MakeSourceTree();
  fs::permissions(src / "ro", fs::perms(0755));
  std::map<fs::path, std::uint64_t> events;
  ASSERT_TRUE(DeleteTreeWithProgress(src, [&](const fs::path& p, std::uint64_t size) {
    EXPECT_TRUE(fs::exists(p)) << "reported before the delete: " << p;
    EXPECT_TRUE(events.emplace(p, size).second) << "reported twice: " << p;
  }));
  // Links, the FIFO and folders are deleted as well but raise no event, so only four entries are
  // expected.
  std::map<fs::path, std::uint64_t> expected{
      {src / "a.txt", 5}, {src / "sub" / "b.bin", 3}, {src / "sub" / "deeper" / "c", 0}, {src / "ro" / "d", 2}};
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(fs::exists(fs::symlink_status(src)));
  EXPECT_TRUE(fs::exists(outside_ / "dir" / "secret"));
}

TEST_F(FileHelpersTest, DeleteTreeFailureEndsOnlyItsOwnLevel) {
  fs::path top = root_ / "top";
  WriteFile(top / "stuck", "x");
  WriteFile(top / "sub" / "stuck", "x");
  {
    // The inner block clears the flag at its end, so that the second half can delete this same
    // file.
    TImmutableFile stuck(top / "stuck");
    if (!stuck.Ok()) GTEST_SKIP() << "cannot make a file undeletable here";
    EXPECT_FALSE(DeleteTree(top)) << "a file directly inside could not be deleted";
    EXPECT_TRUE(fs::exists(top / "stuck"));
  }
  // Both files are written again because the failed call may already have deleted "sub"; the
  // second half does not depend on how far it came.
  WriteFile(top / "stuck", "x");
  WriteFile(top / "sub" / "stuck", "x");
  TImmutableFile deeper(top / "sub" / "stuck");
  ASSERT_TRUE(deeper.Ok());
  // The result speaks for the top level only: "sub/stuck" is still there, and with it both
  // folders, so True does not mean that the tree is gone.
  EXPECT_TRUE(DeleteTree(top)) << "a failure one level down still gives True";
  EXPECT_TRUE(fs::exists(top / "sub" / "stuck"));
  EXPECT_FALSE(fs::exists(top / "stuck"));
}

TEST_F(FileHelpersTest, FreeSpaceOfTheNearestExistingFolder) {
  std::int64_t here = DriveFreeSpace(root_);
  ASSERT_GT(here, 0);
  std::int64_t later = CheckPathFreeSpace(root_ / "not" / "yet" / "there");
  EXPECT_GT(later, 0);
  // Other processes may use the disk between the two calls, so the values may differ by up to 1
  // GiB.
  EXPECT_LT(std::abs(later - here), std::int64_t{1} << 30) << "the same file system";

  WriteFile(root_ / "file", "x");
  struct Case {
    fs::path path;
    const char* why;
  } invalid[] = {
      {"", "empty"},
      {"relative/folder", "not absolute"},
      {root_ / "file" / "below", "below a file"},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.why);
    // With -1 an unusable path stays distinct from a full disk, which has 0 bytes free.
    EXPECT_EQ(CheckPathFreeSpace(c.path), -1);
  }
  // Unlike CheckPathFreeSpace, this function does not climb to the nearest existing folder.
  EXPECT_EQ(DriveFreeSpace(root_ / "missing"), -1);
}

TEST(ShortenPath, Table) {
  struct Case {
    const char* path;
    std::size_t maxLen;
    const char* expected;
  } cases[] = {
      {"/opt/Program Files/Arvona/lumOA", 56, "/opt/Program Files/Arvona/lumOA"},
      {"/opt/Program Files/Arvona/lumOA", 20, "/.../Arvona/lumOA"},
      {"/aa/bbb/cc", 14, "/aa/bbb/cc"},   // every part fits
      {"/aa/bbb/cc", 11, "/.../bbb/cc"},
      {"/aa/bbb/cc", 10, "/.../cc"},      // equal to the limit no longer fits
      {"opt/x/abcdefghij", 12, "opt/...hij"},  // first and last too long: last cut by len(first) + 4
      {"/x/abc\xE4\xB8\xAD\xE6\x96\x87", 8, "/...\xE6\x96\x87"},  // never cut inside a character
      {"", 20, ""},
  };
  // A path can be shortened although it is within the limit: "/aa/bbb/cc" has 10 bytes, is kept at
  // 14 and shortened at 11. For "opt/x/abcdefghij" the last part loses 3 + 4 = 7 bytes, which
  // leaves "hij". In the row after it the first part is empty, so the cut is 4 bytes; it would end
  // inside the first CJK character, so the rest of that character goes too.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.maxLen));
    EXPECT_EQ(ShortenPath(c.path, c.maxLen), c.expected);
  }
}

TEST(SplitText, Table) {
  struct Case {
    const char* text;
    TStringList expected;
  } cases[] = {
      {"a\\b", {"a", "b"}},
      {"a\\b\\", {"a", "b", ""}},
      {"\\\\s", {"", "", "s"}},
      {"abc", {"abc"}},
      {"\xD5\x5C", {"\xD5", ""}},  // byte-wise: a trail byte 0x5C splits too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The number of pieces is the number of separators plus one, so leading, trailing and doubled
    // separators give empty pieces.
    auto pieces = SplitText(c.text, '\\');
    ASSERT_TRUE(pieces.has_value());
    EXPECT_EQ(*pieces, c.expected);
  }
  // An empty text gives no list at all, not a list with one empty piece, so callers have to test
  // the result before using it.
  EXPECT_FALSE(SplitText("", '\\').has_value());
}

TEST_F(FileHelpersTest, ReplaceInFileRewritesEachLineWithCrLf) {
  struct Case {
    const char* content;
    const char* oldText;
    const char* newText;
    const char* expected;
  } cases[] = {
      {"Port 2000\r\nListen x\nlast x", "x", "y z,", "Port 2000\r\nListen y z,\r\nlast y z,\r\n"},
      {"aaa\r\r\n", "aa", "b", "ba\r\n\r\n"},  // lone CR ends a line; no overlap
      {"", "a", "b", ""},
      {"ab\nab\n", "ab", "", "\r\n\r\n"},
  };
  fs::path file = root_ / "conf" / "httpd.conf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(file, c.content, fs::perms(0640));
    // In "aaa" the search goes on behind the replaced "aa", giving "ba". The lone CR then ends
    // that line, and the CR LF behind it ends a second, empty one. A last line without an end gets
    // one, but an empty file stays empty.
    EXPECT_TRUE(ReplaceInFile(file, c.oldText, c.newText));
    EXPECT_EQ(ReadFileBytes(file), c.expected);
    EXPECT_EQ(Mode(file), 0640u);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "conf"), fs::directory_iterator()), 1)
      << "no temporary file left";
  EXPECT_FALSE(ReplaceInFile(root_ / "missing.conf", "a", "b"));

  TImmutableFile locked(file);
  if (locked.Ok()) {
    // A missing file is answered with false, but a rewrite that fails throws, so callers have to
    // reckon with both.
    EXPECT_THROW(ReplaceInFile(file, "a", "b"), fs::filesystem_error);
  }
}

TEST_F(FileHelpersTest, ProductTitleFromTheSourceTreeOrTheDefault) {
  const std::string defaultTitle = "OA\xD7\xD4\xB6\xAF\xBB\xAF\xB0\xEC\xB9\xAB\xCF\xB5\xCD\xB3";
  EXPECT_EQ(GetProductTitle(root_), defaultTitle);
  fs::path ini = root_ / "lumOA" / "oa" / "config" / "config.ini";
  WriteFile(ini, "[IMAGE]\r\nLOGO=x\r\n");
  EXPECT_EQ(GetProductTitle(root_), defaultTitle) << "key missing";
  // The blank behind "=" is not part of the value, and the bytes come back without conversion.
  WriteFile(ini, "[image]\r\ntoolbar = \xCE\xD2\xB5\xC4OA\r\n");
  EXPECT_EQ(GetProductTitle(root_), "\xCE\xD2\xB5\xC4OA");
}

TEST(ExeFolder, IsTheFolderOfThisProgram) {
  fs::path folder = ExeFolder();
  // The trailing slash lets callers append a file name to the text directly.
  EXPECT_EQ(folder.string().back(), '/');
  // This ties the test to the name of its own binary: renaming the build target breaks it.
  EXPECT_TRUE(fs::exists(folder / "common_file_tests"));
}

}  // namespace
}  // namespace arv::test
