// The tray window with the windows it opens, offscreen, logged in to the real listener on the
// private database: the poll after the login, the inbox, the composers, the hand-over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>

#include <atomic>
#include <thread>

#include "arv/client/app/client_texts.h"
#include "arv/client/app/login_form.h"
#include "arv/widgets/arv_base_tree.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/desktop/window_endpoint.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "arv/testsupport/qt_app.h"
#include "fakes.h"
#include "tray_organisation.h"

namespace arv::test {
namespace {

using namespace std::chrono_literals;

// Drives a real TFormLogin against a running listener and checks both ends: what the windows show
// and what the database rows hold. The tests get their form from ShownForm, log in through its
// widgets with LogIn, then trigger menu items or timer ticks and read the result from the windows
// or through Query. The fakes for browser, boxes and sound belong to the fixture and record what
// the form asks of them. No Qt loop runs in the background, so a test has to pump events itself
// wherever a window loads, or a record arrives, after the call that caused it.
QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

class TrayWindowServerTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    EnsureApplication();
    // The base has to set up the suite first, because AddTrayOrganisation writes its rows into the
    // database that SuiteDatabase() names.
    OaDatabaseTest::SetUpTestSuite();
    AddTrayOrganisation(SuiteDatabase());
  }

 protected:
  TrayWindowServerTest() : OaListenerTest("2.3") {}
  void SetUp() override {
    OaListenerTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone. Without this check the
    // lines below would go on and use a listener_ that may not have been started.
    if (HasFatalFailure()) return;
    root_.EnsureFolders();
    TClientSettings settings(ClientSettingsPath(root_), dir_.Path() / "Tallyhive");
    // The port is known once the listener runs, so the settings are written here, before a test
    // builds the form that logs in to this address.
    ASSERT_TRUE(settings.SaveServerSettings("127.0.0.1", std::to_string(listener_->Port())));
  }
  void TearDown() override {
    // The form goes before the listener, so its connections are closed while the other end still
    // exists.
    form_.reset();
    OaListenerTest::TearDown();
  }

  // The fixture owns the form and hands out a reference. A second call replaces form_ and leaves
  // an earlier reference dangling.
  TFormLogin& MakeForm(std::optional<std::filesystem::path> startFile = std::nullopt) {
    TFormLoginDeps deps;
    deps.Root = root_;
    deps.Program = dir_.Path() / "Tallyhive";
    deps.StartFile = std::move(startFile);
    const TLinkFactory real = WorkSocketLinkFactory([] { QCoreApplication::processEvents(); });
    // The wrapper holds the real factory by value, because the form calls it long after this
    // function has returned.
    deps.LinkFactory = [real](const std::string& host, int port, char kind) {
      auto link = real(host, port, kind);
      // The cast holds because WorkSocketLinkFactory makes TWorkSocketLink objects. With a factory
      // for another link type it would be undefined behaviour.
      auto* socket = static_cast<TWorkSocketLink*>(link.get())->Socket().get();
      // No pause between requests keeps the tests quick, and the receive timeout makes a silent
      // server fail a test after 5 seconds instead of hanging it.
      socket->SetRequestPause(0ms);
      socket->SetReceiveTimeout(5s);
      return link;
    };
    deps.Browser = &browser_;
    // Ending the program has to do nothing here, or it would take the test process with it.
    deps.KillSelf = [] {};
    deps.Sound = &sound_;
    deps.TrayAvailable = [] { return true; };  // the tray's own windows are tested here
    form_ = std::make_unique<TFormLogin>(std::move(deps));
    return *form_;
  }
  // The login window up (its start has run), logged out.
  TFormLogin& ShownForm(std::optional<std::filesystem::path> startFile = std::nullopt) {
    TFormLogin& form = MakeForm(std::move(startFile));
    form.ShowLoginWindow();
    // The start runs from the event loop once the window is up. Without this pass the tray state
    // would be read before it.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.State().TrayState(), TrayLoggedOut);
    return form;
  }
  // Types into the login window and clicks OK as a user would. The click returns with the login
  // decided, so box and state are checked at once. The assertions leave this helper alone: a test
  // goes on after a failed login.
  void LogIn(TFormLogin& form, const char* code) {
    form.Edit_UserCode->setText(code);
    form.Edit_PassWord->setText("secret");
    form.BBtn_OK->click();
    // The streamed text is evaluated just when the assertion fails, so Calls()[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(boxes_.Calls().empty()) << GbkToUtf8(boxes_.Calls()[0].text).value_or("?");
    ASSERT_EQ(form.State().TrayState(), TrayOnline);
  }
  // First field of the first row, read in the database.
  static std::string Query(const std::string& sql) { return DatabaseField(sql); }
  // Hands a file over as a second program start does; the record is taken on this thread's loop.
  // The handler's answer: 1 when the file was listed; -1 when the record never got there.
  std::int64_t HandOver(const std::filesystem::path& file) {
    // The send needs its own thread: it waits for the handler's answer, and the handler runs in
    // the event loop of this thread. Sent from here, it would wait for itself.
    std::atomic<bool> done{false};
    std::int64_t answer = -1;
    std::thread second([&] {
      TSocketWindowMessenger messenger(root_);
      const TEndpointReply reply = messenger.Send(GbkText(texts::LoginCaption), *EncodeHandOver(file));
      if (reply.Delivered()) answer = reply.result;
      done = true;
    });
    // The deadline ends the pumping. The join after it still waits for Send to return.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // answer is a plain integer written by the other thread, so it may be read after the join and
    // not before.
    second.join();
    return answer;
  }
  // Keeps the order of the composer's list, so a comparison with the result checks the order as
  // well as the files.
  std::vector<std::filesystem::path> ListedFiles(TFormLogin& form) {
    std::vector<std::filesystem::path> out;
    for (const TSendFileEntry& entry : form.SendFile().Logic().Files().Entries()) out.push_back(entry.Path);
    return out;
  }

  // Declared first because the environment values and the root below are built from its path, and
  // destroyed last for the same reason.
  TTempFolder dir_;
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
  TSystemRoot root_{dir_.Path() / "root"};
  TFakeUrlOpener browser_;
  TFakeMessageBox boxes_;
  TFakeSoundPlayer sound_;
  std::unique_ptr<TFormLogin> form_;
};

TEST_F(TrayWindowServerTest, PollAfterLoginFillsTheInbox) {
  TFormLogin& form = ShownForm();
  LogIn(form, "zhang");
  EXPECT_TRUE(form.MessTimer->isActive());
  EXPECT_EQ(Query("SELECT DEPARTCODE FROM AONLINE WHERE STUFFID = 'ZHANG'"), "D1") << "the presence row";
  EXPECT_EQ(form.Poller().HeartbeatCount(), 0) << "the first poll after the login wrote the presence row";

  // The server's clock supplies both columns: the first ten characters of NOW() are the date, the
  // last eight the time. TARGETS holds codes between semicolons, and the empty TAKERS means nobody
  // has read the notice yet.
  Server().Execute(SuiteDatabase(),
                   "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS, STATE, KNOWNTYPE, "
                   "KNOWNLINK) VALUES ('LI', LEFT(NOW(),10), RIGHT(NOW(),8), ';ZHANG;', '" +
                       QuoteSqlText(Gbk("通知: 周会\r\n明天 九点")) + "', '', 'N', 'INFO', '')");
  // Emits the timer's signal by name instead of waiting out its interval. The poll has finished
  // when the call returns, which the next lines rely on.
  ASSERT_TRUE(QMetaObject::invokeMethod(form.MessTimer, "timeout")) << "a tick of MessTimer";
  ASSERT_EQ(form.Poller().Inbox().MessageCount(), 1);
  ASSERT_EQ(form.Inbox().ListView_Message->rowCount(), 1) << "the inbox shows the poll's rows";
  // The row stores the sender as LI, and the inbox shows the name that belongs to that code.
  EXPECT_EQ(form.Inbox().ListView_Message->item(0, 4)->text(), Ui("李四"));
  EXPECT_EQ(form.State().TrayState(), TrayNewNotices);
  ASSERT_EQ(sound_.Calls().size(), 1u) << "the poller plays the sound once";
  EXPECT_FALSE(form.Inbox().isVisible());

  // The tray's double-click: the sound stops, online again, the inbox comes up.
  emit form.CoolTrayIcon1->DoubleClicked();
  EXPECT_EQ(sound_.Calls().back().What, TFakeSoundPlayer::Call::Stop);
  EXPECT_EQ(form.State().TrayState(), TrayOnline);
  EXPECT_TRUE(form.Inbox().isVisible());

  // Opening the row marks it read on the viewer's connection; the poll after it empties the inbox,
  // and "回复" opens the composer for the sender.
  form.Inbox().ListView_Message->selectRow(0);
  form.Inbox().Button_viewClick();
  EXPECT_TRUE(form.Viewer().isVisible());
  // TAKERS went from empty to ZHANG's code between semicolons, the same form as TARGETS.
  EXPECT_EQ(Query("SELECT TAKERS FROM MKNOWN WHERE SENDER = 'LI'"), ";ZHANG;");
  EXPECT_EQ(form.Poller().Inbox().MessageCount(), 0);
  EXPECT_EQ(form.Inbox().ListView_Message->rowCount(), 0);
  ASSERT_TRUE(form.Viewer().Button_reply->isEnabled());
  form.Viewer().Button_reply->click();
  EXPECT_TRUE(form.SendWord().isVisible());
  EXPECT_EQ(form.SendWord().Pages()->ActivePage(), 4);
  // The reply is addressed by the sender's code, not by the name seen in the inbox.
  EXPECT_EQ(form.SendWord().Pages()->CollectRecipients(), ";LI;");
}

TEST_F(TrayWindowServerTest, FileNoticeOpensTheReceiveWindow) {
  TFormLogin& form = ShownForm();
  LogIn(form, "zhang");
  // KNOWNTYPE is what sends this row to the receive window. Its KNOWNLINK, 77, comes back below as
  // the request's FileId.
  Server().Execute(SuiteDatabase(),
                   "INSERT INTO MKNOWN (SENDER, SENDDATE, SENDTIME, TARGETS, KNOWNTEXT, TAKERS, STATE, KNOWNTYPE, "
                   "KNOWNLINK) VALUES ('LI', LEFT(NOW(),10), RIGHT(NOW(),8), ';ZHANG;', '" +
                       QuoteSqlText(Gbk("[系统]接收文件 报表")) + "', '', 'N', 'FILE', '77')");
  form.Poller().MessTimerTimer();
  ASSERT_EQ(form.Inbox().ListView_Message->rowCount(), 1);
  // Copied now, because the receive window's poll removes the row from the inbox before the id is
  // needed again.
  const std::string knownId = form.Poller().Inbox().Row(0)->KnownId;

  form.Inbox().ListView_Message->selectRow(0);
  form.Inbox().Button_viewClick();
  ASSERT_TRUE(form.DownFile().IsShowing());
  EXPECT_FALSE(form.Viewer().isVisible()) << "a bundle is no notice";
  const TReceiveRequest& request = form.DownFile().Controller().Request();
  EXPECT_EQ(request.FileId, "77");
  EXPECT_EQ(request.KnownId, knownId);
  EXPECT_EQ(request.SenderName, Gbk("李四"));

  // The window loads once it is up: it marks the bundle read and polls, which empties the inbox.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The inbox empties after the bundle is marked read, so its count is the thing to wait for. On a
  // timeout the checks below fail.
  while (form.Poller().Inbox().MessageCount() > 0 && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(Query("SELECT TAKERS FROM MKNOWN WHERE KNOWNID = " + knownId), ";ZHANG;");
  EXPECT_EQ(form.Inbox().ListView_Message->rowCount(), 0) << "the receive window's poll";
}

TEST_F(TrayWindowServerTest, MenuOpensTheComposersWithTheLogin) {
  TFormLogin& form = ShownForm();
  LogIn(form, "zhang");
  // Kept for comparing addresses. The object goes when FormShow replaces the directory, so the
  // pointer must not be followed after that.
  TAllSysInfo* directory = form.State().SysInfo.get();

  form.NSendMess->trigger();
  EXPECT_TRUE(form.SendWord().isVisible());
  EXPECT_EQ(form.SendWord().Composer().Login().UserCode, "ZHANG");
  EXPECT_EQ(form.SendWord().Composer().Directory(), directory);

  form.NSendFile->trigger();
  EXPECT_TRUE(form.SendFile().isVisible());
  EXPECT_EQ(form.SendFile().Logic().Login().UserCode, "ZHANG");
  auto* pages = form.SendFile().findChild<TRecipientPagesWidget*>();
  ASSERT_NE(pages, nullptr) << "the recipient pages sit in the file composer";
  EXPECT_EQ(pages, &form.SendFilePages());
  EXPECT_EQ(pages->objectName(), "PCword");
  EXPECT_EQ(pages->Picker().Directory(), directory);
  EXPECT_EQ(pages->ActivePage(), 2) << "reset on showing";

  // Showing the login window again replaces the directory: no window keeps the old one.
  form.Controller().FormShow();
  // Has to be fetched after FormShow. The four checks below cover the composer and the recipient
  // picker of both windows, each of which holds its own pointer.
  TAllSysInfo* fresh = form.State().SysInfo.get();
  EXPECT_FALSE(form.SendWord().isVisible());
  EXPECT_FALSE(form.SendFile().isVisible());
  EXPECT_EQ(form.SendWord().Composer().Directory(), fresh);
  EXPECT_EQ(form.SendWord().Pages()->Picker().Directory(), fresh);
  EXPECT_EQ(form.SendFile().Logic().Directory(), fresh);
  EXPECT_EQ(pages->Picker().Directory(), fresh);
}

TEST_F(TrayWindowServerTest, NetDiskAndRulesItemsKeepOneWindowEach) {
  const auto run = [](const std::string& sql) { Server().Execute(SuiteDatabase(), sql); };
  // The tests of the suite share one database. Rows left in these tables would clash with the ids
  // below or show up in the captions.
  run("DELETE FROM FILESUB");
  run("DELETE FROM FILEDIR");
  // MAINID separates the windows: '1' is listed by the net disk and '2' by the rules. The folders
  // below join their SUBID to these rows.
  run("INSERT INTO FILESUB (SUBID, MAINID, SUBNAME, TABORDER) VALUES (1, '1', 'disk', 1), (2, '2', 'rules', 1)");
  // ZHANG's level is 2: the folder of level 2 is seen, the one of level 3 is not.
  run("INSERT INTO FILEDIR (DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG, UPLOADSTUFF, "
      "STUFFLIM, DEPARTLIST, STUFFLIST, MAINID) VALUES (10, 0, 0, 'level2', 1, 'd10', 'LI', 'N', '', 2, '', '', '1'), "
      "(11, 0, 0, 'level3', 1, 'd11', 'LI', 'N', '', 3, '', '', '1'), "
      "(20, 0, 0, 'dept', 2, 'd20', 'LI', 'N', '', -1, ';D1;', '', '2')");
  TFormLogin& form = ShownForm();
  LogIn(form, "zhang");
  EXPECT_EQ(form.NetDiskWindow(), nullptr) << "made on first use";

  const auto captions = [](TFormNetDisk& window) {
    std::vector<std::string> names;
    for (const TTreeNode* node : window.TypeTree->Nodes().ItemOrder()) names.push_back(node->Rec().Name);
    return names;
  };
  form.NNetDisk->trigger();
  TFormNetDisk* disk = form.NetDiskWindow();
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(disk->isVisible());
  // The tree is filled from the event loop after the window is shown, so it can still be empty
  // right after the trigger.
  EXPECT_TRUE(ProcessEventsUntil([&] { return !disk->TypeTree->Nodes().Empty(); }));
  EXPECT_EQ(disk->windowTitle(), Ui("网络硬盘"));
  EXPECT_EQ(captions(*disk), (std::vector<std::string>{"disk", "level2"}));

  form.NRule->trigger();
  TFormNetDisk* rules = form.RulesWindow();
  ASSERT_NE(rules, nullptr);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !rules->TypeTree->Nodes().Empty(); }));
  EXPECT_EQ(rules->windowTitle(), Ui("规章制度"));
  EXPECT_EQ(captions(*rules), (std::vector<std::string>{"rules", "dept"})) << "seen through the department";

  // Closing hides the window without destroying it, so the pointer stays valid and the next
  // trigger shows the same object.
  disk->close();
  form.NNetDisk->trigger();
  EXPECT_EQ(form.NetDiskWindow(), disk) << "the window is kept";
  EXPECT_TRUE(disk->isVisible());
  EXPECT_TRUE(boxes_.Calls().empty());
}

TEST_F(TrayWindowServerTest, HandedOverFilesLandInTheFileComposerAfterTheLogin) {
  const auto start = WriteFileBytes(dir_.Path() / "start.txt", "start");
  const auto queued = WriteFileBytes(dir_.Path() / "queued.txt", "queued");
  const auto handed = WriteFileBytes(dir_.Path() / "handed.txt", "handed");
  // The three files take three routes: the start file through the form's dependencies, one
  // straight into the queue, one over the endpoint.
  TFormLogin& form = ShownForm(start);
  ASSERT_TRUE(form.HandOver().AddFile(queued));
  ASSERT_EQ(HandOver(handed), 1) << "listed while logged out";
  EXPECT_FALSE(form.SendFile().isVisible()) << "the file waits in the hidden composer";

  LogIn(form, "zhang");
  EXPECT_TRUE(form.SendFile().isVisible());
  // The login empties the queue into the composer. The start file leads, and the other two keep
  // the order in which they came.
  EXPECT_EQ(ListedFiles(form), (std::vector<std::filesystem::path>{start, queued, handed}))
      << "the start file at the top, each file once";
  EXPECT_TRUE(form.HandOver().Empty());

  // Online, a hand-over brings the composer forward; the same file again adds nothing.
  form.SendFile().hide();
  // 0 means the record arrived and its file was refused as a duplicate, while -1 would mean it was
  // not delivered.
  EXPECT_EQ(HandOver(handed), 0) << "listed already";
  EXPECT_TRUE(form.SendFile().isVisible());
  EXPECT_EQ(ListedFiles(form).size(), 3u);
}

}  // namespace
}  // namespace arv::test
