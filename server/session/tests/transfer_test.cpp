// Uploads, their commit, and downloads against the listener.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// While it lives, files of this process may not grow past the size: writes beyond it fail.
struct FileSizeLimit {
  // Limits as they were before, hard limit included; the destructor puts them back whole.
  rlimit saved{};
  void (*savedHandler)(int) = SIG_DFL;
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
    // write fail with EFBIG, which is what the session has to handle. It must be ignored before
    // the limit drops.
    savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Starts from the current values so that only the soft limit changes. Lowering the hard limit
    // too would leave a process without privileges unable to raise it again.
    rlimit limited = saved;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undoes the constructor in reverse: the limit rises first, so at no moment is it low while the
  // signal can kill the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
  }
};

// A small tmpfs over a folder while it lives (root only; Mounted() tells).
class TSmallTmpfs {
 public:
  // The mount hides whatever the folder held before; those entries show again after the unmount. A
  // failed mount is no error here, the caller asks Mounted().
  TSmallTmpfs(const fs::path& folder, const char* size) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, (std::string("size=") + size).c_str()) == 0;
    // Taken right after the mount, before another call can overwrite errno. It means something
    // only when Mounted() is false.
    error_ = errno;
  }
  ~TSmallTmpfs() {
    // MNT_DETACH takes the mount out of the tree at once even if a file in it is still open, where
    // a plain unmount would fail as busy.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
  int error_ = 0;
};

// GBK text of n times the character 中.
std::string Zhong(std::size_t n) {
  std::string text;
  // Each character adds two bytes, so Zhong(127) is 254 bytes long and Zhong(128) is 256.
  for (std::size_t i = 0; i < n; ++i) text += "\xD6\xD0";
  return text;
}

class SessionUploadTest : public SessionServerTest {
 protected:
  // The server notices a closed socket in its own time, so tests poll this through Eventually
  // before they judge which files outlived the session.
  bool SessionsGone() { return listener_->Clients().Count() == 0; }
};

TEST_F(SessionUploadTest, UploadStoresExactlyTheAnnouncedBytes) {
  TTestClient client = LoggedIn('U');
  const std::string bytes = Pattern(4001);
  EXPECT_EQ(Upload(client, BuildUpFileRequest("20050307090503123ZHANG", 4001), bytes), "*UpFile*Finish");
  EXPECT_EQ(ReadFileBytes(paths_.MailTempDir / "20050307090503123ZHANG"), bytes);
  // The same connection takes a second upload, this time under the net disk root, where the part
  // before the slash is a folder.
  EXPECT_EQ(Upload(client, BuildUpNetDiskRequest("docs/plan", 10), "0123456789"), "*UpNetDisk*Finish");
  EXPECT_EQ(ReadFileBytes(paths_.NetDiskDir / "docs" / "plan"), "0123456789");
}

// Uncommitted uploads vanish with their session, and a commit covers the uploads finished before
// it, not those after. In the middle row the first file stays and the second goes.
TEST_F(SessionUploadTest, CommitTable) {
  struct Row {
    const char* name;
    int commitAfter;  // number of uploads after which "*UpFile*Save*" is sent; -1 never
    // Whether each file is expected on disk once the session has ended, not right after its
    // Finish.
    bool firstKept;
    bool secondKept;
  };
  const Row rows[] = {
      {"two uploads without commit", -1, false, false},
      {"commit after the first", 1, true, false},
      {"commit after both", 2, true, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string first = "first" + std::to_string(n);
    // The increment comes with the second name, so both names of a row share a number. Fresh names
    // per row matter because kept files stay on disk and an existing name would be refused.
    const std::string second = "second" + std::to_string(n++);
    {
      // The client lives only in this block; leaving it closes the connection, which starts the
      // cleanup the checks below depend on.
      TTestClient client = LoggedIn('U');
      EXPECT_EQ(Upload(client, BuildUpFileRequest(first, 100), Pattern(100)), "*UpFile*Finish");
      if (row.commitAfter == 1) {
        ASSERT_TRUE(client.SendRequest("*UpFile*Save*"));
      }
      EXPECT_EQ(Upload(client, BuildUpNetDiskRequest("docs/" + second, 50), Pattern(50)), "*UpNetDisk*Finish");
      if (row.commitAfter == 2) {
        ASSERT_TRUE(client.SendRequest("*UpFile*Save*"));
      }
      // The commit has no reply; a refused request behind it shows it was read.
      EXPECT_EQ(Upload(client, BuildUpFileRequest("x", 0), ""), "*UpFile*Error");
    }
    ASSERT_TRUE(Eventually([&] { return SessionsGone(); }));
    EXPECT_EQ(fs::exists(paths_.MailTempDir / first), row.firstKept);
    EXPECT_EQ(fs::exists(paths_.NetDiskDir / "docs" / second), row.secondKept);
  }
}

TEST_F(SessionUploadTest, UploadOntoAnExistingNameIsRefused) {
  // Written by the test and not by an upload, so the session must neither replace it nor count it
  // among its own files to delete.
  WriteFileBytes(paths_.MailTempDir / "taken", "original");
  {
    TTestClient client = LoggedIn('U');
    EXPECT_EQ(Upload(client, BuildUpFileRequest("taken", 3), "new"), "*UpFile*Error");
  }
  // Waits for the session's end because a wrongful cleanup of the file would happen only then.
  ASSERT_TRUE(Eventually([&] { return SessionsGone(); }));
  EXPECT_EQ(ReadFileBytes(paths_.MailTempDir / "taken"), "original") << "replaced, or deleted as uncommitted";
}

TEST_F(SessionUploadTest, HalfUploadThenDisconnectLeavesNoFile) {
  TTestClient client = LoggedIn('U');
  ASSERT_TRUE(client.SendRequest(BuildUpFileRequest("half", 5000)));
  ASSERT_EQ(client.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(client.SendRaw(Pattern(2500)));
  // One entry shows that the 2500 bytes went into a file in the same folder; the next check shows
  // that it does not carry the final name yet.
  ASSERT_TRUE(Eventually([&] { return EntriesIn(paths_.MailTempDir) == 1; }));
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "half")) << "the name is there before the file is whole";
  client.Close();
  EXPECT_TRUE(Eventually([&] { return EntriesIn(paths_.MailTempDir) == 0; })) << "partial file left";
  EXPECT_TRUE(Eventually([&] { return SessionsGone(); }));
}

TEST_F(SessionUploadTest, SilentHalfUploadGetsErrorAfterTheIdleLimit) {
  TListenerOptions options = TestOptions();
  // Short enough for a quick test. The listener has to start with these options before the client
  // logs in, and the 5s waits below leave ample room over 300ms.
  options.timings.idleLimit = 300ms;
  StartListener(options);
  TTestClient client = LoggedIn('U');
  ASSERT_TRUE(client.SendRequest(BuildUpFileRequest("stalled", 5000)));
  ASSERT_EQ(client.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(client.SendRaw(Pattern(2500)));
  // The client sends nothing more, so this reply can only come from the limit running out with
  // 2500 of the 5000 bytes missing.
  EXPECT_EQ(client.ReadReply(5s), "*UpFile*Error");
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "stalled")) << "deleted before the Error reply";
  // A broken upload is no handled command, and the idle limit has passed since the last one.
  std::string rest;
  EXPECT_TRUE(client.WaitClosed(&rest, 5s));
}

TEST_F(SessionUploadTest, WriteErrorGivesErrorAndDeletesThePartialFile) {
  // Files of this process may not grow past 3000 bytes for a moment: the session's writes fail.
  TTestClient client = LoggedIn('U');
  // Declared outside the block so that the checks run after the limit is lifted: it holds for the
  // whole process, the test's own output to a file included.
  std::string reply;
  {
    // 3000 lies below the announced 5000, so the upload is accepted and breaks only while its
    // bytes are being stored.
    FileSizeLimit limit(3000);
    reply = Upload(client, BuildUpFileRequest("toolarge", 5000), Pattern(5000));
  }
  EXPECT_EQ(reply, "*UpFile*Error");
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "toolarge"));
}

TEST_F(SessionUploadTest, RefusedRequestsGetErrorAndNoReady) {
  struct Row {
    const char* name;
    std::string request;
  };
  // Requests are spelled out in full to control each field. 2147483648 is 2^31, one more than the
  // largest signed 32-bit value.
  const Row rows[] = {
      {"size 0", "*UpFile*|r0|0|"},
      {"negative size", "*UpFile*|r1|-5|"},
      {"size not a number", "*UpFile*|r2|12a|"},
      {"size beyond 32 bits", "*UpFile*|r3|2147483648|"},
      {"size missing", "*UpFile*|r4|"},
      {"name missing", "*UpFile*||"},
      {"net disk folder missing", "*UpNetDisk*|nofolder/r5|4|"},
      {"upload folder name", "*UpNetDisk*|docs|4|"},
  };
  // One connection serves all rows, so each refusal also has to leave the session in step for the
  // next request.
  TTestClient client = LoggedIn('U');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // rfind with position 0 is a prefix test: the refusal must name the kind of upload that was
    // asked for.
    const std::string expected = row.request.rfind("*UpNetDisk*", 0) == 0 ? "*UpNetDisk*Error" : "*UpFile*Error";
    EXPECT_EQ(Upload(client, row.request, "abcd"), expected);
  }
  // Nothing was made anywhere under the data folder, besides the folders themselves.
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(SessionUploadTest, BackslashOfItsOwnIsAFolderSeparatorAndTrailBytesStay) {
  TTestClient client = LoggedIn('U');
  // The literal holds a single backslash, and the file must land in the folder docs as "one".
  EXPECT_EQ(Upload(client, "*UpNetDisk*|docs\\one|3|", "abc"), "*UpNetDisk*Finish");
  EXPECT_EQ(ReadFileBytes(paths_.NetDiskDir / "docs" / "one"), "abc");
  // 0x95 0x5C is one character; its second byte is no separator.
  const std::string gbkName = "\x95\x5C" "name";
  // 0x5C is also the ASCII backslash. A byte-wise search for separators would cut this name in two
  // and look for a folder named by 0x95 alone.
  EXPECT_EQ(Upload(client, "*UpNetDisk*|docs/" + gbkName + "|2|", "xy"), "*UpNetDisk*Finish");
  // Names travel as GBK but are UTF-8 on disk, so the check needs the converted name.
  const auto utf8 = GbkToUtf8(gbkName);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(ReadFileBytes(paths_.NetDiskDir / "docs" / *utf8), "xy");
}

TEST_F(SessionUploadTest, TraversalTable) {
  // A file beside the served folders that no request may reach.
  WriteFileBytes(paths_.MailTempDir.parent_path() / "secret", "secret");
  // Covers climbing out by either slash, absolute paths, colons, names that end at a folder and
  // control bytes. The NUL case passes its length, 3 + 1 + 4 = 8, since a plain literal would stop
  // at the NUL.
  const std::vector<std::string> names = {
      "../secret", "..\\secret", "docs/../../secret", "/etc/passwd", "\\etc\\passwd", "C:secret",
      "a:b", "..", "docs/..", "bad\x01name", std::string("nul\0name", 8), "tab\tname", "del\x7Fname",
  };
  TTestClient up = LoggedIn('U');
  TTestClient down = LoggedIn('D');
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Upload(up, "*UpFile*|" + name + "|4|", "evil"), "*UpFile*Error");
    EXPECT_EQ(Upload(up, "*UpNetDisk*|" + name + "|4|", "evil"), "*UpNetDisk*Error");
    ASSERT_TRUE(down.SendRequest("*DownFile*FileName|" + name + "|"));
    EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*");
    ASSERT_TRUE(down.SendRequest("*DownNetDisk*FileName|" + name + "|"));
    // A refused net disk download answers with the *DownFile* wording too; there is no separate
    // reply for it.
    EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*");
  }
  // Refusals alone would not show that nothing was written; the unchanged content does.
  EXPECT_EQ(ReadFileBytes(paths_.MailTempDir.parent_path() / "secret"), "secret");
}

TEST_F(SessionUploadTest, FailedWriteKeepsTheStreamInStepAndTheEarlierUploads) {
  struct Row {
    const char* name;
    bool tmpfs;  // a full file system; otherwise a file-size limit
  };
  for (const Row row : {Row{"file-size limit", false}, Row{"full tmpfs", true}}) {
    SCOPED_TRACE(row.name);
    // Outlives the client block below, so the mount is still there when the stored files are read,
    // and goes at the end of the row.
    std::optional<TSmallTmpfs> small;
    if (row.tmpfs) {
      // 64k is 65536 bytes: the 8000 of the first upload fit, the 200000 of the second do not, and
      // the 4000 of the third need the space the failed one gave back.
      small.emplace(paths_.MailTempDir, "64k");
      if (!small->Mounted()) {
        std::cout << "no tmpfs (" << ErrnoText(small->Error()) << "): that row is not run\n";
        // Without the right to mount, the row is skipped and the test still passes on the other
        // one.
        continue;
      }
    }
    const std::string tag = row.tmpfs ? "t" : "f";
    {
      TTestClient client = LoggedIn('U');
      EXPECT_EQ(Upload(client, BuildUpFileRequest(tag + "earlier", 8000), Pattern(8000, 1)), "*UpFile*Finish");
      std::string reply;
      {
        // Set only around the failing upload. The earlier file has 8000 bytes and the later one
        // 4000, both over 3000, so either would fail under the limit.
        std::optional<FileSizeLimit> limit;
        if (!row.tmpfs) limit.emplace(3000);
        reply = Upload(client, BuildUpFileRequest(tag + "toolarge", 200000), Pattern(200000, 2));
      }
      EXPECT_EQ(reply, "*UpFile*Error");
      EXPECT_FALSE(fs::exists(paths_.MailTempDir / (tag + "toolarge")));
      // The connection goes on: the rest of the announced bytes were not taken for frames.
      EXPECT_EQ(Upload(client, BuildUpFileRequest(tag + "later", 4000), Pattern(4000, 3)), "*UpFile*Finish");
      // One commit has to cover both good uploads although a failed one lies between them.
      ASSERT_TRUE(client.SendRequest("*UpFile*Save*"));
      EXPECT_EQ(Upload(client, BuildUpFileRequest("x", 0), ""), "*UpFile*Error");
    }
    ASSERT_TRUE(Eventually([&] { return SessionsGone(); }));
    EXPECT_EQ(ReadFileBytes(paths_.MailTempDir / (tag + "earlier")), Pattern(8000, 1)) << "deleted as uncommitted";
    EXPECT_EQ(ReadFileBytes(paths_.MailTempDir / (tag + "later")), Pattern(4000, 3));
  }
}

TEST_F(SessionUploadTest, RunningUploadIsNotOfferedForDownload) {
  TTestClient up = LoggedIn('U');
  TTestClient down = LoggedIn('D');
  const std::string bytes = Pattern(1000000);
  ASSERT_TRUE(up.SendRequest(BuildUpFileRequest("running", 1000000)));
  ASSERT_EQ(up.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(up.SendRaw(bytes.substr(0, 600000)));
  // Part of it is on the disk by now (more than the session buffers, which hold 256 KiB).
  ASSERT_TRUE(Eventually([&] {
    // Looks at sizes and not at names, since the unfinished file does not have its final name.
    for (const auto& entry : fs::directory_iterator(paths_.MailTempDir))
      if (entry.is_regular_file() && entry.file_size() > 0) return true;
    return false;
  }));
  ASSERT_TRUE(down.SendRequest(BuildDownFileRequest("running")));
  EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*") << "part of a file offered as whole";
  ASSERT_TRUE(up.SendRaw(bytes.substr(600000)));
  EXPECT_EQ(up.ReadReply(), "*UpFile*Finish");
  // No commit has been sent: a finished upload can be fetched by another session while its own
  // session is still open.
  ASSERT_TRUE(down.SendRequest(BuildDownFileRequest("running")));
  EXPECT_EQ(down.ReadReply(), "*DownFile*FileSize*|1000000");
  ASSERT_TRUE(down.SendRequest(CmdDownBegin));
  EXPECT_EQ(down.Read(1000000), bytes);
}

TEST_F(SessionUploadTest, PlantedLinksAreRefused) {
  const fs::path outside = root_ / "outside";
  fs::create_directories(outside);
  WriteFileBytes(outside / "secret", "secret");
  // Three kinds of link: to an existing file, to a folder in the middle of a path, and to a target
  // that does not exist, which a write following the link would create.
  fs::create_symlink(outside / "secret", paths_.MailTempDir / "linked");
  fs::create_symlink(outside, paths_.NetDiskDir / "docs" / "away");
  fs::create_symlink(outside / "made", paths_.MailTempDir / "dangling");
  TTestClient up = LoggedIn('U');
  TTestClient down = LoggedIn('D');
  for (const char* name : {"linked", "dangling"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(down.SendRequest(BuildDownFileRequest(name)));
    EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*");
    EXPECT_EQ(Upload(up, BuildUpFileRequest(name, 4), "evil"), "*UpFile*Error");
  }
  ASSERT_TRUE(down.SendRequest(BuildDownNetDiskRequest("docs/away/secret")));
  EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*");
  EXPECT_EQ(Upload(up, BuildUpNetDiskRequest("docs/away/new", 4), "evil"), "*UpNetDisk*Error");
  // Checks the target directly, so a file made through the dangling link would be seen here.
  EXPECT_FALSE(fs::exists(outside / "made"));
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_EQ(ReadFileBytes(outside / "secret"), "secret");
  // Links do not hide the files that are really there.
  WriteFileBytes(paths_.NetDiskDir / "docs" / "real", "real");
  ASSERT_TRUE(down.SendRequest(BuildDownNetDiskRequest("docs/real")));
  EXPECT_EQ(down.ReadReply(), "*DownFile*FileSize*|4");
}

TEST_F(SessionUploadTest, NameLimitsCountTheWiresGbkBytes) {
  struct Row {
    const char* name;
    std::string serverName;
    bool accepted;
  };
  // In UTF-8 the character takes three bytes, so even the 90 characters, 180 bytes in GBK, become
  // 270, over the 255 that common Linux file systems allow for a name. The limit must still be
  // counted in GBK: 127 * 2 + 1 = 255 passes, 128 * 2 = 256 does not.
  const Row rows[] = {
      {"90 Chinese characters", Zhong(90), true},
      {"255 bytes", Zhong(127) + "a", true},
      {"256 bytes", Zhong(128), false},
  };
  TTestClient up = LoggedIn('U');
  TTestClient down = LoggedIn('D');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Upload(up, BuildUpFileRequest(row.serverName, 5), "hello"),
              row.accepted ? "*UpFile*Finish" : "*UpFile*Error");
    // The limit is for the name, not the path: with "docs/" in front the longest accepted row
    // sends 260 bytes.
    EXPECT_EQ(Upload(up, BuildUpNetDiskRequest("docs/" + row.serverName, 3), "net"),
              row.accepted ? "*UpNetDisk*Finish" : "*UpNetDisk*Error");
    ASSERT_TRUE(down.SendRequest(BuildDownFileRequest(row.serverName)));
    if (!row.accepted) {
      EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*");
      continue;
    }
    ASSERT_EQ(down.ReadReply(), "*DownFile*FileSize*|5");
    ASSERT_TRUE(down.SendRequest(CmdDownBegin));
    EXPECT_EQ(down.Read(5), "hello");
    ASSERT_TRUE(down.SendRequest(BuildDownNetDiskRequest("docs/" + row.serverName)));
    ASSERT_EQ(down.ReadReply(), "*DownFile*FileSize*|3");
    ASSERT_TRUE(down.SendRequest(CmdDownBegin));
    EXPECT_EQ(down.Read(3), "net");
  }
}

class SessionDownloadTest : public SessionServerTest {};

TEST_F(SessionDownloadTest, ThreeSizeRequestsThenBeginSendsOnlyTheLast) {
  // Three different sizes and patterns, so the bytes after Begin tell which file was sent.
  WriteFileBytes(paths_.MailTempDir / "a", Pattern(100, 1));
  WriteFileBytes(paths_.NetDiskDir / "docs" / "b", Pattern(5000, 2));
  WriteFileBytes(paths_.MailTempDir / "c", Pattern(4001, 3));
  TTestClient client = LoggedIn('D');
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("a")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|100");
  ASSERT_TRUE(client.SendRequest(BuildDownNetDiskRequest("docs/b")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|5000");
  // Each size reply replaces the selection before it, in whichever of the two roots the file lies.
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("c")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|4001");
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(4001), Pattern(4001, 3));
  // Nothing follows the bytes: the next reply comes right behind them.
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("missing")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*NoFile*");
  // The selection stays after Begin and after a NoFile.
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(4001), Pattern(4001, 3));
}

TEST_F(SessionDownloadTest, MissingEmptyAndNothingSelected) {
  // An empty file exists but is answered like a missing one, so a size of 0 is never announced
  // here.
  WriteFileBytes(paths_.MailTempDir / "empty", "");
  fs::create_directories(paths_.MailTempDir / "folder");
  TTestClient client = LoggedIn('D');
  // Begin without a selection gets nothing; the size reply behind it comes first.
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  for (const char* name : {"missing", "empty", "folder", ""}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(client.SendRequest(std::string("*DownFile*FileName|") + name + "|"));
    EXPECT_EQ(client.ReadReply(), "*DownFile*NoFile*");
  }
  // This test writes no updater file, so its request ends in the same NoFile as a missing name.
  ASSERT_TRUE(client.SendRequest(CmdDownUpExe));
  EXPECT_EQ(client.ReadReply(), "*DownFile*NoFile*");
}

TEST_F(SessionDownloadTest, UpdaterAndClientProgram) {
  WriteFileBytes(paths_.UpdaterPath, Pattern(3000, 7));
  WriteFileBytes(paths_.ClientExePath, Pattern(2500, 8));
  TTestClient client = LoggedIn('D');
  ASSERT_TRUE(client.SendRequest(CmdDownUpExe));
  EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|3000");
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(3000), Pattern(3000, 7));
  // The version query also selects the client program: its reply carries the version text before
  // the size, and the next Begin sends that file.
  ASSERT_TRUE(client.SendRequest(BuildVersionQuery("1.0")));
  EXPECT_EQ(client.ReadReply(), std::string("*DownFile*FileSize*|") + VersionNoText + "|2500");
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(2500), Pattern(2500, 8));
}

TEST_F(SessionDownloadTest, SendsExactlyTheAnnouncedSize) {
  const fs::path file = paths_.MailTempDir / "changing";
  TTestClient client = LoggedIn('D');

  WriteFileBytes(file, Pattern(3000, 4));
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("changing")));
  ASSERT_EQ(client.ReadReply(), "*DownFile*FileSize*|3000");
  // The selection keeps the size it announced, so the 2000 bytes added since must not be sent.
  WriteFileBytes(file, Pattern(5000, 4));  // grew
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(3000), Pattern(3000, 4));

  WriteFileBytes(file, Pattern(1000, 4));  // shrank below the announced 3000
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  // Sent before anything is read, so that its reply stands right behind whatever Begin delivered.
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("missing")));
  // 17 is the length of the NoFile reply. If the missing 2000 bytes were padded, padding would
  // stand at byte 1001 instead of the reply.
  EXPECT_EQ(client.Read(1000 + 17), Pattern(1000, 4) + "*DownFile*NoFile*") << "other bytes filled in";
}

TEST_F(SessionDownloadTest, ClientClosingMidDownloadEndsTheSession) {
  // Far more than the 10000 bytes the client reads, so that the close falls in the middle of the
  // sending.
  WriteFileBytes(paths_.MailTempDir / "big", Pattern(30 * 1000 * 1000, 5));
  TTestClient client = LoggedIn('D');
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("big")));
  ASSERT_EQ(client.ReadReply(), "*DownFile*FileSize*|30000000");
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(10000).size(), 10000u);
  client.Close();
  // Both counts must be zero in the same poll: the client has left the list and its session has
  // ended as well.
  EXPECT_TRUE(Eventually([&] { return listener_->Clients().Count() == 0 && listener_->SessionCount() == 0; }))
      << "the session kept running after its client went";
}

}  // namespace
}  // namespace arv::test
