// The configuration page's logic over fakes: the message box, the web sites of another server, a
// service manager whose service starts or fails as told, and the controller's registration and
// start; the templates are the source tree's, rewritten for real. Each row is what the user does
// and what they see.
#include "arv/installer/config_page.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "arv/common/text_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/service/fake_service_manager.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/port_holder.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/testsupport/test_tree.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace insttexts;
using namespace std::chrono_literals;

// One message box as the user saw it, decoded so that it compares directly with the UTF-8
// installer texts.
struct TBox {
  std::string text;  // UTF-8
  std::string caption;
  unsigned flags;
};

// Bytes that are not GBK become a visible marker, so the comparison fails with a readable text.
std::string Utf8(const std::string& gbk) { return GbkToUtf8(gbk).value_or("<not GBK>"); }

// Runs the page's logic against fakes that record what it does. GoogleTest builds a new fixture
// for each test, but the rows of a table share one, which is why some loops call Reset first.
// Flags such as registerOk_ are read when the page calls back; store_ptr_ and the presence of
// bootUnitResult_ are read when Deps() runs and must be set before it.
class ConfigPageTest : public ::testing::Test {
 protected:
  static constexpr std::uint16_t kProtocolPort = 8820;  // the template's socketport

  void SetUp() override {
    setup_.CopyPath = dir_.Path().string();
    CopyTemplates(tree_.Root());
    for (const char* folder : {"mysql", "Apache/Conf", "oa/config", "oa/server_log"})
      fs::create_directories(tree_.Root() / folder);
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::CopyPath, setup_.CopyPath));
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::DocRoot, InstalledTreeName));
    // The server writes its log as its start handler fails.
    services_->onStartRefused = [log = tree_.ServerLogFile()](const std::string&) {
      // Written in GBK with CRLF line ends. The test of a service that does not start looks for
      // this text in the box, which shows that the page passes the server's own log on to the
      // user.
      WriteFileBytes(log, "[ERROR]\r\nINFO=" + GbkText("数据库连接错误") + "\r\n");
    };
    webPort_ = static_cast<std::uint16_t>(FreeTcpPort());
    databasePort_ = static_cast<std::uint16_t>(FreeTcpPort());
    // The two ports are found by separate searches, so they could coincide. The page would then
    // refuse the web port as reserved and unrelated tests would fail.
    ASSERT_NE(webPort_, databasePort_);
  }

  // The functions capture the fixture and write to its members, so a page built from them must not
  // outlive it. Run is left unset here; the test that needs the page caught halfway supplies its
  // own.
  TConfigPageDeps Deps() {
    TConfigPageDeps d;
    d.Setup = &setup_;
    d.Store = store_ptr_;
    d.IIS = &iis_;
    d.OpenServiceManager = [this] {
      // A manager without an API behind it stands for one that could not be opened; the page is
      // expected to report "the service manager is not open".
      if (noManager_) return std::make_unique<TServiceManager>(std::shared_ptr<TServiceManagerApi>());
      // The sleep function does nothing, so waiting for a service state costs no real time.
      return std::make_unique<TServiceManager>(services_, TServiceWaits{1ms, 5, [](std::chrono::milliseconds) {}});
    };
    d.LocalAddress = [] { return std::string("10.0.0.7"); };
    // The second address lets the host test tell "belongs to this machine" from "is the proposed
    // address".
    d.InterfaceAddresses = [] { return std::vector<std::string>{"10.0.0.7", "10.0.0.8"}; };
    // The database port the search finds, unless it is the server's port.
    d.FindFreePortFrom = [this](std::uint16_t from) { return from <= databasePort_ ? databasePort_ : from; };
    // Only the refusal is faked. Other ports are really probed, so a TPortHolder in a test makes
    // its port count as taken.
    d.ProbePort = [this](std::uint16_t port) { return port == refusedPort_ ? TPortBind::Refused : ProbePortBind(port); };
    d.BootUnitWanted = [this] { return bootUnitWanted_; };
    // Set only when a test chose a result. Otherwise the page keeps its own way of installing the
    // unit, so a test that wants the boot unit must choose one.
    if (bootUnitResult_) d.InstallBootUnit = [this](const fs::path& command, std::string* error) {
      calls_.push_back("boot unit " + command.filename().string());
      if (!*bootUnitResult_) *error = "systemctl failed";
      return *bootUnitResult_;
    };
    d.RegisterController = [this](const fs::path& program, std::string* error) {
      // Recorded before the result is decided, so a failed attempt shows up in calls_ too.
      calls_.push_back("register " + program.string());
      if (!registerOk_) *error = "no autostart folder";
      return registerOk_;
    };
    d.StartController = [this](const fs::path& program, std::string* error) {
      calls_.push_back("start " + program.string());
      if (!startControllerOk_) *error = "cannot start " + program.string() + ": no display";
      return startControllerOk_;
    };
    // The wait is noted instead of slept: a pause of one second appears as "sleep 1000", and its
    // place among the other calls can be checked.
    d.Sleep = [this](std::chrono::milliseconds time) { calls_.push_back("sleep " + std::to_string(time.count())); };
    // Keeps a copy of each state shown, so a test can still find the busy state after the page has
    // moved on.
    d.ShowView = [this](const TConfigPageView& view) { views_.push_back({view.okEnabled, view.busy, std::string(view.status)}); };
    d.ShowLastPage = [this] { calls_.push_back("last page"); };
    // Records the flag as it stands at the moment of closing. An expected "close progress" without
    // the suffix therefore proves that PromptOnClose was cleared first and the user meets no exit
    // question.
    d.CloseProgressPage = [this] { calls_.push_back(setup_.PromptOnClose ? "close progress, asking" : "close progress"); };
    d.ClosePage = [this] { calls_.push_back(setup_.PromptOnClose ? "close page, asking" : "close page"); };
    d.EndInstaller = [this] { calls_.push_back("end installer"); };
    return d;
  }

  // No installation configured yet: no ports in the key, no service.
  void Reset() {
    // Configured() goes by this value, so a row that expects a refusal needs it gone. The first
    // row has nothing to delete, and the call must succeed then as well.
    ASSERT_TRUE(store_.DeleteValue(TKeyRoot::LocalMachine, ProductKeyPath, ProductValue::Port));
    // Only the service and its status go. The creates and starts counters keep running, so a test
    // that compares them must allow for earlier rows.
    services_->services.clear();
    services_->status.clear();
  }

  // The page as the user meets it: shown, then "确定" with the fields as typed.
  void ShowAndPress(const std::string& host, const std::string& port, const std::vector<int>& answers = {}) {
    // A new page each time, so nothing the previous page remembered reaches this press. Press
    // alone goes on with the same page.
    page_ = std::make_unique<TConfigPage>(Deps());
    ASSERT_EQ(page_->FormShow(), "10.0.0.7");
    Press(host, port, answers);
  }
  // Clears the records first, so boxes and calls afterwards belong to this press only. The answers
  // are queued in the order in which the questions are expected.
  void Press(const std::string& host, const std::string& port, const std::vector<int>& answers = {}) {
    boxes_.Clear();
    calls_.clear();
    for (int answer : answers) boxes_.SetNextAnswer(answer);
    // The host goes in as GBK, as the page takes it. The port texts used here are plain ASCII and
    // need no conversion.
    page_->OkClick(Gbk(host), port);
  }

  std::vector<TBox> Boxes() const {
    std::vector<TBox> out;
    for (const auto& c : boxes_.Calls()) out.push_back({Utf8(c.text), Utf8(c.caption), c.flags});
    return out;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const TBox& b : Boxes()) out.push_back(b.text);
    return out;
  }
  // Reads through the pointer, so it follows a store that a test has put in place of the usual
  // one.
  std::string Key(std::string_view name) const { return ReadProductValue(*store_ptr_, name); }
  // The port value serves as the mark, since Reset removes just that one from the key.
  bool Configured() const { return !Key(ProductValue::Port).empty(); }
  // The page as it stays after a refusal: "确定" enabled again, the status line cleared.
  void ExpectPageStays() const {
    // back() on an empty vector is undefined, so the helper stops here if the page never showed a
    // state.
    ASSERT_FALSE(views_.empty());
    EXPECT_TRUE(views_.back().okEnabled);
    EXPECT_FALSE(views_.back().busy);
    EXPECT_EQ(views_.back().status, "");
    // Other calls may remain, such as the wait for a new service before a boot unit fails. Only
    // moving on to the last page would contradict a refusal.
    for (const std::string& call : calls_) EXPECT_NE(call, "last page");
  }
  std::string Serv(const char* program) const { return (tree_.ServDir() / program).string(); }

  struct TShown {
    bool okEnabled;
    bool busy;
    std::string status;
  };

  // Must stay ahead of tree_, whose initialiser uses its path; members are built in the order of
  // declaration.
  TTempFolder dir_;
  TInstalledTree tree_{dir_.Path() / "lumOA"};
  TSetupState setup_;
  TMemoryKeyStore store_;
  TKeyStore* store_ptr_ = &store_;
  TFakeIIS iis_;
  // Shared with each manager the page opens, so the services can still be inspected after the page
  // has let the manager go.
  std::shared_ptr<TFakeServiceManager> services_ = std::make_shared<TFakeServiceManager>();
  bool noManager_ = false;
  bool bootUnitWanted_ = false;
  // Three states: empty leaves the page's own installer of the unit in place, true and false
  // replace it with one that succeeds or fails.
  std::optional<bool> bootUnitResult_;
  bool registerOk_ = true;
  bool startControllerOk_ = true;
  // The port that ProbePort reports as refused; 0 while no test has chosen one.
  std::uint16_t refusedPort_ = 0;
  std::uint16_t webPort_ = 0;
  std::uint16_t databasePort_ = 0;
  TFakeMessageBox boxes_;
  std::vector<std::string> calls_;
  std::vector<TShown> views_;
  // Declared last and so destroyed first, while the members its callbacks write to still exist.
  std::unique_ptr<TConfigPage> page_;
};

TEST_F(ConfigPageTest, TheProposedHostAndAFreePortConfigureTheServerAndStartTheController) {
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  ASSERT_EQ(Boxes().size(), 1u) << "no question, only the result";
  EXPECT_EQ(Boxes()[0].text, ConfigDone);
  EXPECT_EQ(Boxes()[0].caption, ConfigCaption);
  EXPECT_EQ(Boxes()[0].flags, MB_OK | MB_ICONINFORMATION);

  EXPECT_EQ(Key(ProductValue::IP), "10.0.0.7");
  EXPECT_EQ(Key(ProductValue::Port), std::to_string(webPort_));
  EXPECT_EQ(Key(ProductValue::MySQLPort), std::to_string(databasePort_));
  EXPECT_EQ(setup_.IP, "10.0.0.7");
  EXPECT_EQ(setup_.Port, std::to_string(webPort_));
  const std::string httpd = ReadFileBytes(tree_.HttpdConf());
  EXPECT_NE(httpd.find("Define Port " + std::to_string(webPort_)), std::string::npos) << "the templates rewritten";
  EXPECT_NE(ReadFileBytes(tree_.SystemIni()).find("host=127.0.0.1:" + std::to_string(databasePort_)), std::string::npos);

  const TServiceConfig& service = services_->services.at("OAServer");
  EXPECT_EQ(service.displayName, "DE Zazevu");
  EXPECT_EQ(service.executable, tree_.ServDir() / "Tallyhive_Server");
  EXPECT_EQ(service.startType, TServiceStartType::Auto);
  EXPECT_EQ(services_->status.at("OAServer").state, TServiceState::Running);
  // Compares the whole list, so the order counts: the controller is registered before it is
  // started, and the last page is up before the progress page and this one close. The sleep
  // belongs to a newly made service; the retry test expects none.
  EXPECT_EQ(calls_, (std::vector<std::string>{"sleep 1000", "register " + Serv("Wardbell"), "start " + Serv("Wardbell"),
                                              "last page", "close progress", "close page"}));
  EXPECT_TRUE(setup_.PromptOnClose) << "set again after the close";
  // While it worked the page took no input and said so.
  const auto busy = std::find_if(views_.begin(), views_.end(), [](const TShown& v) { return v.busy; });
  // Guards the two checks below, which would otherwise dereference the end iterator.
  ASSERT_NE(busy, views_.end());
  EXPECT_FALSE(busy->okEnabled);
  EXPECT_EQ(busy->status, Configuring);
}

TEST_F(ConfigPageTest, HostsThatAreAcceptedAndRefused) {
  struct Row {
    const char* host;
    const char* box;  // nullptr: configured
  } rows[] = {
      {"LocalHost", nullptr},
      {"  10.0.0.7  ", nullptr},       // trimmed
      {"10.0.0.8", nullptr},           // another interface of this machine
      {"oa.example.com", nullptr},     // a host name
      {"127.0.0.1", HostInvalid.data()},  // loopback, not the local address
      {"198.51.100.7", HostInvalid.data()},
      {"10.0.0.07", HostInvalid.data()},  // an address, but not as the machine writes its own
      {"   ", HostEmpty.data()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    // Without it the port stored by an accepted row would make Configured() true for the refused
    // rows after it.
    Reset();
    ShowAndPress(row.host, std::to_string(webPort_));
    if (row.box) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, row.box);
      EXPECT_EQ(Boxes()[0].caption, ErrorCaption);
      EXPECT_EQ(Boxes()[0].flags, MB_OK | MB_ICONERROR);
      EXPECT_FALSE(Configured()) << "nothing written";
      ExpectPageStays();
    } else {
      EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(ConfigDone)});
      EXPECT_EQ(Key(ProductValue::IP), TrimText(row.host));
    }
  }
}

TEST_F(ConfigPageTest, PortsThatAreRefused) {
  // Binds the port for the whole test, so the row for a held port meets a real conflict in the
  // real probe.
  TPortHolder held(webPort_);
  ASSERT_TRUE(held.Held());
  refusedPort_ = static_cast<std::uint16_t>(FreeTcpPort());
  iis_.sites[1] = {Gbk("已停止的站点"), IISStopped, {":" + std::to_string(webPort_) + ":"}};  // stopped: no holder
  // The rows go from text to range to use: blanks count as empty, 65536 is the first number above
  // the range, "8o" ends in a letter. The two reserved rows use the port the fake search returns
  // and the socketport of the template.
  struct Row {
    const char* name;
    std::string port;
    std::string_view box;
  } rows[] = {
      {"empty", "  ", PortEmpty},
      {"zero", "0", PortInvalid},
      {"above the range", "65536", PortInvalid},
      {"five nines", "99999", PortInvalid},
      {"pasted text", "8o", PortInvalid},
      {"the database's port", std::to_string(databasePort_), PortReserved},
      {"the server's port", std::to_string(kProtocolPort), PortReserved},
      {"held by a program that is no web site", std::to_string(webPort_), PortTaken},
      {"not ours to bind", std::to_string(refusedPort_), PortRefused},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShowAndPress("10.0.0.7", row.port);
    // The exact list also proves that the stopped site raised no question before the refusal.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(row.box)});
    EXPECT_FALSE(Configured());
    EXPECT_TRUE(services_->services.empty());
    ExpectPageStays();
  }
  EXPECT_TRUE(iis_.stops.empty()) << "a stopped site is no holder";
}

TEST_F(ConfigPageTest, WebSitesThatHoldThePortAreStoppedOnlyWhenTheUserSaysSo) {
  // Stays bound through all the rows, even after a site is stopped. ConfigDone in the Yes rows
  // therefore shows that the page goes on once the stops succeed and does not then refuse the port
  // as taken.
  TPortHolder held(webPort_);
  ASSERT_TRUE(held.Held());
  // The middle of a site's binding, between address and host name: ":8080:" means any address and
  // no name. One row adds both around it, and the site must still be found.
  const std::string binding = ":" + std::to_string(webPort_) + ":";
  struct Row {
    const char* name;
    std::vector<TFakeIIS::Site> sites;
    int answer;
    std::string_view expectedNames;  // UTF-8, between the question's texts
    std::vector<int> stops;
    std::string_view lastBox;  // empty: only the question
  } rows[] = {
      {"No leaves everything", {{Gbk("默认网站"), IISStarted, {binding}}}, IDNO, "[默认网站]", {}, {}},
      {"Yes stops the site and goes on", {{Gbk("默认网站"), IISStarted, {binding}}}, IDYES, "[默认网站]", {1},
       ConfigDone},
      {"two sites, the paused one left out",
       {{"A", IISStarted, {":81:", binding}}, {"P", IISPaused, {binding}}, {"C", IISStarting, {"10.0.0.7" + binding + "x"}}},
       IDYES, "[A][C]", {1, 3}, ConfigDone},
      {"a site that does not stop", {{"A", IISStarted, {binding}, false}, {"B", IISStarted, {binding}}}, IDYES, "[A][B]",
       {1}, SiteWontStop},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    iis_ = TFakeIIS();
    // Sites are numbered from 1 by position. With A, P and C as 1, 2 and 3, leaving out the paused
    // P gives the expected stops {1, 3}.
    for (std::size_t i = 0; i < row.sites.size(); ++i) iis_.sites[static_cast<int>(i) + 1] = row.sites[i];
    Reset();
    ShowAndPress("10.0.0.7", std::to_string(webPort_), {row.answer});
    const std::vector<TBox> boxes = Boxes();
    ASSERT_GE(boxes.size(), 1u);
    // The names follow one another in brackets without a separator, for example "[A][C]".
    EXPECT_EQ(boxes[0].text, std::string(SitesHoldPortBefore) + std::string(row.expectedNames) +
                                 std::string(SitesHoldPortAfter));
    EXPECT_EQ(boxes[0].caption, PromptCaption);
    EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    // In the last row A refuses to stop and the list is {1}: the attempt is recorded, and B is not
    // touched after the failure.
    EXPECT_EQ(iis_.stops, row.stops);
    if (row.lastBox.empty()) {
      EXPECT_EQ(boxes.size(), 1u);
    } else {
      ASSERT_EQ(boxes.size(), 2u);
      EXPECT_EQ(boxes[1].text, row.lastBox);
    }
    // Both the answer No and a site that does not stop must leave the key without a port.
    EXPECT_EQ(Configured(), row.lastBox == ConfigDone);
    if (row.lastBox != ConfigDone) ExpectPageStays();
  }
}

TEST_F(ConfigPageTest, AServiceThatDoesNotStartIsReportedWithItsCauseAndASecondTryStartsIt) {
  services_->startFails = true;
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  ASSERT_EQ(Boxes().size(), 1u);
  const TBox box = Boxes()[0];
  // rfind with position 0 matches at the start only, so the box must begin with these texts; the
  // cause after them is checked in parts.
  EXPECT_EQ(box.text.rfind(std::string(ServiceFailed) + "\r\n\r\n" + std::string(CauseLabel), 0), 0u) << box.text;
  EXPECT_NE(box.text.find("exit code 1064"), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("数据库连接错误"), std::string::npos) << "the server's own log: " << box.text;
  EXPECT_EQ(box.caption, ErrorCaption);
  EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
  // Both the registration and the start record the program's path, so this one name rules out
  // either.
  for (const std::string& call : calls_) EXPECT_EQ(call.find("Wardbell"), std::string::npos) << "no controller";
  ExpectPageStays();
  EXPECT_EQ(Key(ProductValue::Port), std::to_string(webPort_)) << "the ports stay written";

  // The user puts the cause right and tries again: the service made the first time is started.
  services_->startFails = false;
  // Press, not ShowAndPress: the second try is made on the same page, as by a user who stayed
  // there.
  Press("10.0.0.7", std::to_string(webPort_));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(ConfigDone)});
  EXPECT_EQ(services_->creates, 1);
  // The failed start counts too: one create and two starts mean that the first service was kept
  // and started again.
  EXPECT_EQ(services_->starts, 2);
  EXPECT_EQ(calls_.front(), "register " + Serv("Wardbell")) << "no second wait for a new service";
}

TEST_F(ConfigPageTest, AnExistingServiceIsLeftAsItIs) {
  // Differs from what the page would create in name and program, so a service made anew or
  // overwritten would show in the display name.
  TServiceConfig other{"OAServer", "Old", "/opt/old/Tallyhive_Server", {}, TServiceStartType::Auto, 0};
  TServiceError error;
  ASSERT_TRUE(services_->Create(other, &error));
  // Already running, so the page has no reason to start it; the count of starts below relies on
  // this.
  services_->status["OAServer"].state = TServiceState::Running;
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(ConfigDone)});
  EXPECT_EQ(services_->services.at("OAServer").displayName, "Old");
  EXPECT_EQ(services_->starts, 0) << "it runs already";
}

TEST_F(ConfigPageTest, AServiceThatCannotBeSetUpIsReportedWithItsCause) {
  struct Row {
    const char* name;
    bool noManager;
    bool bootUnitFails;
    std::string cause;  // part of the box
  } rows[] = {
      {"no service manager", true, false, "the service manager is not open"},
      {"the boot unit fails", false, true, "systemctl failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset();
    noManager_ = row.noManager;
    bootUnitWanted_ = row.bootUnitFails;
    // Set before ShowAndPress, since Deps() looks at it only while it builds the functions.
    if (row.bootUnitFails) bootUnitResult_ = false;
    ShowAndPress("10.0.0.7", std::to_string(webPort_));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text.rfind(ServiceFailed, 0), 0u) << Boxes()[0].text;
    EXPECT_NE(Boxes()[0].text.find(row.cause), std::string::npos) << Boxes()[0].text;
    // Neither failure may reach the start. The counter is not reset between rows, but it has to
    // stay 0 in both.
    EXPECT_EQ(services_->starts, 0);
    ExpectPageStays();
  }
}

TEST_F(ConfigPageTest, TheBootUnitIsPutInPlaceBeforeTheStartOnlyWhereItIsWanted) {
  // Given for both halves, so the count of 0 in the first comes from bootUnitWanted_ and not from
  // a missing function.
  bootUnitResult_ = true;
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "boot unit arvona_services"), 0) << "not wanted here";
  Reset();
  bootUnitWanted_ = true;
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  // Reset removed the service, so it is made again and the wait returns. The unit comes after that
  // wait and before the controller.
  EXPECT_EQ(calls_, (std::vector<std::string>{"sleep 1000", "boot unit arvona_services", "register " + Serv("Wardbell"),
                                              "start " + Serv("Wardbell"), "last page", "close progress",
                                              "close page"}));
}

TEST_F(ConfigPageTest, AControllerThatDoesNotStartIsToldBeforeTheResult) {
  startControllerOk_ = false;
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  // A controller that fails is only a warning: the user reads it first and then still gets the
  // normal result.
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text.rfind(std::string(ControllerFailed), 0), 0u);
  EXPECT_NE(Boxes()[0].text.find("no display"), std::string::npos);
  EXPECT_EQ(Boxes()[0].flags, MB_OK | MB_ICONWARNING);
  EXPECT_EQ(Boxes()[1].text, ConfigDone) << "the service runs";
}

TEST_F(ConfigPageTest, AKeyThatCannotBeWrittenStopsBeforeAnythingElse) {
  // A file store whose folder is missing, so the first write fails for a real reason and its text
  // reaches the box.
  TFileKeyStore unwritable(dir_.Path() / "no-such-folder");
  store_ptr_ = &unwritable;
  ShowAndPress("10.0.0.7", std::to_string(webPort_));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text.rfind(std::string(KeyWriteFailed) + "\r\n\r\n" + std::string(CauseLabel), 0), 0u);
  EXPECT_NE(Boxes()[0].text.find("does not exist"), std::string::npos) << Boxes()[0].text;
  // The live httpd.conf appears only with the rewrite, so its absence shows that the page stopped
  // at the key.
  EXPECT_FALSE(fs::exists(tree_.HttpdConf()));
  EXPECT_TRUE(services_->services.empty());
  EXPECT_EQ(setup_.Port, "");
  ExpectPageStays();
}

TEST_F(ConfigPageTest, AFailedRewriteAsksWhetherToEndTheInstaller) {
  // Takes away the template the rewrite starts from. The key is written before that point, which
  // is why the port is still found at the end.
  fs::remove(tree_.ConfigDir() / "httpd.conf");
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    ShowAndPress("10.0.0.7", std::to_string(webPort_), {answer});
    ASSERT_EQ(Boxes().size(), 1u) << "and no success box after it";
    EXPECT_EQ(Boxes()[0].text.rfind(std::string(ApacheConfigFailed) + "\r\n\r\n" + std::string(CauseLabel), 0), 0u);
    EXPECT_NE(Boxes()[0].text.find("httpd.conf"), std::string::npos) << Boxes()[0].text;
    EXPECT_EQ(Boxes()[0].flags, MB_YESNO | MB_ICONERROR);
    EXPECT_TRUE(services_->services.empty()) << "no service";
    if (answer == IDYES) {
      // Yes ends the installer and nothing else: the list holds no closing of pages and no last
      // page.
      EXPECT_EQ(calls_, std::vector<std::string>{"end installer"});
    } else {
      EXPECT_EQ(calls_, (std::vector<std::string>{"last page", "close progress", "close page"}))
          << "on without service and controller";
    }
    EXPECT_EQ(Key(ProductValue::Port), std::to_string(webPort_)) << "the ports stay written";
  }
}

TEST_F(ConfigPageTest, TheExitQuestionWhileTheInstallationIsNotDone) {
  page_ = std::make_unique<TConfigPage>(Deps());
  page_->FormShow();
  struct Row {
    bool prompt;
    int answer;
    bool closes;
    std::vector<std::string> calls;
    // The number of boxes expected. The third row queues an answer that no box takes, because a
    // cleared flag closes without a question.
    std::size_t boxes;
  } rows[] = {{true, IDNO, false, {}, 1}, {true, IDYES, true, {"end installer"}, 1}, {false, IDYES, true, {}, 0}};
  for (const Row& row : rows) {
    boxes_.Clear();
    calls_.clear();
    setup_.PromptOnClose = row.prompt;
    boxes_.SetNextAnswer(row.answer);
    EXPECT_EQ(page_->CloseQuery(), row.closes);
    EXPECT_EQ(calls_, row.calls);
    ASSERT_EQ(Boxes().size(), row.boxes);
    if (row.boxes) {
      EXPECT_EQ(Boxes()[0].text, ExitQuestion);
      EXPECT_EQ(Boxes()[0].caption, ExitCaption);
      EXPECT_EQ(Boxes()[0].flags, MB_YESNO | MB_ICONERROR);
    }
    EXPECT_TRUE(setup_.PromptOnClose) << "set again after every close request";
  }
}

TEST_F(ConfigPageTest, WhileTheServiceIsSetUpThePageNeitherClosesNorTakesAnotherPress) {
  std::function<void()> pendingDone;
  TConfigPageDeps deps = Deps();
  // Does the work at once but holds back the completion, which freezes the page in the busy state
  // that a background run would pass through.
  deps.Run = [&](std::function<void()> work, std::function<void()> done) {
    work();
    pendingDone = std::move(done);
  };
  page_ = std::make_unique<TConfigPage>(std::move(deps));
  page_->FormShow();
  page_->OkClick("10.0.0.7", std::to_string(webPort_));
  // An empty function here would mean that the press never reached the work, and calling it below
  // would throw.
  ASSERT_TRUE(pendingDone);
  EXPECT_TRUE(page_->View().busy);
  EXPECT_FALSE(page_->CloseQuery());
  page_->OkClick("10.0.0.7", std::to_string(webPort_));
  // The second press was ignored without a word. The boxes are not cleared in this test, so the
  // single ConfigDone below covers both presses.
  EXPECT_TRUE(boxes_.Calls().empty());
  pendingDone();
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string(ConfigDone)});
  EXPECT_EQ(services_->starts, 1);
}

TEST_F(ConfigPageTest, TheDatabasePortIsNeverTheServersPort) {
  // The search now offers the server's own port first. Asked again from 8821, the fake returns
  // 8821, since that is above databasePort_, and this is the value expected below.
  databasePort_ = kProtocolPort;
  page_ = std::make_unique<TConfigPage>(Deps());
  page_->FormShow();
  EXPECT_EQ(page_->ProtocolPort(), kProtocolPort);
  EXPECT_EQ(page_->DatabasePort(), kProtocolPort + 1);

  // The live system.ini names the server's port once the installation has one of its own.
  TIniFile(tree_.SystemIni()).WriteString("serves", "socketport", "9911");
  page_->FormShow();
  EXPECT_EQ(page_->ProtocolPort(), 9911);
  // With the server on 9911 the port 8820 is no longer reserved, so the first one the search
  // offers is taken.
  EXPECT_EQ(page_->DatabasePort(), kProtocolPort);
}

TEST_F(ConfigPageTest, TheExplanationNamesTheAddressWithThePortUnlessItIs80) {
  struct Row {
    const char* host;
    const char* port;
    const char* address;
  } rows[] = {{"10.0.0.7", "80", "http://10.0.0.7"},
              {" oa.example ", "8080", "http://oa.example:8080"},
              {"h", "080", "http://h:080"},  // only the text "80" itself drops the port
              {"h", "", "http://h:"}};
  for (const Row& row : rows) {
    const std::string memo = TConfigPage::MemoText(row.host, row.port);
    EXPECT_EQ(memo.rfind("系统配置说明：\r\n\r\n", 0), 0u);
    // The address is the last line: the text after the final CRLF, whose two characters are
    // skipped.
    EXPECT_EQ(memo.substr(memo.rfind("\r\n") + 2), row.address) << row.host << " " << row.port;
  }
}

}  // namespace
}  // namespace arv::test
