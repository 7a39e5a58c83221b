// The poll, the inbox and marking read against the real listener and session threads on the
// private database: one client sends a notice through the service, another one's poll finds it.
#include <gtest/gtest.h>

#include <chrono>

#include "arv/client/notices/message_view_controller.h"
#include "arv/client/notices/notice_poller.h"
#include "arv/client/worksocket/work_socket.h"
#include "arv/statements/send_word_statements.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "fakes.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// MessTimer on a clock the test moves.
class TClockTimer : public TPollTimer {
 public:
  bool IsEnabled() const override { return enabled_; }
  void Start() override {
    enabled_ = true;
    due_ = now_ + std::chrono::milliseconds(MessTimerInterval);
  }
  void Stop() override { enabled_ = false; }

  // Moves the clock; every tick that falls due runs the handler.
  void Advance(std::chrono::milliseconds time, const std::function<void()>& tick) {
    const auto end = now_ + time;
    while (enabled_ && due_ <= end) {
      now_ = due_;
      due_ += std::chrono::milliseconds(MessTimerInterval);
      tick();
    }
    now_ = end;
  }

 private:
  std::chrono::milliseconds now_{0};
  std::chrono::milliseconds due_{0};
  bool enabled_ = false;
};

struct TStaff {
  const char* code;
  const char* password;
  const char* nameUtf8;
  const char* depart;
};
constexpr TStaff Sender{"ZHANG", "zhang", "张三", "D0"};
constexpr TStaff Reader{"LI", "li", "李四", "D1"};

class NoticesEndToEndTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    OaDatabaseTest::SetUpTestSuite();
    for (const TStaff& s : {Sender, Reader}) AddStaff(SuiteDatabase(), s.code, Gbk(s.nameUtf8), s.password, s.depart);
  }

 protected:
  NoticesEndToEndTest() : OaListenerTest("2.3") {}

  int Port() const { return listener_->Port(); }

  std::shared_ptr<TWorkSocket> LoggedIn(const TStaff& s) { return LoggedInSocket(s.code, s.password); }

  TLoginIdentity UserOf(const TStaff& s) const {
    const TLoginFields fields = MakeLoginFields(s.code, s.password);
    TLoginIdentity user;
    user.UserCode = s.code;
    user.UserIdText = fields.userField;
    user.PasswordText = fields.passwordField;
    user.UserName = Gbk(s.nameUtf8);
    user.UserDepartCode = s.depart;
    user.ServerHost = "127.0.0.1";
    user.ServerPort = Port();
    user.MaySendNotices = true;
    return user;
  }

  // The first field of the first row of a query, looked up in the database.
  std::string Query(const std::string& sql) { return DatabaseField(sql); }
};

TEST_F(NoticesEndToEndTest, NoticeSentThroughTheServiceIsPolledReadAndReceiptedOnce) {
  // The reader logs in: presence, one poll at once, then the timer.
  const TLoginIdentity reader = UserOf(Reader);
  auto mainSocket = LoggedIn(Reader);
  const auto mainLink = std::make_shared<TWorkSocketNoticeLink>(mainSocket);
  TClockTimer timer;
  TFakeSoundPlayer sound;
  std::vector<int> tray;
  int lostLinks = 0;
  TPollDeps deps;
  deps.Identity = [&] { return reader; };
  deps.MainLink = [&] { return mainLink; };
  deps.Timer = &timer;
  deps.SetTrayState = [&](int state) { tray.push_back(state); };
  deps.OnLostLink = [&] { ++lostLinks; };
  deps.Sound = &sound;
  TNoticePoller poller(std::move(deps));
  const auto tick = [&] { poller.MessTimerTimer(); };

  poller.RegisterOnline();
  timer.Start();
  poller.MessTimerTimer();
  EXPECT_EQ(tray, std::vector<int>{0});
  EXPECT_EQ(Query("SELECT DEPARTCODE FROM AONLINE WHERE STUFFID = 'LI'"), "D1") << "the presence row";

  // The sender's client writes the notice and its delivery row through the service.
  auto senderSocket = LoggedIn(Sender);
  const TNoticeRow notice{Sender.depart, Sender.code, ";LI;", 'N', Gbk("周会"), Gbk("明天 九点")};
  ASSERT_TRUE(senderSocket->ExecSQL(BuildNoticeInsert(notice)));
  ASSERT_TRUE(senderSocket->ExecSQL(BuildNoticeMessageInsert(Sender.code, ";LI;", notice.Title, notice.Text, 'Y')));

  timer.Advance(std::chrono::milliseconds(MessTimerInterval - 1), tick);
  EXPECT_EQ(poller.Inbox().MessageCount(), 0) << "no tick before the period is over";
  timer.Advance(1ms, tick);
  ASSERT_EQ(poller.Inbox().MessageCount(), 1) << "the next tick finds the notice";
  const TInboxRow row = *poller.Inbox().Row(0);
  EXPECT_EQ(row.Caption, "1");
  EXPECT_EQ(row.SenderName, Gbk("张三"));
  EXPECT_EQ(row.SenderCode, "ZHANG");
  EXPECT_EQ(row.Summary, Gbk("通知: 周会 明天 九点"));
  EXPECT_EQ(row.Date.size(), 10u);
  EXPECT_EQ(tray.back(), 1);
  ASSERT_EQ(sound.Calls().size(), 1u);
  EXPECT_EQ(sound.Calls()[0].What, TFakeSoundPlayer::Call::BuiltIn);

  // The reader opens it: marked read on the viewer's own connection, one receipt, a poll.
  TFakeViewWindow window;
  TMessageViewDeps viewDeps;
  viewDeps.Identity = [&] { return reader; };
  viewDeps.StatementLinks = WorkSocketStatementLinks({});
  TMessageViewController viewer(std::move(viewDeps), poller, window);
  viewer.OpenRow(row);
  EXPECT_TRUE(window.showing);
  EXPECT_EQ(viewer.Title(), Gbk("周会"));
  EXPECT_EQ(poller.Inbox().MessageCount(), 0) << "the poll after marking read drops the row";
  EXPECT_EQ(tray.back(), 0);

  const std::string id = row.KnownId;
  EXPECT_EQ(Query("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = " + id), ";LI;");
  const std::string receipts = "SELECT COUNT(*) FROM MKNOWN WHERE SENDER = 'LI' AND TARGETS = ';ZHANG;'";
  EXPECT_EQ(Query(receipts), "1");
  EXPECT_EQ(Query("SELECT KNOWNTEXT FROM MKNOWN WHERE SENDER = 'LI'"),
            Gbk("[系统]李四已收到您发的标题为“周会”的通知。"));

  // Opened again (a list shown before the poll): neither a second mark nor a second receipt.
  viewer.OpenRow(row);
  EXPECT_EQ(Query("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = " + id), ";LI;");
  EXPECT_EQ(Query(receipts), "1");
  EXPECT_EQ(lostLinks, 0);

  // The sender's poll shows the receipt, dated by its first ten characters.
  const TLoginIdentity sender = UserOf(Sender);
  const auto senderLink = std::make_shared<TWorkSocketNoticeLink>(senderSocket);
  TClockTimer senderTimer;
  TPollDeps senderDeps;
  senderDeps.Identity = [&] { return sender; };
  senderDeps.MainLink = [&] { return senderLink; };
  senderDeps.Timer = &senderTimer;
  TNoticePoller senderPoller(std::move(senderDeps));
  senderTimer.Start();
  senderPoller.MessTimerTimer();
  ASSERT_EQ(senderPoller.Inbox().MessageCount(), 1);
  EXPECT_EQ(senderPoller.Inbox().Row(0)->Date.size(), 10u);
  EXPECT_EQ(senderPoller.Inbox().Row(0)->Date, Query("SELECT LEFT(SENDDATE, 10) FROM MKNOWN WHERE SENDER = 'LI'"));
}

TEST_F(NoticesEndToEndTest, PollOnAClosedMainConnectionIsALostLink) {
  const TLoginIdentity reader = UserOf(Reader);
  auto mainSocket = LoggedIn(Reader);
  const auto mainLink = std::make_shared<TWorkSocketNoticeLink>(mainSocket);
  TClockTimer timer;
  int lostLinks = 0;
  TPollDeps deps;
  deps.Identity = [&] { return reader; };
  deps.MainLink = [&] { return mainLink; };
  deps.Timer = &timer;
  deps.OnLostLink = [&] { ++lostLinks; };
  TNoticePoller poller(std::move(deps));
  timer.Start();
  listener_->Stop();
  timer.Advance(std::chrono::milliseconds(MessTimerInterval), [&] { poller.MessTimerTimer(); });
  EXPECT_EQ(lostLinks, 1);
  EXPECT_TRUE(timer.IsEnabled()) << "the timer runs again after a failed poll";
}

}  // namespace
}  // namespace arv::test
