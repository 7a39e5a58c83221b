/*
 * Exercises the file helpers on real pipes and temporary folders. The transfer tests use data too
 * large for one system call, and the reading test tells three outcomes apart by status, content
 * and error text. The replacement tests check content, mode and the folder listing, since a
 * leftover temporary file would show only there.
 */
#include "arv/platform/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "arv/testsupport/child_jobs.h"
#include "arv/testsupport/temp_folder.h"

namespace arv {
namespace {

namespace fs = std::filesystem;
using test::FolderEntries;
using test::ModeOf;
using test::ReadFileBytes;
using test::TTempFolder;
using test::WriteFileBytes;

// More than a pipe holds and more than one read buffer: the transfers have to go on after short
// reads and writes.
std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  // The values repeat every 251 bytes, which does not divide a power-of-two buffer, so a block
  // that is lost, doubled or out of place changes the comparison.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 % 251);
  return out;
}

TEST(FileIo, WriteAllAndReadExactlyMoveEveryByteThroughAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const std::string data = Pattern(1 << 20);
  // Writing needs its own thread: WriteAll blocks once the pipe is full, until the reader below
  // takes something out. Closing the write end afterwards is what lets the last read see the end.
  std::thread writer([&] {
    EXPECT_TRUE(WriteAll(fds[1], data));
    ::close(fds[1]);
  });
  std::string got(data.size(), '\0');
  EXPECT_TRUE(ReadExactly(fds[0], got.data(), got.size()));
  writer.join();
  EXPECT_EQ(got, data);
  char one = 0;
  EXPECT_FALSE(ReadExactly(fds[0], &one, 1)) << "the data ended";
  ::close(fds[0]);
}

TEST(FileIo, ReadWholeFileTellsContentMissingAndFailedApart) {
  TTempFolder temp;
  const std::string big = Pattern(200000);
  WriteFileBytes(temp.Path() / "big", big);
  // The old text shows whether the call replaces the content or appends to it.
  std::string content = "stale";
  std::string error;
  EXPECT_EQ(ReadWholeFile(temp.Path() / "big", content, &error), TReadStatus::Ok);
  EXPECT_EQ(content, big);

  content = "stale";
  EXPECT_EQ(ReadWholeFile(temp.Path() / "missing", content, &error), TReadStatus::Missing);
  EXPECT_TRUE(content.empty());
  EXPECT_TRUE(error.empty()) << "a missing file is no failure";

  EXPECT_EQ(ReadWholeFile(temp.Path(), content, &error), TReadStatus::Failed) << "a folder cannot be read";
  EXPECT_FALSE(error.empty());
}

TEST(FileIo, ReplaceFileKeepsOrSetsTheModeAsAsked) {
  struct Case {
    const char* name;
    bool exists;
    TReplaceMode how;
    mode_t expected;
  } cases[] = {
      {"new file", false, TReplaceMode::KeepExisting, 0640},
      {"existing file keeps its mode", true, TReplaceMode::KeepExisting, 0600},
      {"existing file forced", true, TReplaceMode::Force, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTempFolder temp;
    const fs::path file = temp.Path() / "f.txt";
    if (c.exists) {
      // Longer than the new content, so that overwriting without truncation would leave a tail.
      // The 0600 set next differs from the requested 0640, which tells keeping and forcing apart.
      WriteFileBytes(file, "old content that is longer");
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    }
    std::string error;
    ASSERT_TRUE(ReplaceFile(file, "new", 0640, &error, c.how)) << error;
    EXPECT_EQ(ReadFileBytes(file), "new");
    EXPECT_EQ(ModeOf(file), c.expected);
    EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"f.txt"}) << "no temporary file left";
  }
}

TEST(FileIo, AFailedReplaceLeavesNothingBehind) {
  TTempFolder temp;
  std::string error;
  // With the folder missing, not even the temporary file can be created; the second half fails one
  // step later.
  EXPECT_FALSE(ReplaceFile(temp.Path() / "no-folder" / "f.txt", "x", 0644, &error));
  EXPECT_FALSE(error.empty());

  // The rename fails (a folder is in the way), after the temporary file was written.
  fs::create_directories(temp.Path() / "sub" / "inner");
  error.clear();
  // A file cannot be renamed over a folder, so the target has to survive with its content.
  EXPECT_FALSE(ReplaceFile(temp.Path() / "sub", "new", 0644, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::is_directory(temp.Path() / "sub" / "inner"));
  EXPECT_EQ(FolderEntries(temp.Path()), std::vector<std::string>{"sub"}) << "the temporary file is removed";
}

}  // namespace
}  // namespace arv
