// Uploads, their commit, and downloads against the listener.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "arv/platform/core/gbk.h"
#include "arv/protocol/protocol.h"
#include "session_fixture.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SessionUploadTest : public SessionServerTest {
 protected:
  bool SessionsGone() { return listener_->Clients().Count() == 0; }
};

TEST_F(SessionUploadTest, UploadStoresExactlyTheAnnouncedBytes) {
  TTestClient client = LoggedIn('U');
  const std::string bytes = Pattern(4001);
  EXPECT_EQ(Upload(client, BuildUpFileRequest("20050307090503123ZHANG", 4001), bytes), "*UpFile*Finish");
  EXPECT_EQ(ReadFileBytes(paths_.MailTempDir / "20050307090503123ZHANG"), bytes);
  EXPECT_EQ(Upload(client, BuildUpNetDiskRequest("docs/plan", 10), "0123456789"), "*UpNetDisk*Finish");
  EXPECT_EQ(ReadFileBytes(paths_.NetDiskDir / "docs" / "plan"), "0123456789");
}

TEST_F(SessionUploadTest, CommitTable) {
  struct Row {
    const char* name;
    int commitAfter;  // number of uploads after which "*UpFile*Save*" is sent; -1 never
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
    const std::string second = "second" + std::to_string(n++);
    {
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
  WriteFileBytes(paths_.MailTempDir / "taken", "original");
  {
    TTestClient client = LoggedIn('U');
    EXPECT_EQ(Upload(client, BuildUpFileRequest("taken", 3), "new"), "*UpFile*Error");
  }
  ASSERT_TRUE(Eventually([&] { return SessionsGone(); }));
  EXPECT_EQ(ReadFileBytes(paths_.MailTempDir / "taken"), "original") << "replaced, or deleted as uncommitted";
}

TEST_F(SessionUploadTest, HalfUploadThenDisconnectLeavesNoFile) {
  TTestClient client = LoggedIn('U');
  ASSERT_TRUE(client.SendRequest(BuildUpFileRequest("half", 5000)));
  ASSERT_EQ(client.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(client.SendRaw(Pattern(2500)));
  ASSERT_TRUE(Eventually([&] { return fs::exists(paths_.MailTempDir / "half"); }));
  client.Close();
  EXPECT_TRUE(Eventually([&] { return !fs::exists(paths_.MailTempDir / "half"); })) << "partial file left";
  EXPECT_TRUE(Eventually([&] { return SessionsGone(); }));
}

TEST_F(SessionUploadTest, SilentHalfUploadGetsErrorAfterTheIdleLimit) {
  TListenerOptions options = TestOptions();
  options.timings.idleLimit = 300ms;
  StartListener(options);
  TTestClient client = LoggedIn('U');
  ASSERT_TRUE(client.SendRequest(BuildUpFileRequest("stalled", 5000)));
  ASSERT_EQ(client.ReadReply(), "*UpFile*Ready");
  ASSERT_TRUE(client.SendRaw(Pattern(2500)));
  EXPECT_EQ(client.ReadReply(5s), "*UpFile*Error");
  EXPECT_FALSE(fs::exists(paths_.MailTempDir / "stalled")) << "deleted before the Error reply";
  // A broken upload is no handled command, and the idle limit has passed since the last one.
  std::string rest;
  EXPECT_TRUE(client.WaitClosed(&rest, 5s));
}

TEST_F(SessionUploadTest, WriteErrorGivesErrorAndDeletesThePartialFile) {
  // Files of this process may not grow past 3000 bytes for a moment: the session's writes fail.
  struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = SIG_DFL;
    explicit FileSizeLimit(rlim_t bytes) {
      savedHandler = std::signal(SIGXFSZ, SIG_IGN);
      ::getrlimit(RLIMIT_FSIZE, &saved);
      rlimit limited = saved;
      limited.rlim_cur = bytes;
      ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, savedHandler);
    }
  };
  TTestClient client = LoggedIn('U');
  std::string reply;
  {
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
  TTestClient client = LoggedIn('U');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string expected = row.request.rfind("*UpNetDisk*", 0) == 0 ? "*UpNetDisk*Error" : "*UpFile*Error";
    EXPECT_EQ(Upload(client, row.request, "abcd"), expected);
  }
  // Nothing was made anywhere under the data folder, besides the folders themselves.
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(SessionUploadTest, BackslashOfItsOwnIsAFolderSeparatorAndTrailBytesStay) {
  TTestClient client = LoggedIn('U');
  EXPECT_EQ(Upload(client, "*UpNetDisk*|docs\\one|3|", "abc"), "*UpNetDisk*Finish");
  EXPECT_EQ(ReadFileBytes(paths_.NetDiskDir / "docs" / "one"), "abc");
  // 0x95 0x5C is one character; its second byte is no separator.
  const std::string gbkName = "\x95\x5C" "name";
  EXPECT_EQ(Upload(client, "*UpNetDisk*|docs/" + gbkName + "|2|", "xy"), "*UpNetDisk*Finish");
  const auto utf8 = GbkToUtf8(gbkName);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(ReadFileBytes(paths_.NetDiskDir / "docs" / *utf8), "xy");
}

TEST_F(SessionUploadTest, TraversalTable) {
  // A file beside the served folders that no request may reach.
  WriteFileBytes(paths_.MailTempDir.parent_path() / "secret", "secret");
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
    EXPECT_EQ(down.ReadReply(), "*DownFile*NoFile*");
  }
  EXPECT_EQ(ReadFileBytes(paths_.MailTempDir.parent_path() / "secret"), "secret");
}

class SessionDownloadTest : public SessionServerTest {};

TEST_F(SessionDownloadTest, ThreeSizeRequestsThenBeginSendsOnlyTheLast) {
  WriteFileBytes(paths_.MailTempDir / "a", Pattern(100, 1));
  WriteFileBytes(paths_.NetDiskDir / "docs" / "b", Pattern(5000, 2));
  WriteFileBytes(paths_.MailTempDir / "c", Pattern(4001, 3));
  TTestClient client = LoggedIn('D');
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("a")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|100");
  ASSERT_TRUE(client.SendRequest(BuildDownNetDiskRequest("docs/b")));
  EXPECT_EQ(client.ReadReply(), "*DownFile*FileSize*|5000");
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
  WriteFileBytes(file, Pattern(5000, 4));  // grew
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(3000), Pattern(3000, 4));

  WriteFileBytes(file, Pattern(1000, 4));  // shrank below the announced 3000
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("missing")));
  EXPECT_EQ(client.Read(1000 + 17), Pattern(1000, 4) + "*DownFile*NoFile*") << "other bytes filled in";
}

TEST_F(SessionDownloadTest, ClientClosingMidDownloadEndsTheSession) {
  WriteFileBytes(paths_.MailTempDir / "big", Pattern(30 * 1000 * 1000, 5));
  TTestClient client = LoggedIn('D');
  ASSERT_TRUE(client.SendRequest(BuildDownFileRequest("big")));
  ASSERT_EQ(client.ReadReply(), "*DownFile*FileSize*|30000000");
  ASSERT_TRUE(client.SendRequest(CmdDownBegin));
  EXPECT_EQ(client.Read(10000).size(), 10000u);
  client.Close();
  EXPECT_TRUE(Eventually([&] { return listener_->Clients().Count() == 0 && listener_->SessionCount() == 0; }))
      << "the session kept running after its client went";
}

}  // namespace
}  // namespace arv::test
