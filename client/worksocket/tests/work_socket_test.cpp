// The connection object against a scripted fake server: login, statements, replies in pieces,
// lost links, connects that fail, re-entry and freeing from inside a wait.
#include "test_util.h"

#include "arv/testsupport/gbk_text.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

namespace arv::test {
namespace {

// ---------------------------------------------------------------------------------------------
// Login

struct TLoginCase {
  // Suffixes the generated test name, so it has to be unique and free of spaces or punctuation.
  const char* name;
  std::string_view reply;
  // What Login must return: 1 for success, -1 and -2 for the two refusals, 0 for a reply that is
  // none of the three known texts. A value of 0 also makes the test leave out the request that
  // follows the login.
  int expected;
};

// The bool chooses how the fake server delivers its replies: false sends each one whole, true
// sends it byte by byte, which makes the client put the reply together from many reads.
class LoginTest : public ClientTest, public ::testing::WithParamInterface<std::tuple<TLoginCase, bool>> {};

// The key is checked indirectly. After a known reply the client sends one ExecSQL request and the
// server reads it with the key that this reply should have left in force, so a client that set the
// key wrongly, or set it after a refusal, would give a different request text.
TEST_P(LoginTest, ReplyGivesResultAndKey) {
  const auto& [c, byteByByte] = GetParam();
  std::optional<std::string> loginFrame;
  std::optional<std::string> request;
  TFakeServer server(
      [&, reply = c.reply, known = c.expected != 0](TFakePeer& peer) {
        loginFrame = peer.ServeLogin(reply);
        // The client sends nothing more after an unknown reply, so the script ends here instead of
        // waiting for a request.
        if (!known) return;
        // Read scrambled after a successful login, plain otherwise.
        request = peer.ReadRequest();
        if (request) peer.Send(ReplyExecSqlTrue);
      },
      byteByByte);
  auto socket = TWorkSocket::Create("127.0.0.1", server.Port(), 'S');
  // SendRequest pauses after each frame; with twenty-odd requests across the cases, dropping the
  // pause keeps the test short.
  socket->SetRequestPause(0ms);
  ASSERT_TRUE(socket->Reconnect());
  const auto fields = MakeLoginFields(Code, Password);
  EXPECT_EQ(c.expected, socket->Login(fields.userField, fields.passwordField));
  if (c.expected != 0) {
    EXPECT_TRUE(socket->ExecSQL("update T set A=1"));
  }
  // Freeing the client ends the connection. Join has to come before loginFrame and request are
  // compared, because the server's script fills them while the test is running.
  socket.reset();
  server.Join();
  EXPECT_EQ(loginFrame, BuildLoginMessage(fields.userField, fields.passwordField, 'S'));
  if (c.expected != 0) {
    EXPECT_EQ(request, "*ExecSQL*update T set A=1");
  }
}

// Replies are compared exactly: a known command with another ending, or the right words in lower
// case, gives 0 and must not be taken for either refusal.
const TLoginCase LoginCases[] = {
    {"True", ReplyLoginTrue, 1},
    {"NoSuchUser", ReplyLoginFalseUser, -1},
    {"WrongPassword", ReplyLoginFalsePass, -2},
    {"Unexpected", "*Login*OK", 0},
    {"Lowercase", "*login*true*", 0},
};

// Five replies times two deliveries make ten tests, with names such as True_Whole and
// WrongPassword_ByteByByte.
INSTANTIATE_TEST_SUITE_P(Replies, LoginTest,
                         ::testing::Combine(::testing::ValuesIn(LoginCases), ::testing::Bool()),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) ? "_ByteByByte" : "_Whole");
                         });

// A user field of 100 bytes is one more than a login field may hold, so Login has to give up
// before anything is written to the socket.
TEST_F(ClientTest, LoginWithOverlongUserFieldSendsNothing) {
  std::optional<std::size_t> bytesSeen;
  // WaitForClose hands back how many bytes came in before the client closed, which is how the test
  // proves that nothing was sent.
  TFakeServer server([&](TFakePeer& peer) { bytesSeen = peer.WaitForClose(); });
  auto socket = Open(server, 'S', false);
  const std::string user(100, 'A');
  EXPECT_EQ(0, socket->Login(user, "pw"));
  EXPECT_FALSE(socket->IsClosed()) << "a request that cannot be framed leaves the connection usable";
  socket.reset();
  server.Join();
  EXPECT_EQ(bytesSeen, std::size_t{0});
  // Refusing to build a message is no link failure, so the owner must not be notified.
  EXPECT_EQ(lostLinks, 0);
}

// ---------------------------------------------------------------------------------------------
// Queries

class QueryTest : public ClientTest, public ::testing::WithParamInterface<bool> {};

// Mixes plain, null, empty and multi-byte GBK fields in one result, so that splitting the reply
// into rows and fields is tested on text where one character takes more than one byte.
TEST_P(QueryTest, RowsAndFieldsArriveWhole) {
  TResultSetWriter writer;
  writer.AddField("a");
  writer.AddNull();
  writer.AddField(Gbk("癌狜"));
  writer.EndRow();
  writer.AddField(Gbk("皑園"));
  writer.AddField("");
  writer.AddField("2005-03-07 09:05:03");
  writer.EndRow();
  const std::string reply = BuildOpenSqlReply(writer.Text()).value();
  std::optional<std::string> request;
  TFakeServer server(
      [&](TFakePeer& peer) {
        peer.ServeLogin();
        request = peer.ReadRequest();
        peer.Send(reply);
        // Keeps the server's end open until the client leaves; closing earlier could be taken for
        // a lost link.
        peer.WaitForClose();
      },
      GetParam());
  auto socket = Open(server);
  ASSERT_TRUE(socket->OpenSQL("select A,B,C from T"));
  ASSERT_EQ(socket->RowCount(), 2);
  TStringList row;
  ASSERT_TRUE(socket->GetRow(0, row));
  // A null field comes back as an empty string, so the caller cannot tell it from the field in the
  // second row that was written as empty.
  EXPECT_EQ(row, (TStringList{"a", "", Gbk("癌狜")}));
  ASSERT_TRUE(socket->GetRow(1, row));
  EXPECT_EQ(row, (TStringList{Gbk("皑園"), "", "2005-03-07 09:05:03"}));
  // The busy flag must have dropped again by the time the operation returns.
  EXPECT_FALSE(socket->IsBusy());
  socket.reset();
  server.Join();
  // Called without a column count, OpenSQL puts 99 into the request, which is also the ceiling it
  // applies to a larger count.
  EXPECT_EQ(request, "*OpenSQL*99*select A,B,C from T");
}

INSTANTIATE_TEST_SUITE_P(Delivery, QueryTest, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "ByteByByte" : "Whole"; });

// With one row, 0 is the only valid index; -1 lies below the range, 1 just past its end and 2
// further out.
TEST_F(ClientTest, GetRowOutOfRangeEmptiesTheList) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    TResultSetWriter writer;
    writer.AddField("x");
    writer.EndRow();
    peer.Send(BuildOpenSqlReply(writer.Text()).value());
    peer.WaitForClose();
  });
  auto socket = Open(server);
  ASSERT_TRUE(socket->OpenSQL("select X from T"));
  for (int index : {-1, 1, 2}) {
    SCOPED_TRACE(index);
    // Filled beforehand to show that a failed GetRow clears the list and does not leave an old row
    // for the caller to use by mistake.
    TStringList row{"stale"};
    EXPECT_FALSE(socket->GetRow(index, row));
    EXPECT_TRUE(row.empty());
  }
}

// OpenSQL replaces its stored rows only after a reply has been parsed. The second reply belongs to
// another command and fails to parse, so the row of the first query must still be there, and the
// empty statement must not disturb it either.
TEST_F(ClientTest, FailedQueryKeepsEarlierRows) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    TResultSetWriter writer;
    writer.AddField("kept");
    writer.EndRow();
    peer.Send(BuildOpenSqlReply(writer.Text()).value());
    peer.ReadRequest();
    peer.Send(ReplyExecSqlFalse);  // not a query reply
    peer.WaitForClose();
  });
  auto socket = Open(server);
  ASSERT_TRUE(socket->OpenSQL("select 1"));
  EXPECT_FALSE(socket->OpenSQL("select 2"));
  EXPECT_FALSE(socket->IsClosed()) << "an unexpected reply leaves the connection usable";
  TStringList row;
  ASSERT_TRUE(socket->GetRow(0, row));
  EXPECT_EQ(row, TStringList{"kept"});
  EXPECT_FALSE(socket->OpenSQL("")) << "an empty statement is not sent";
  EXPECT_EQ(socket->RowCount(), 1);
}

TEST_F(ClientTest, EmptyResultGivesNoRows) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    // The twelve digits give the length of the body. All zeros mean no body, so these 22 bytes are
    // already the whole reply: a success with no rows, not a failure.
    peer.Send("*OpenSQL*000000000000*");
    peer.WaitForClose();
  });
  auto socket = Open(server);
  ASSERT_TRUE(socket->OpenSQL("select 1 from T where 0"));
  EXPECT_EQ(socket->RowCount(), 0);
}

// Holds its text as a std::string because the OverCap reply is joined at run time, and a view of
// that temporary would dangle.
struct TBadQueryCase {
  const char* name;
  std::string reply;
};

class BadQueryReplyTest : public ClientTest, public ::testing::WithParamInterface<TBadQueryCase> {};

// A reply whose end cannot be found leaves nothing to resynchronise on: the link is given up.
TEST_P(BadQueryReplyTest, FailsAndClosesTheLink) {
  // The script stays connected after the bad reply, so it must be the client that gives up the
  // link.
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(GetParam().reply);
    peer.WaitForClose();
  });
  auto socket = Open(server);
  // The cap counts header and body together: 22 header bytes plus 100. OverCap announces a body of
  // 101, which makes 123 and is refused, while LengthNotANumber fails on the x in the twelfth
  // place of its length.
  socket->SetMaxReplyLength(22 + 100);
  EXPECT_FALSE(socket->OpenSQL("select 1"));
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(lostLinks, 1);
  EXPECT_EQ(socket->RowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, BadQueryReplyTest,
                         ::testing::Values(TBadQueryCase{"OverCap", "*OpenSQL*000000000101*" + std::string(101, 'x')},
                                           TBadQueryCase{"LengthNotANumber", "*OpenSQL*00000000001x*abc"}),
                         [](const auto& row) { return row.param.name; });

// The counterpart of OverCap: only a reply longer than the cap is refused, so one that just
// reaches it must be accepted and parsed.
TEST_F(ClientTest, ReplyAtTheCapIsTaken) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(BuildOpenSqlReply(std::string(98, 'x') + std::string(RowTerminator)).value());
    peer.WaitForClose();
  });
  auto socket = Open(server);
  socket->SetMaxReplyLength(22 + 100);
  EXPECT_TRUE(socket->OpenSQL("select 1"));
  EXPECT_EQ(socket->RowCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Statements

struct TExecCase {
  const char* name;
  std::string_view reply;
  bool expected;
};

class ExecTest : public ClientTest, public ::testing::WithParamInterface<TExecCase> {};

// Delivery is byte by byte, so the client holds unfinished beginnings of the reply before it can
// decide. A refusal or an unknown text is an ordinary false result, and the connection has to stay
// open after it.
TEST_P(ExecTest, ReplyDecides) {
  TFakeServer server(
      [&](TFakePeer& peer) {
        peer.ServeLogin();
        peer.ReadRequest();
        peer.Send(GetParam().reply);
        peer.WaitForClose();
      },
      true);
  auto socket = Open(server);
  EXPECT_EQ(socket->ExecSQL("insert into T values (1)"), GetParam().expected);
  EXPECT_FALSE(socket->IsClosed());
}

INSTANTIATE_TEST_SUITE_P(Replies, ExecTest,
                         ::testing::Values(TExecCase{"True", ReplyExecSqlTrue, true},
                                           TExecCase{"False", ReplyExecSqlFalse, false},
                                           TExecCase{"Other", "*ExecSQL*OK", false},
                                           TExecCase{"Foreign", ReplyUpFileReady, false}),
                         [](const auto& row) { return row.param.name; });

// Covers the framing limit of a request, which counts the command prefix as well as the statement.
TEST_F(ClientTest, RequestTooLongIsNotSentAndLinkStays) {
  std::optional<std::string> request;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    request = peer.ReadRequest();
    peer.Send(ReplyExecSqlTrue);
    peer.WaitForClose();
  });
  auto socket = Open(server);
  // Prefix and statement together come to MaxRequestMessage + 1 bytes, the smallest message that
  // is too long.
  const std::string tooLong(MaxRequestMessage - CmdExecSql.size() + 1, 'x');
  EXPECT_FALSE(socket->ExecSQL(tooLong));
  EXPECT_TRUE(socket->ExecSQL("x")) << "the next request is the first the server sees";
  socket.reset();
  server.Join();
  EXPECT_EQ(request, "*ExecSQL*x");
  EXPECT_EQ(lostLinks, 0);
}

// After Abort each operation has to fail without touching the wire, with its own failure value:
// false for most, -1 for QueryFileSize. An abort is the owner's own wish, so no lost link is
// reported.
TEST_F(ClientTest, AfterAbortNothingIsSent) {
  std::optional<std::size_t> bytesAfterLogin;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    bytesAfterLogin = peer.WaitForClose();
  });
  auto socket = Open(server);
  socket->Abort();
  EXPECT_FALSE(socket->ExecSQL("update T set A=1"));
  EXPECT_FALSE(socket->OpenSQL("select 1"));
  EXPECT_EQ(socket->QueryFileSize("x"), -1);
  EXPECT_FALSE(socket->Reconnect()) << "a closed object stays closed";
  server.Join();  // the abort closed the socket: the server sees the end without the object freed
  EXPECT_EQ(bytesAfterLogin, std::size_t{0});
  EXPECT_EQ(lostLinks, 0);
}

TEST_F(ClientTest, PausesAfterEachRequestWhilePumping) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send(ReplyExecSqlTrue);
    peer.WaitForClose();
  });
  auto socket = Open(server);
  // Set after Open, so that the longer pause and the counting hook apply to the one ExecSQL below
  // and not to the setup.
  socket->SetRequestPause(150ms);
  int pumped = 0;
  socket->SetPumpHook([&] { ++pumped; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(socket->ExecSQL("x"));
  // The pause sits between sending the request and reading its reply, so the call takes at least
  // 150 ms even when the server answers at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_GE(pumped, 3) << "the pause keeps the owner's events running";
}

// ---------------------------------------------------------------------------------------------
// Lost links and connects

TEST_F(ClientTest, SilentServerIsOneLostLinkAfterTheTimeout) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.WaitForClose();  // never answers
  });
  auto socket = Open(server);
  // Shortened only once the connection is open, so the setup keeps its usual limit.
  socket->SetReceiveTimeout(300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket->ExecSQL("x"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  // A wide margin: it catches a wait that ignores the timeout but does not fail on a slow machine.
  EXPECT_LT(waited, 3s);
  EXPECT_EQ(lostLinks, 1);
  // The notification runs on the thread that called the operation, so an owner may touch its own
  // state there without locking.
  EXPECT_EQ(notifiedOn, std::this_thread::get_id());
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_FALSE(socket->ExecSQL("x"));
  EXPECT_FALSE(socket->OpenSQL("select 1"));
  EXPECT_EQ(lostLinks, 1) << "later operations fail at once without another notification";
}

// The script ends after reading the request, which closes the connection with no reply sent. The
// client must treat that end of stream like a broken link and notify once.
TEST_F(ClientTest, ServerClosingIsALostLink) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
  });
  auto socket = Open(server);
  EXPECT_FALSE(socket->OpenSQL("select 1"));
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(lostLinks, 1);
  EXPECT_EQ(notifiedOn, std::this_thread::get_id());
}

// The header announces ten body bytes and three arrive, so the client goes on waiting for the
// other seven until the receive timeout ends the wait. A partial reply must never be passed on as
// a result.
TEST_F(ClientTest, SilenceInsideAReplyIsALostLink) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.Send("*OpenSQL*000000000010*abc");  // seven bytes short
    peer.WaitForClose();
  });
  auto socket = Open(server);
  socket->SetReceiveTimeout(200ms);
  EXPECT_FALSE(socket->OpenSQL("select 1"));
  EXPECT_EQ(lostLinks, 1);
}

// A failed connect is told to the caller by the return value alone. It also closes the object for
// good, so a second Reconnect and a Login fail without trying the network.
TEST_F(ClientTest, RefusedConnectFailsWithoutNotification) {
  auto socket = TWorkSocket::Create("127.0.0.1", UnusedPort(), 'S');
  socket->SetOnError([this] { ++lostLinks; });
  EXPECT_FALSE(socket->Reconnect());
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_FALSE(socket->Reconnect());
  EXPECT_EQ(socket->Login("A", "B"), 0);
  EXPECT_EQ(lostLinks, 0);
}

TEST_F(ClientTest, ConnectThatNeverCompletesTimesOutWithoutNotification) {
  // A listener whose queue is full drops further connection attempts, so they hang.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so bind picks a free one and getsockname reads it back for the client.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  // Non-blocking sockets start their connects without waiting for them. Four are enough to fill a
  // queue of length zero, so the client's own attempt gets no answer.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  auto socket = TWorkSocket::Create("127.0.0.1", ntohs(addr.sin_port), 'S');
  socket->SetReceiveTimeout(300ms);
  socket->SetOnError([this] { ++lostLinks; });
  int pumped = 0;
  socket->SetPumpHook([&] { ++pumped; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket->Reconnect());
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
  EXPECT_GT(pumped, 3) << "the connect wait keeps the owner's events running";
  EXPECT_TRUE(socket->IsClosed());
  EXPECT_EQ(lostLinks, 0);
  // The fillers stay open until the checks are done, because they are what keeps the queue full
  // during Reconnect.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

// ---------------------------------------------------------------------------------------------
// Re-entry and freeing inside a wait

TEST_F(ClientTest, SecondOperationDuringAWaitFailsAtOnce) {
  // Only one operation may run at a time. The pump hook runs inside the first one's wait and tries
  // two more, which must fail without sending bytes or spoiling the reply that is still expected.
  std::optional<std::string> first;
  std::optional<std::size_t> bytesAfter;
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    first = peer.ReadRequest();
    std::this_thread::sleep_for(100ms);  // keeps the client waiting while its hook runs
    peer.Send(ReplyExecSqlTrue);
    bytesAfter = peer.WaitForClose();
  });
  auto socket = Open(server);
  int nested = 0;
  // Starts as true, so the test also fails if the hook never ran.
  bool nestedResult = true;
  socket->SetPumpHook([&] {
    // Counting before the calls limits the attempt to the first run of the hook. OpenSQL is tried
    // only when ExecSQL has failed, so a false result means that both were refused.
    if (nested++ == 0) nestedResult = socket->ExecSQL("nested") || socket->OpenSQL("select 2");
  });
  EXPECT_TRUE(socket->ExecSQL("first"));
  EXPECT_FALSE(nestedResult);
  socket->SetPumpHook(nullptr);
  socket.reset();
  server.Join();
  EXPECT_EQ(first, "*ExecSQL*first");
  EXPECT_EQ(bytesAfter, std::size_t{0}) << "the nested request must not reach the server";
}

// The owner's pointer does not tell when the object itself goes; a token held by the object's
// notification does.
TEST_F(ClientTest, FreeingFromThePumpHookIsDeferred) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
    peer.WaitForClose();
  });
  auto socket = Open(server);
  // After the move below, the object's notification holds the only strong reference, so
  // objectAlive expires at the moment the object is destroyed.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> objectAlive = token;
  socket->SetOnError([token = std::move(token)] {});
  bool aliveAfterReset = false;
  bool closedAfterReset = false;
  // The owner's pointer is emptied during the call, so the call goes through a raw pointer. It
  // stays valid until ExecSQL returns, because the running operation holds its own reference, and
  // must not be used after that.
  TWorkSocket* raw = socket.get();
  socket->SetPumpHook([&] {
    // The hook may run again before the wait ends, and by then the pointer is already empty.
    if (socket) {
      socket.reset();  // the owner drops the object from inside the wait
      aliveAfterReset = !objectAlive.expired();
      closedAfterReset = raw->IsClosed();
    }
  });
  EXPECT_FALSE(raw->ExecSQL("x")) << "dropping the object aborts the wait";
  EXPECT_TRUE(aliveAfterReset);
  EXPECT_TRUE(closedAfterReset);
  EXPECT_TRUE(objectAlive.expired()) << "destroyed once the operation returned";
}

TEST_F(ClientTest, FreeingFromTheLostLinkNotificationIsDeferred) {
  TFakeServer server([&](TFakePeer& peer) {
    peer.ServeLogin();
    peer.ReadRequest();
  });
  auto socket = Open(server);
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> objectAlive = token;
  TWorkSocket* raw = socket.get();
  int calls = 0;
  bool aliveAfterReset = false;
  // The token sits in the pump hook here, because the notification slot is taken by the callback
  // under test.
  socket->SetPumpHook([token = std::move(token)] {});
  socket->SetOnError([&] {
    ++calls;
    socket.reset();
    aliveAfterReset = !objectAlive.expired();
  });
  EXPECT_FALSE(raw->ExecSQL("x"));
  // Dropping the object inside the notification aborts it again, which must not bring a second
  // notification.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(aliveAfterReset);
  EXPECT_TRUE(objectAlive.expired());
}

}  // namespace
}  // namespace arv::test
