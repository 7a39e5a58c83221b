// The updater's work on real files: what is replaced, kept, deleted and started in each way the
// work can end, and what the user is asked.
#include "arv/updater/apply_update.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/signed_update.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;

// Answers Take from a queue (true when empty) and counts the calls.
class TFakeClientLock : public TClientLockWait {
 public:
  bool Take() override {
    ++takes;
    bool answer = true;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    held = answer;
    return answer;
  }
  void Release() override {
    ++releases;
    held = false;
  }
  std::deque<bool> answers;
  int takes = 0;
  int releases = 0;
  // Follows the last Take until Release, so the Start callback can see whether the lock is free at
  // that moment.
  bool held = false;
};

// The mask drops the file type bits and keeps permissions with setuid, setgid and sticky. A file
// that cannot be read gives 0, which never equals the 0751 the tests expect.
mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class ApplyUpdateTest : public ::testing::Test {
 protected:
  // The table tests call this again for rows that need a fresh start, so it must restore the files
  // and all three texts completely.
  void SetUp() override {
    // The mode set below, 0751, is neither 0644 nor 0755, so a replacement that used a common
    // default instead of the old file's mode would show.
    WriteFileBytes(oldProgram_, OldBytes);
    ::chmod(oldProgram_.c_str(), 0751);
    WriteFileBytes(download_, SignedBytes(key_.File(), TUpdateRole::Client, NewBytes));
    texts_.OldProgram = *Utf8ToGbk(oldProgram_.string());
    // The quotes are needed because the program's folder has a blank in its name; without them the
    // path would split into two words.
    texts_.CommandLine = "\"" + texts_.OldProgram + "\" --again";
    texts_.Downloaded = *Utf8ToGbk(download_.string());
  }

  TApplyOutcome Run() {
    TApplyUpdateDeps deps;
    deps.Key = key_.PublicKey();
    deps.CurrentFolder = dir_.Path() / "current";
    deps.ClientLock = &lock_;
    deps.DispatchPending = [this] { ++dispatched_; };
    // Records the program first and its arguments after it, in one flat list that the tests
    // compare as a whole.
    deps.Start = [this](const fs::path& program, const std::vector<std::string>& args) {
      started_.push_back(program.string());
      for (const auto& a : args) started_.push_back(a);
      // Checked inside the callback because the order of release and start can no longer be seen
      // once Run has returned.
      EXPECT_FALSE(lock_.held) << "the client starts only once the lock is free again";
    };
    return ApplyUpdate(texts_, deps);
  }
  std::vector<std::string> Boxes() const { return BoxTexts(boxes_); }
  // The program's bytes and mode are both compared, since a rewrite with the same content could
  // still change the mode.
  void ExpectNothingReplaced() {
    EXPECT_EQ(ReadFileBytes(oldProgram_), OldBytes);
    EXPECT_EQ(ModeOf(oldProgram_), 0751u);
    EXPECT_TRUE(started_.empty());
  }

  const std::string OldBytes = "old client program";
  const std::string NewBytes = "new client program \x01\x02";
  // Must stay declared before oldProgram_ and download_: members are initialised in declaration
  // order, and both paths are built from dir_.Path().
  TTempFolder dir_;
  TTestSigningKey key_;
  fs::path oldProgram_ = dir_.Path() / "Kelvaro OA" / "Tallyhive";
  fs::path download_ = dir_.Path() / "private" / "TallyhiveClient.tmp";
  TUpdaterTexts texts_;
  TFakeClientLock lock_;
  TFakeMessageBox boxes_;
  int dispatched_ = 0;
  std::vector<std::string> started_;
};

TEST_F(ApplyUpdateTest, ReplacesKeepsTheModeDeletesTheDownloadAndStartsOnYes) {
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(Run(), TApplyOutcome::Replaced);
  EXPECT_EQ(ReadFileBytes(oldProgram_), NewBytes) << "the program without its signature";
  EXPECT_EQ(ModeOf(oldProgram_), 0751u) << "the new file keeps the old one's mode";
  EXPECT_FALSE(fs::exists(download_));
  EXPECT_EQ(dispatched_, 1);
  EXPECT_EQ(lock_.takes, 2) << "before the copy and before the start";
  EXPECT_EQ(lock_.releases, 2);
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, GbkText(updatertext::Succeeded));
  EXPECT_EQ(boxes_.Calls()[0].caption, GbkText(updatertext::Caption));
  EXPECT_EQ(boxes_.Calls()[0].flags, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(started_, (std::vector<std::string>{oldProgram_.string(), "--again"}));
  // The new program is first written as a sibling and then renamed, so any entry here other than
  // the program is a leftover.
  for (const auto& entry : fs::directory_iterator(oldProgram_.parent_path()))
    EXPECT_EQ(entry.path(), oldProgram_) << "no temporary file left beside the program";
}

// The outcome is Replaced in every row, because whether the client starts again has no bearing on
// the replacement. In the last row the queue {true, false} lets the Take before the copy succeed
// and the Take before the start fail, so nothing starts although the user said yes.
TEST_F(ApplyUpdateTest, WhatStartsTheClientAgain) {
  struct Row {
    const char* name;
    int answer;
    std::string commandLine;
    std::deque<bool> lock;
    bool started;
  } rows[] = {
      {"yes", IDYES, "\"" + oldProgram_.string() + "\"", {}, true},
      {"no", IDNO, "\"" + oldProgram_.string() + "\"", {}, false},
      {"empty command line", IDYES, "", {}, false},
      {"no absolute program", IDYES, "Tallyhive", {}, false},
      {"the lock taken again meanwhile", IDYES, "\"" + oldProgram_.string() + "\"", {true, false}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row before has replaced the old program and deleted the download, so both are written
    // anew.
    SetUp();
    started_.clear();
    boxes_.Clear();
    // A fresh fake also drops answers the last row left in the queue.
    lock_ = TFakeClientLock();
    lock_.answers = row.lock;
    texts_.CommandLine = row.commandLine;
    boxes_.SetNextAnswer(row.answer);
    EXPECT_EQ(Run(), TApplyOutcome::Replaced);
    EXPECT_EQ(ReadFileBytes(oldProgram_), NewBytes);
    EXPECT_EQ(started_.empty(), !row.started);
  }
}

TEST_F(ApplyUpdateTest, RefusedDownloadsAreDeletedAndReplaceNothing) {
  // The rows are this valid file damaged or cut, or the same program unsigned, signed for another
  // role or signed with another key. A genuine signature alone is thus not enough: the role and
  // the key must match too.
  const std::string served = SignedBytes(key_.File(), TUpdateRole::Client, NewBytes);
  TTestSigningKey otherKey;
  struct Row {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"one flipped byte", FlipByte(served, 3)},
      {"no signature", NewBytes},
      {"empty", ""},
      {"short", served.substr(0, 10)},
      {"signed as the updater", SignedBytes(key_.File(), TUpdateRole::Updater, NewBytes)},
      {"another key", SignedBytes(otherKey.File(), TUpdateRole::Client, NewBytes)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_.Clear();
    // Only the download has to be written again, since a refusal deletes it and leaves the old
    // program alone.
    WriteFileBytes(download_, row.bytes);
    EXPECT_EQ(Run(), TApplyOutcome::Refused);
    EXPECT_EQ(Boxes(), std::vector<std::string>{GbkText(updatertext::Refused)});
    EXPECT_EQ(boxes_.Calls()[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_FALSE(fs::exists(download_)) << "a refused download is deleted";
    // lock_ is not reset between the rows, so a single Take in any of them would make this fail
    // from there on.
    EXPECT_EQ(lock_.takes, 0) << "nothing is waited for";
    ExpectNothingReplaced();
  }
}

TEST_F(ApplyUpdateTest, FailuresKeepTheDownload) {
  struct Row {
    const char* name;
    // Runs after SetUp and the lock reset, so the one thing it spoils lasts for its own row only.
    std::function<void()> make;
  } rows[] = {
      {"the old client keeps its lock", [&] { lock_.answers = {false}; }},
      {"no old program path", [&] { texts_.OldProgram.clear(); }},
      {"no download path", [&] { texts_.Downloaded.clear(); }},
      {"download missing", [&] { texts_.Downloaded = *Utf8ToGbk((dir_.Path() / "missing").string()); }},
      {"the program's folder missing", [&] { texts_.OldProgram = *Utf8ToGbk((dir_.Path() / "gone" / "x").string()); }},
      {"old program and download the same file", [&] { texts_.OldProgram = texts_.Downloaded; }},
      {"a path that is no GBK", [&] { texts_.OldProgram = "/\x81"; }},
  };
  // SetUp signs the download again for each row, yet this one copy serves all of them: the same
  // program, key and role must give the same bytes, as Ed25519 signatures do.
  const std::string served = ReadFileBytes(download_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    boxes_.Clear();
    lock_ = TFakeClientLock();
    row.make();
    EXPECT_EQ(Run(), TApplyOutcome::Failed);
    EXPECT_EQ(Boxes(), std::vector<std::string>{GbkText(updatertext::CopyFailed)});
    EXPECT_EQ(boxes_.Calls()[0].flags, MB_OK | MB_ICONWARNING);
    // Reads the original download_, whatever path the row put in texts_. In the row where both
    // texts name one file, this shows that the file was not consumed by being moved onto itself.
    EXPECT_EQ(ReadFileBytes(download_), served) << "a failed copy leaves the download in place";
    EXPECT_FALSE(lock_.held);
    ExpectNothingReplaced();
  }
}

TEST_F(ApplyUpdateTest, DownloadNamedWithoutFolderLiesInTheCurrentFolder) {
  // Has the same file name as download_ but lies in the folder Run passes as CurrentFolder, so a
  // name resolved against the wrong folder would remove the wrong file.
  const fs::path inCurrent = dir_.Path() / "current" / "TallyhiveClient.tmp";
  WriteFileBytes(inCurrent, ReadFileBytes(download_));
  texts_.Downloaded = "TallyhiveClient.tmp";
  boxes_.SetNextAnswer(IDNO);
  EXPECT_EQ(Run(), TApplyOutcome::Replaced);
  EXPECT_EQ(ReadFileBytes(oldProgram_), NewBytes);
  EXPECT_FALSE(fs::exists(inCurrent));
  EXPECT_TRUE(fs::exists(download_)) << "the other file is not touched";
}

// Root deletes whatever the folder's mode says: the download is made immutable instead.
bool MakeUndeletable(const fs::path& file, bool on) {
  // For other users, deleting a file needs write permission on its folder, so 0555 prevents it and
  // 0755 allows it again.
  if (::geteuid() != 0) return ::chmod(file.parent_path().c_str(), on ? 0555 : 0755) == 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Changes the one bit in the flags just read, so that the file's other attributes survive the
  // write back.
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

TEST_F(ApplyUpdateTest, UndeletableDownloadIsNoFailure) {
  if (!MakeUndeletable(download_, true)) GTEST_SKIP() << "this file system cannot keep a file from deletion";
  boxes_.SetNextAnswer(IDYES);
  const TApplyOutcome outcome = Run();
  // Undone before the checks: an ASSERT that returns early would otherwise leave a file that the
  // temporary folder cannot remove.
  MakeUndeletable(download_, false);
  EXPECT_EQ(outcome, TApplyOutcome::ReplacedKeptDownload);
  EXPECT_EQ(ReadFileBytes(oldProgram_), NewBytes);
  EXPECT_TRUE(fs::exists(download_));
  ASSERT_EQ(boxes_.Calls().size(), 1u);
  const std::string text = boxes_.Calls()[0].text;
  // rfind with position 0 can match only at the very start, so this tests that the text begins
  // with the question.
  EXPECT_EQ(text.rfind(GbkText(updatertext::Succeeded), 0), 0u) << "the success question, with a note";
  EXPECT_NE(text.find(GbkText(updatertext::DownloadKept)), std::string::npos);
  EXPECT_NE(text.find(*Utf8ToGbk(download_.string())), std::string::npos) << "the note names the file";
  // Two entries: the program and its argument --again.
  EXPECT_EQ(started_.size(), 2u) << "the client starts as after any success";
}

}  // namespace
}  // namespace arv::test
