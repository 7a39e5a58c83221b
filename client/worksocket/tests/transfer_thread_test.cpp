// Uploads and downloads: the connection object against a scripted fake server, and the two
// transfer threads on socket pairs where the pieces they send can be seen one by one.
#include "test_util.h"

#include "arv/client/worksocket/transfer_thread.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace arv::test {
namespace {

constexpr std::string_view ServerName = "20050307090503123ABC";
constexpr std::string_view NetDiskPath = "docs/20050307090503123ABC";

class TransferTest : public ClientTest {
 protected:
  // A large file that costs no disk: the upload cannot finish before the test acts.
  std::filesystem::path SparseFile(std::string_view name) {
    const auto path = dir.Path() / std::string(name);
    WriteFileBytes(path, "");
    // Growing an empty file leaves a hole that reads as zeros. 67,108,864 bytes are far more than
    // the socket buffers take, so the sender has to wait for the server to read.
    std::filesystem::resize_file(path, 64ll * 1024 * 1024);
    return path;
  }
};

// ---------------------------------------------------------------------------------------------
// Uploads

struct TUploadCase {
  std::size_t size;
  bool netDisk;
};

class UploadTest : public TransferTest, public ::testing::WithParamInterface<TUploadCase> {};

// Runs one whole upload: request, ready reply, file bytes, finish reply. The server side records
// what it got, and the test compares it after the server thread has ended.
TEST_P(UploadTest, SendsTheFileAndCounts) {
  const auto [size, netDisk] = GetParam();
  const std::string content = PatternBytes(size);
  const auto path = WriteFileBytes(dir.Path() / "up.bin", content);
  std::optional<std::string> request, data;
  TFakeServer server(
      [&, size = size, netDisk = netDisk](TFakePeer& peer) {
        peer.ServeLogin();
        request = peer.ReadRequest();
        peer.Send(netDisk ? ReplyUpNetDiskReady : ReplyUpFileReady);
        // Reads exactly the announced size. If the client sent less and closed, data would stay
        // nullopt and the comparison below would fail.
        data = peer.ReadBytes(size);
        peer.Send(netDisk ? ReplyUpNetDiskFinish : ReplyUpFileFinish);
        peer.WaitForClose();
      },
      netDisk);  // the net-disk rows get their replies byte by byte
  auto socket = Open(server, 'U');
  EXPECT_TRUE(netDisk ? socket->UpNetDisk(path, NetDiskPath) : socket->UpFile(path, ServerName));
  EXPECT_EQ(socket->TotalBytes(), static_cast<std::int64_t>(size));
  // After a successful upload Progress is back at 0 while TransferSize keeps the file's size; a
  // finished download, in contrast, leaves Progress at its end value.
  EXPECT_EQ(socket->Progress(), 0);
  EXPECT_EQ(socket->TransferSize(), static_cast<std::int64_t>(size));
  // Dropping the client ends the script's WaitForClose, and Join then makes request and data
  // readable here. In the other order Join would sit until WaitForClose gives up after 10 s.
  socket.reset();
  server.Join();
  const auto n = static_cast<std::int64_t>(size);
  EXPECT_EQ(request, netDisk ? BuildUpNetDiskRequest(NetDiskPath, n) : BuildUpFileRequest(ServerName, n));
  EXPECT_EQ(data, content);
}

INSTANTIATE_TEST_SUITE_P(Sizes, UploadTest,
                         ::testing::Values(TUploadCase{1, false}, TUploadCase{2000, false}, TUploadCase{2001, false},
                                           TUploadCase{4001, false}, TUploadCase{2001, true}, TUploadCase{4001, true}),
                         [](const auto& row) {
                           // The kind is part of the name because 2001 and 4001 occur for both
                           // kinds, and test names within a suite must differ.
                           return std::to_string(row.param.size) + (row.param.netDisk ? "_NetDisk" : "_File");
                         });

// Two uploads share one connection, and TotalBytes adds them up: 10 + 2500 = 2510. The commit that
// follows must return without a reply.
TEST_F(TransferTest, UploadsAddUpAndCommitWaitsForNothing) {
  const auto a = WriteFileBytes(dir.Path() / "a", PatternBytes(10));
  const auto b = WriteFileBytes(dir.Path() / "b", PatternBytes(2500));
  std::optional<std::string> commit;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    for (std::size_t size : {10u, 2500u}) {
      peer.ReadRequest();
      peer.Send(ReplyUpFileReady);
      peer.ReadBytes(size);
      peer.Send(ReplyUpFileFinish);
    }
    commit = peer.ReadRequest();
    peer.WaitForClose();  // the commit has no reply
  });
  auto socket = Open(server, 'U');
  ASSERT_TRUE(socket->UpFile(a, "n1"));
  ASSERT_TRUE(socket->UpFile(b, "n2"));
  EXPECT_EQ(socket->TotalBytes(), 2510);
  const auto start = std::chrono::steady_clock::now();
  socket->SaveUpFiles();
  // The server does not answer the commit. A client that waited for a reply would be held until
  // the 3 s receive timeout, well past this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(socket->IsClosed());
  socket.reset();
  server.Join();
  EXPECT_EQ(commit, CmdUpFileSave);
  EXPECT_EQ(lostLinks, 0);
}

// The commit that waits for the server's close: true only when the server closed in order after
// reading the commit.
enum class TCommitEnd { closes, holds, resets };

struct TCommitCloseCase {
  const char* name;
  TCommitEnd end;
  bool expected;
};

class CommitCloseTest : public TransferTest, public ::testing::WithParamInterface<TCommitCloseCase> {};

// Each row ends the connection differently after the commit was read. Only an orderly close by the
// server may give true; holding on and resetting both give false, and none of them counts as a
// lost link.
TEST_P(CommitCloseTest, TrueOnlyWhenTheServerClosedAfterTheCommit) {
  std::optional<std::string> commit;
  std::optional<std::size_t> afterCommit;
  std::atomic<bool> release{false};
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    commit = peer.ReadRequest();
    // The client shuts down just its sending side, so the server reads the end of the stream while
    // its own side is still open. It can then choose how to finish.
    afterCommit = peer.WaitForClose(5s);  // the client's half close
    switch (GetParam().end) {
      case TCommitEnd::closes:
        // Returning from the script is the orderly close: the server thread closes the descriptor,
        // and all incoming bytes have been read by then.
        break;
      case TCommitEnd::holds:
        while (!release.load()) std::this_thread::sleep_for(5ms);
        break;
      case TCommitEnd::resets: {
        // Linger switched on with a time of zero makes close() reset the connection instead of
        // ending it in order.
        const linger hard{1, 0};
        ::setsockopt(peer.Descriptor(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
    }
  });
  auto socket = Open(server, 'U');
  // The holding server outlasts these 300 ms, so that row ends by time-out.
  EXPECT_EQ(socket->SaveUpFilesAndClose(300ms), GetParam().expected);
  // Must come before Join, or the holding script would keep its thread, and so this test, waiting
  // for good. The other rows ignore it.
  release.store(true);
  EXPECT_TRUE(socket->IsClosed()) << "the connection is done with in every case";
  // The file exists and can be read, so the failure comes from the closed object and not from the
  // local file.
  EXPECT_FALSE(socket->UpFile(WriteFileBytes(dir.Path() / "late", "x"), "late"));
  socket.reset();
  server.Join();
  EXPECT_EQ(commit, CmdUpFileSave);
  EXPECT_EQ(afterCommit, std::optional<std::size_t>(0)) << "nothing is sent after the commit";
  EXPECT_EQ(lostLinks, 0) << "the close was asked for";
}

INSTANTIATE_TEST_SUITE_P(Ends, CommitCloseTest,
                         ::testing::Values(TCommitCloseCase{"ServerCloses", TCommitEnd::closes, true},
                                           TCommitCloseCase{"ServerHoldsTheConnection", TCommitEnd::holds, false},
                                           TCommitCloseCase{"ServerResets", TCommitEnd::resets, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// After an abort the commit must not go out any more. The server counts the bytes between the
// login and the close, and expects none.
TEST_F(TransferTest, CommitAndCloseOnAClosedObjectSendsNothing) {
  std::optional<std::size_t> trailing;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    trailing = peer.WaitForClose(5s);
  });
  auto socket = Open(server, 'U');
  socket->Abort();
  EXPECT_FALSE(socket->SaveUpFilesAndClose(300ms));
  socket.reset();
  server.Join();
  EXPECT_EQ(trailing, std::optional<std::size_t>(0));
}

struct TUploadRefusalCase {
  const char* name;
  std::string_view firstReply;
  std::string_view secondReply;  // empty: no bytes are expected
};

class UploadRefusalTest : public TransferTest, public ::testing::WithParamInterface<TUploadRefusalCase> {};

// A refusal is a complete reply that leaves both sides in step, so the upload fails but the
// connection stays open and nothing is added to the total.
TEST_P(UploadRefusalTest, FailsAndCountsNothing) {
  const auto path = WriteFileBytes(dir.Path() / "up.bin", PatternBytes(3000));
  std::optional<std::size_t> trailing;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(GetParam().firstReply);
    if (!GetParam().secondReply.empty()) {
      // The late refusal comes after all 3000 bytes were taken, so trailing is 0 in each row:
      // whatever is counted there was sent after a refusal.
      peer.ReadBytes(3000);
      peer.Send(GetParam().secondReply);
    }
    trailing = peer.WaitForClose();
  });
  auto socket = Open(server, 'U');
  EXPECT_FALSE(socket->UpFile(path, ServerName));
  EXPECT_EQ(socket->TotalBytes(), 0);
  EXPECT_FALSE(socket->IsClosed());
  socket.reset();
  server.Join();
  EXPECT_EQ(trailing, std::size_t{0}) << "no file bytes after a refusal";
}

// The net-disk row sends a ready reply that belongs to the other upload command. The client must
// not take it as leave to send the file.
INSTANTIATE_TEST_SUITE_P(Replies, UploadRefusalTest,
                         ::testing::Values(TUploadRefusalCase{"ErrorAtOnce", ReplyUpFileError, {}},
                                           TUploadRefusalCase{"NetDiskReadyOnFileUpload", ReplyUpNetDiskReady, {}},
                                           TUploadRefusalCase{"ErrorAfterBytes", ReplyUpFileReady, ReplyUpFileError}),
                         [](const auto& row) { return row.param.name; });

// A missing file, a folder and an empty file are turned down before anything is sent. They go
// through one connection in turn, which shows that such a failure does not use it up.
TEST_F(TransferTest, UploadOfUnusableLocalFileSendsNothing) {
  std::filesystem::create_directory(dir.Path() / "folder");
  WriteFileBytes(dir.Path() / "empty", "");
  const std::filesystem::path paths[] = {dir.Path() / "missing", dir.Path() / "folder", dir.Path() / "empty"};
  std::optional<std::size_t> bytes;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    bytes = peer.WaitForClose();
  });
  auto socket = Open(server, 'U');
  for (const auto& path : paths) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_FALSE(socket->UpFile(path, ServerName));
  }
  // A readable file of one byte, so that the empty server name is the one reason left for the
  // refusal.
  const auto real = WriteFileBytes(dir.Path() / "real", "x");
  EXPECT_FALSE(socket->UpFile(real, "")) << "an empty server name is refused";
  EXPECT_FALSE(socket->IsClosed());
  socket.reset();
  server.Join();
  EXPECT_EQ(bytes, std::size_t{0});
}

// The server stops reading after 2000 bytes, which leaves the sender stuck with most of the 64 MiB
// still to go. The owner's abort has to end that wait.
TEST_F(TransferTest, UploadAbortedHalfWayFails) {
  const auto path = SparseFile("big");
  std::atomic<bool> release{false};
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(ReplyUpFileReady);
    peer.ReadBytes(2000);
    while (!release.load()) std::this_thread::sleep_for(5ms);  // reads no further meanwhile
    peer.WaitForClose();
  });
  auto socket = Open(server, 'U');
  // The hook captures the local pointer by reference. A copy would be an owner's pointer stored
  // inside the object itself, which would then never be freed.
  socket->SetPumpHook([&] {
    // The hook runs on this thread while the transfer thread counts, so the abort comes from
    // outside the thread that is sending.
    if (socket->Progress() >= 2000) socket->Abort();
  });
  EXPECT_FALSE(socket->UpFile(path, ServerName));
  // Without this the script would loop on and the server's destructor would wait for it without
  // end.
  release = true;
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(socket->TotalBytes(), 0);
  EXPECT_EQ(lostLinks, 0) << "the owner's abort is no lost link";
}

// The request announced 64 MiB, but the file is cut to 4000 bytes while the sender waits for room.
// The client can then no longer deliver what it announced, and the server would take any later
// request for file bytes, so the object closes itself.
TEST_F(TransferTest, UploadFailsWhenTheLocalFileCannotBeReadToTheEnd) {
  const auto path = SparseFile("shrinks");
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(ReplyUpFileReady);
    peer.ReadBytes(2000);
    std::filesystem::resize_file(path, 4000);  // the file ends long before its announced size
    peer.WaitForClose();
  });
  auto socket = Open(server, 'U');
  EXPECT_FALSE(socket->UpFile(path, ServerName));
  EXPECT_TRUE(socket->IsClosed()) << "the stream is out of step with the server now";
  // The failure is local, so the close is a quiet one.
  EXPECT_EQ(lostLinks, 0);
  EXPECT_EQ(socket->TotalBytes(), 0);
}

// The script returns after 2000 bytes, which closes the connection while the client is still
// sending. The loss must be reported once, although both the transfer and the operation waiting
// for it come to an end.
TEST_F(TransferTest, ServerClosingDuringUploadIsOneLostLink) {
  const auto path = SparseFile("big");
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(ReplyUpFileReady);
    peer.ReadBytes(2000);
  });
  auto socket = Open(server, 'U');
  EXPECT_FALSE(socket->UpFile(path, ServerName));
  EXPECT_EQ(lostLinks, 1);
  // The loss shows up in the transfer thread, but the notification has to run on the thread that
  // called UpFile.
  EXPECT_EQ(notifiedOn, std::this_thread::get_id());
}

// The server keeps the connection open but takes no file bytes. Once the socket buffers are full
// nothing moves, and after the receive timeout the client treats that as a lost link.
TEST_F(TransferTest, UploadWithoutProgressIsALostLink) {
  const auto path = SparseFile("big");
  std::atomic<bool> release{false};
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(ReplyUpFileReady);
    while (!release.load()) std::this_thread::sleep_for(5ms);  // never reads the bytes
  });
  auto socket = Open(server, 'U');
  // Lowered after the login, so that connecting and logging in still have the fixture's 3 s.
  socket->SetReceiveTimeout(300ms);
  EXPECT_FALSE(socket->UpFile(path, ServerName));
  release = true;
  EXPECT_EQ(lostLinks, 1);
}

// ---------------------------------------------------------------------------------------------
// Downloads

struct TDownloadCase {
  const char* name;
  std::string request;
  // A plain function pointer, which works because the lambdas in the rows capture nothing. The
  // last argument is used by the row whose command hands the size back to its caller.
  bool (*run)(TWorkSocket&, const std::filesystem::path&, std::int64_t* announced);
  // Whether this kind of download is added to TotalBytes; the rows for the program's own update
  // leave it at 0.
  bool countsTotal;
  std::string sizeReply = BuildFileSizeReply(5000);
};

class DownloadTest : public TransferTest, public ::testing::WithParamInterface<TDownloadCase> {};

// Each row follows the same exchange: a request answered with a size, then the Begin request
// answered with exactly that many bytes. The reply arrives byte by byte, so its digits have to be
// collected before the size is used.
TEST_P(DownloadTest, ReceivesExactlyTheAnnouncedBytes) {
  const std::string content = PatternBytes(5000);
  std::optional<std::string> request, begin;
  TFakeServer server(
      [&](TFakePeer& peer) {
        peer.ServeLogin();
        request = peer.ReadRequest();
        peer.Send(GetParam().sizeReply);
        begin = peer.ReadRequest();
        // In one piece even though the server is set to single bytes: 5000 bytes with 2 ms gaps
        // would take at least 10 s.
        peer.SendWhole(content);
        peer.WaitForClose();
      },
      true);
  auto socket = Open(server, 'D');
  const auto local = dir.Path() / "down.bin";
  std::int64_t announced = 0;
  ASSERT_TRUE(GetParam().run(*socket, local, &announced));
  EXPECT_EQ(ReadFileBytes(local), content);
  // The announced size, the received count and the file's length must all agree at 5000.
  EXPECT_EQ(socket->TransferSize(), 5000);
  EXPECT_EQ(socket->Progress(), 5000);
  EXPECT_EQ(socket->TotalBytes(), GetParam().countsTotal ? 5000 : 0);
  socket.reset();
  server.Join();
  EXPECT_EQ(request, GetParam().request);
  EXPECT_EQ(begin, CmdDownBegin);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DownloadTest,
    ::testing::Values(
        TDownloadCase{"DownFile", BuildDownFileRequest(ServerName),
                     [](TWorkSocket& s, const std::filesystem::path& p, std::int64_t*) { return s.DownFile(ServerName, p); },
                     true},
        TDownloadCase{"DownNetDisk", BuildDownNetDiskRequest(NetDiskPath),
                     [](TWorkSocket& s, const std::filesystem::path& p, std::int64_t*) {
                       return s.DownNetDisk(NetDiskPath, p);
                     },
                     true},
        TDownloadCase{"DownUpExe", std::string(CmdDownUpExe),
                     [](TWorkSocket& s, const std::filesystem::path& p, std::int64_t* size) {
                       // DownUpExe reports the announced size through its reference; comparing it
                       // here makes a wrong value fail the row.
                       return s.DownUpExe(p, *size) && *size == 5000;
                     },
                     false},
        TDownloadCase{"CheckVersionThenKnownSize", BuildVersionQuery("1.0"),
                     [](TWorkSocket& s, const std::filesystem::path& p, std::int64_t*) {
                       std::int64_t size = 0;
                       std::string version;
                       s.CheckVersion("1.0", size, version);
                       // The size comes from the version reply, so no size request is made: the
                       // server sees the version query and then Begin, which fits the same
                       // two-step script.
                       return size == 5000 && version == "2.0" && s.DownloadKnownSize(p, size);
                     },
                     false, BuildVersionReply("2.0", 5000)}),
    [](const auto& row) { return row.param.name; });

// The local file is created after a size is known, so a "no file" answer must leave nothing on
// disk. It is a normal reply and the connection stays open.
TEST_F(TransferTest, NoFileCreatesNoLocalFile) {
  TFakeServer server(
      [&](TFakePeer& peer) {
        peer.ServeLogin();
        peer.ReadRequest();
        peer.Send(ReplyNoFile);
        peer.WaitForClose();
      },
      true);
  auto socket = Open(server, 'D');
  const auto local = dir.Path() / "never";
  EXPECT_FALSE(socket->DownFile(ServerName, local));
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_FALSE(socket->IsClosed());
}

struct TSizeCase {
  const char* name;
  std::string reply;
  std::int64_t expected;
};

class QueryFileSizeTest : public TransferTest, public ::testing::WithParamInterface<TSizeCase> {};

// The size is asked for with the same request that starts a download; the difference is that the
// caller gets the number and no file is fetched.
TEST_P(QueryFileSizeTest, ReadsTheSizeReply) {
  std::optional<std::string> request;
  TFakeServer server(
      [&](TFakePeer& peer) {
        peer.ServeLogin();
        request = peer.ReadRequest();
        peer.Send(GetParam().reply);
        peer.WaitForClose();
      },
      true);
  auto socket = Open(server, 'D');
  EXPECT_EQ(socket->QueryFileSize(ServerName), GetParam().expected);
  socket.reset();
  server.Join();
  EXPECT_EQ(request, BuildDownFileRequest(ServerName));
}

// With 2 ms gaps, 123456 comes in digit by digit. The 50 ms settle time keeps the client from
// stopping early at 1 or 123. A "no file" answer and a reply that belongs to another command both
// give -1.
INSTANTIATE_TEST_SUITE_P(Replies, QueryFileSizeTest,
                         ::testing::Values(TSizeCase{"Size", BuildFileSizeReply(123456), 123456},
                                           TSizeCase{"NoFile", std::string(ReplyNoFile), -1},
                                           TSizeCase{"Foreign", std::string(ReplyUpFileReady), -1}),
                         [](const auto& row) { return row.param.name; });

struct TVersionCase {
  const char* name;
  std::string reply;  // empty: the server closes instead
  std::string version;
  std::int64_t size;
};

class CheckVersionTest : public TransferTest, public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(CheckVersionTest, ReadsTheVersionReply) {
  TFakeServer server(
      [&](TFakePeer& peer) {
        peer.ServeLogin();
        peer.ReadRequest();
        // Returning here closes the connection before any reply, which is the row without an
        // answer.
        if (GetParam().reply.empty()) return;
        peer.Send(GetParam().reply);
        peer.WaitForClose();
      },
      true);
  auto socket = Open(server, 'S');
  // Start values that none of the replies contain, so the checks show which outputs were written.
  std::int64_t size = 77;
  std::string version = "old";
  socket->CheckVersion("1.0", size, version);
  EXPECT_EQ(version, GetParam().version);
  EXPECT_EQ(size, GetParam().size);
}

// The rows tell the outcomes apart: a version with size -1 passes both on, "no file" gives an
// empty version and size 0, and a lost connection empties the version but leaves the size at 77.
INSTANTIATE_TEST_SUITE_P(Replies, CheckVersionTest,
                         ::testing::Values(TVersionCase{"Version", BuildVersionReply("2.1", 4096), "2.1", 4096},
                                           TVersionCase{"Missing", BuildVersionReply("2.1", -1), "2.1", -1},
                                           TVersionCase{"NoFile", std::string(ReplyNoFile), "", 0},
                                           TVersionCase{"NoReplySizeUntouched", "", "", 77}),
                         [](const auto& row) { return row.param.name; });

// A first small download gives TotalBytes a value that the failing one must leave alone.
struct TBrokenDownloadCase {
  const char* name;
  bool abortByOwner;   // the owner's stop button
  bool serverCloses;   // else the server falls silent
  int lostLinks;
};

class BrokenDownloadTest : public TransferTest, public ::testing::WithParamInterface<TBrokenDownloadCase> {};

// The three causes must leave the same traces: a closed object, an unchanged total and a partial
// file. They differ in whether a lost link is reported, which the owner's own abort is not.
TEST_P(BrokenDownloadTest, FailsKeepsThePartialFileAndTheTotal) {
  const auto c = GetParam();
  // One full buffer and a part of the next one come.
  constexpr std::size_t Announced = 3 * FileBlockSize, Sent = FileBlockSize + 1000;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(BuildFileSizeReply(5));
    peer.ReadRequest();
    // The five bytes announced above; they set TotalBytes to 5.
    peer.SendWhole("hello");
    peer.ReadRequest();
    peer.Send(BuildFileSizeReply(static_cast<std::int64_t>(Announced)));
    peer.ReadRequest();
    peer.SendWhole(PatternBytes(Announced).substr(0, Sent));
    // A server that neither sends nor closes gives the silent row, and it also keeps the
    // connection up until the owner aborts.
    if (!c.serverCloses) peer.WaitForClose();
  });
  auto socket = Open(server, 'D');
  socket->SetReceiveTimeout(300ms);
  ASSERT_TRUE(socket->DownFile("small", dir.Path() / "small"));
  ASSERT_EQ(socket->TotalBytes(), 5);
  if (c.abortByOwner) {
    // Installed after the small download, whose 5 bytes are far below the threshold in any case.
    // Waiting for all of Sent makes the Progress check below exact.
    socket->SetPumpHook([&] {
      if (socket->Progress() >= static_cast<std::int64_t>(Sent)) socket->Abort();
    });
  }
  const auto local = dir.Path() / "partial";
  EXPECT_FALSE(socket->DownFile("big", local));
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(socket->TotalBytes(), 5);
  // Progress counts bytes as they are received, including the 1000 that have not filled a buffer.
  EXPECT_EQ(socket->Progress(), static_cast<std::int64_t>(Sent));
  ASSERT_TRUE(std::filesystem::exists(local)) << "the partial file stays for the caller";
  // Sent is one block plus 1000 bytes. The full block was written; the 1000 bytes were still in
  // the buffer when the transfer broke off and do not reach the file.
  EXPECT_EQ(ReadFileBytes(local), PatternBytes(FileBlockSize)) << "full buffers only";
  EXPECT_EQ(lostLinks, c.lostLinks);
  // An abort by the owner sends no notification, so notifiedOn would still hold its default value
  // there.
  if (c.lostLinks > 0) {
    EXPECT_EQ(notifiedOn, std::this_thread::get_id());
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, BrokenDownloadTest,
                         ::testing::Values(TBrokenDownloadCase{"OwnerAborts", true, false, 0},
                                           TBrokenDownloadCase{"ServerCloses", false, true, 1},
                                           TBrokenDownloadCase{"ServerFallsSilent", false, false, 1}),
                         [](const auto& row) { return row.param.name; });

TEST_F(TransferTest, WriteErrorFailsTheDownload) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(BuildFileSizeReply(5000));
    peer.ReadRequest();
    peer.SendWhole(PatternBytes(5000));
    peer.WaitForClose();
  });
  auto socket = Open(server, 'D');
  // On Linux this device can be opened for writing, but each write fails with "no space left". The
  // transfer therefore starts normally and breaks at its first write.
  EXPECT_FALSE(socket->DownFile(ServerName, "/dev/full"));
  EXPECT_TRUE(socket->IsClosed()) << "the rest of the bytes would be taken for a reply";
  EXPECT_EQ(socket->TotalBytes(), 0);
  // The link itself was fine, so the object closes without the notification.
  EXPECT_EQ(lostLinks, 0);
}

// The file is created before Begin is sent. When its folder does not exist the client can stop
// without asking for bytes, both sides stay in step, and the connection can serve the next
// request.
TEST_F(TransferTest, LocalFileThatCannotBeCreatedAsksForNoBytes) {
  std::optional<std::string> second;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(BuildFileSizeReply(5000));
    second = peer.ReadRequest();
    peer.Send(BuildFileSizeReply(7));
    peer.WaitForClose();
  });
  auto socket = Open(server, 'D');
  // The folder "gone" was not made, so creating a file in it fails.
  EXPECT_FALSE(socket->DownFile(ServerName, dir.Path() / "gone" / "file"));
  EXPECT_FALSE(socket->IsClosed());
  // The server answers its second request with size 7 whatever it is; getting 7 back shows that
  // the replies still match the requests.
  EXPECT_EQ(socket->QueryFileSize("next"), 7);
  socket.reset();
  server.Join();
  EXPECT_EQ(second, BuildDownFileRequest("next")) << "no Begin was sent";
}

// ---------------------------------------------------------------------------------------------
// The threads on their own

struct TPieceCase {
  std::size_t size;
  // The length of each send, in order; together they add up to size.
  std::vector<std::size_t> pieces;
};

constexpr std::size_t B = FileBlockSize;

class UpFilePiecesTest : public ::testing::TestWithParam<TPieceCase> {};

// A packet socket keeps every send apart, so the pieces can be counted.
TEST_P(UpFilePiecesTest, SendsPiecesOfTheFileBlockSize) {
  TTempFolder dir;
  const std::size_t size = GetParam().size;
  const auto path = WriteFileBytes(dir.Path() / "f", PatternBytes(size));
  int pair[2];
  // The thread gets the non-blocking end, pair[0]. The test's end stays blocking, so its recv
  // simply waits for the next piece.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
  const int fileFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::atomic<std::int64_t> progress{0};
  std::atomic<bool> abort{false};
  std::vector<std::size_t> pieces;
  std::string received;
  {
    // The inner block ends the thread object before the descriptors it uses are closed below.
    TUpFile thread(pair[0], fileFd, static_cast<std::int64_t>(size), progress, abort, 2s);
    // One byte more than a block: a packet that is too long would show up as B + 1 instead of
    // being cut to B and passing unnoticed.
    std::vector<char> buffer(FileBlockSize + 1);
    while (received.size() < size) {
      const ssize_t n = ::recv(pair[1], buffer.data(), buffer.size(), 0);
      ASSERT_GT(n, 0);
      pieces.push_back(static_cast<std::size_t>(n));
      received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // The outcome is read after the thread has finished; having received the last byte here does
    // not yet mean that it has.
    thread.Join();
    EXPECT_TRUE(thread.Result());
    EXPECT_EQ(thread.Fault(), TTransferFault::none);
  }
  EXPECT_EQ(pieces, GetParam().pieces);
  EXPECT_EQ(received, PatternBytes(size));
  EXPECT_EQ(progress.load(), static_cast<std::int64_t>(size));
  ::close(fileFd);
  ::close(pair[0]);
  ::close(pair[1]);
}

// Below, at and just above the block size: B + 1 has to split into B and 1, and 2 * B + 1 into B,
// B and 1, so a remainder is neither lost nor padded.
INSTANTIATE_TEST_SUITE_P(Sizes, UpFilePiecesTest,
                         ::testing::Values(TPieceCase{1, {1}}, TPieceCase{B, {B}}, TPieceCase{B + 1, {B, 1}},
                                           TPieceCase{2 * B + 1, {B, B, 1}}),
                         [](const auto& row) { return std::to_string(row.param.size); });

// Bytes after the file belong to the next reply. The thread must take 4321 of the 4327 bytes and
// leave the last 6 in the socket.
TEST(DownFileThreadTest, ReadsNoByteBeyondTheSize) {
  TTempFolder dir;
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
  const std::string content = PatternBytes(4321);
  const std::string sent = content + "*tail*";
  // Everything is queued before the thread starts, so a read that asked for a full buffer would
  // swallow the tail as well.
  ASSERT_EQ(::send(pair[1], sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
  const auto path = dir.Path() / "f";
  const int fileFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::atomic<std::int64_t> progress{0};
  std::atomic<bool> abort{false};
  {
    TDownFile thread(pair[0], fileFd, 4321, progress, abort, 2s);
    thread.Join();
    EXPECT_TRUE(thread.Result());
  }
  ::close(fileFd);
  EXPECT_EQ(ReadFileBytes(path), content);
  char tail[16] = {};
  // This end is non-blocking: if the tail had been taken, recv would return -1 instead of hanging
  // the test.
  EXPECT_EQ(::recv(pair[0], tail, sizeof tail, 0), 6);
  EXPECT_EQ(std::string_view(tail, 6), "*tail*");
  ::close(pair[0]);
  ::close(pair[1]);
}

// Three of ten bytes arrive and then the stream ends. The thread has to report the loss rather
// than a short success, and keep the count of 3.
TEST(DownFileThreadTest, PeerClosingSetsTheAbortFlagAndReportsALostLink) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
  ::send(pair[1], "abc", 3, 0);
  ::close(pair[1]);
  const int fileFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::atomic<std::int64_t> progress{0};
  std::atomic<bool> abort{false};
  TDownFile thread(pair[0], fileFd, 10, progress, abort, 2s);
  thread.Join();
  EXPECT_FALSE(thread.Result());
  EXPECT_EQ(thread.Fault(), TTransferFault::linkLost);
  // The test does not set the flag itself, so the thread did; Fault tells such a loss apart from
  // an abort by the owner.
  EXPECT_TRUE(abort.load());
  EXPECT_EQ(progress.load(), 3);
  ::close(fileFd);
  ::close(pair[0]);
}

}  // namespace
}  // namespace arv::test
