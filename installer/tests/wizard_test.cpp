// The whole installer driven offscreen as a user goes through it, with a fake message box, a fake
// folder picker and a stand-in for the organisation editor, in a system root of its own, from the
// real install media: a fresh installation whose service a client logs in to, a repair that keeps
// the data (compared byte for byte) and what was added to it, a removal, and a copy cancelled in
// the middle that leaves nothing of the new tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <map>

#include "arv/client/worksocket/work_socket.h"
#include "arv/common/desktop_helpers.h"
#include "arv/common/file_helpers.h"
#include "arv/common/folder_copy.h"
#include "arv/common/mysql_handle.h"
#include "arv/common/registry_helpers.h"
#include "arv/common/text_helpers.h"
#include "arv/installer/config_form.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/demo/demo_install.h"
#include "arv/installer/finish_form.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/modify1_form.h"
#include "arv/installer/setup0_form.h"
#include "arv/installer/setup1_form.h"
#include "arv/installer/setup2_form.h"
#include "arv/installer/setup3_form.h"
#include "arv/installer/setup4_form.h"
#include "arv/installer/setup5_form.h"
#include "arv/installer/uninstall_form.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/controller_program.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"
#include "arv/product/system_ini.h"
#include "arv/protocol/protocol.h"
#include "arv/statements/notice_statements.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/temp_folder.h"
#include "suite_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace insttexts;
using namespace std::chrono_literals;

// LoggedIn() signs in with this name. EnterStaff() repeats it as a literal in its INSERT and
// scrambles the password with it, so the two must change together.
constexpr std::string_view kStaff = "ZHANGSAN";

// The organisation editor's stand-in: it enters one staff member as the editor would, then closes.
class TFakeEditor : public QDialog {
 public:
  explicit TFakeEditor(std::function<void()> work) : work_(std::move(work)) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    // A zero timer lets accept() run from the event loop; during the show itself, exec() has no
    // loop of its own to leave yet.
    QTimer::singleShot(0, this, [this] {
      // An empty function is allowed: the repair sets one, and the editor then just closes.
      if (work_) work_();
      accept();
    });
  }

 private:
  std::function<void()> work_;
};

// The fake box, with a look at each question as it comes.
class TWatchedBox : public TFakeMessageBox {
 public:
  int Show(std::string_view text, std::string_view caption, unsigned flags) override {
    // The look comes before the base class answers, so onShow can call SetNextAnswer() for this
    // very question, as the cancelled copy does. Text that is not valid GBK arrives as "?".
    if (onShow) onShow(GbkToUtf8(text).value_or("?"));
    return TFakeMessageBox::Show(text, caption, flags);
  }
  std::function<void(const std::string&)> onShow;
};

// Maps the path of each data file, relative to tree, to its bytes, so comparing two maps finds
// files that were added, lost or changed. Empty folders leave no entry.
std::map<std::string, std::string> Snapshot(const fs::path& tree) {
  std::map<std::string, std::string> out;
  for (std::string_view part : InstalledDataParts()) {
    const fs::path at = tree / part;
    std::error_code ec;
    if (fs::is_regular_file(at, ec)) out[std::string(part)] = ReadFileBytes(at);
    // A part that is a plain file or is missing sets ec here and the loop does not run; a plain
    // file was already taken by the line above.
    for (auto it = fs::recursive_directory_iterator(at, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) out[fs::relative(it->path(), tree).string()] = ReadFileBytes(it->path());
  }
  return out;
}

// Both tests share base_, and with it the media, the system root and the registry stored on disk;
// the other members are new for each test. InstallUpToTheCopy() expects the pages of a fresh
// installation, so a test has to leave no installation behind. Both therefore check that CopyPath
// is empty again.
class WizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ODBCSYSINI then points at this folder, so the driver entry of an installation lands in
    // base_/odbcinst.ini, where the tests read it, and not in the machine's own list. It has to be
    // set before the first wizard runs.
    base_ = new fs::path(MakeSuiteFolder("arv-wiz"));
    ::setenv("ODBCSYSINI", base_->c_str(), 1);
    ASSERT_TRUE(TSystemRoot(*base_ / "sysroot").EnsureFolders());
    // The installer's folder: the media beside it, with a server port of this run's. A run as
    // another user is given a copy of the media that user may read.
    const char* media = std::getenv("ARVONA_TEST_MEDIA");
    // An ARVONA_TEST_MEDIA that is unset or empty selects ARVONA_MEDIA. The wizard works from a
    // copy, so writing the port below leaves the source media as it was.
    ASSERT_TRUE(CopyTree(media && *media ? media : ARVONA_MEDIA, *base_ / "installer" / "lumOA", nullptr));
    TIniFile systemIni(*base_ / "installer" / "lumOA" / "config" / "system.ini");
    // Written before any installation, the port travels with the copied tree, and ServerPort()
    // reads it back from the installed system.ini.
    ASSERT_TRUE(WriteSystemIni(systemIni, TSystemIniKey::SocketPort, std::to_string(FreeTcpPort())));
  }
  static void TearDownTestSuite() {
    // After a full pass neither tree exists and both are skipped. A test that stopped halfway may
    // have left its service running on files under base_, so it is stopped before they are
    // deleted.
    for (const char* folder : {"inst", "cancel"}) {
      if (!fs::exists(*base_ / folder / "lumOA")) continue;
      TDemoOptions options;
      options.folder = *base_ / folder;
      std::string error;
      StopDemo(options, &error);
    }
    TSocketWindowMessenger messenger(TSystemRoot(*base_ / "sysroot"), 2s);
    // A controller may be left over in the same way; it gets up to ten seconds to close before its
    // folder goes.
    CloseWindowByTitle(messenger, GbkText(ControllerTitle), 10s);
    std::error_code ec;
    fs::remove_all(*base_, ec);
    delete base_;
  }

  void SetUp() override { EnsureApplication(); }

  // A wizard as Install makes it, over the fakes.
  std::unique_ptr<TFormMain> MakeWizard() {
    // The wizard keeps a pointer to store_ and callbacks into the fixture, so it must be destroyed
    // first. pickTo_ and editorWork_ are read when their callbacks run and may change after this
    // call; copyObserver_ is copied here and must be set before it.
    TInstallDeps deps;
    deps.Store = &store_;
    deps.SystemRoot = root_.Root();
    deps.InstallerFolder = *base_ / "installer";
    deps.PickFolder = [this](const std::string& start, QWidget*) -> std::optional<std::string> {
      pickerStarts_.push_back(start);
      return pickTo_;
    };
    deps.MakeEditor = [this](QWidget*) { return std::make_unique<TFakeEditor>(editorWork_); };
    deps.PolkitActions = *base_ / "polkit";
    deps.CopyObserver = copyObserver_;
    deps.EndInstaller = [this] { ++ended_; };
    return std::make_unique<TFormMain>(std::move(deps));
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    // Converted from GBK so that the result compares with the UTF-8 constants of insttexts.
    for (const auto& call : boxes_.Calls()) out.push_back(GbkToUtf8(call.text).value_or("?"));
    return out;
  }
  static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The event loop runs during the wait, so the copy, the modal configuration page and the setup
  // it starts all go on inside this call.
  static bool Shows(QWidget* page) { return ProcessEventsUntil([page] { return page->isVisible(); }, 180000); }
  bool Ended() { return ProcessEventsUntil([this] { return ended_ > 0; }, 180000); }

  // The configuration page, when the copy has opened it: the port of this run, then "确定".
  std::unique_ptr<TOnModal<TFormConfig>> ConfigureWhenAsked(std::function<void()> first = {}) {
    // The callers hold the result while they wait for the next page and then check Done(), so a
    // configuration page that did not appear fails the test. What first does runs after the copy
    // but before "确定" starts the setup.
    return std::make_unique<TOnModal<TFormConfig>>([this, first](TFormConfig& page) {
      if (first) first();
      page.Ed_Port->setText(QString::number(webPort_));
      Click(page.BitBtn1);
    });
  }

  TInstalledTree Tree(const char* folder = "inst") const { return TInstalledTree(*base_ / folder / "lumOA"); }
  std::string Key(std::string_view name) const { return ReadProductValue(store_, name); }
  bool ServiceRuns() {
    TServiceManager manager(root_);
    return manager.IsServiceRunning(std::string(ServerServiceName));
  }
  void StopService() {
    TServiceManager manager(root_);
    ASSERT_TRUE(manager.StopServiceByName(std::string(ServerServiceName))) << manager.LastError();
  }
  // Running means that something answers to the controller's window title in this system root; a
  // process that has started but does not listen yet counts as not running.
  bool ControllerRuns() {
    TSocketWindowMessenger messenger(root_, 2s);
    return messenger.Listening(GbkText(ControllerTitle));
  }
  std::uint16_t ServerPort() const {
    return static_cast<std::uint16_t>(ParsePort(ReadSystemIni(TIniFile(Tree().SystemIni()), TSystemIniKey::SocketPort)));
  }
  // A client connection of the kind, logged in as the staff member; nullptr when the login failed.
  std::shared_ptr<TWorkSocket> LoggedIn(char kind) {
    // The tests use kind 'S' for SQL statements and kind 'U' for uploads, each on a connection of
    // its own.
    auto socket = TWorkSocket::Create("127.0.0.1", ServerPort(), kind);
    socket->SetRequestPause(0ms);
    socket->SetReceiveTimeout(10s);
    if (!socket->Reconnect()) return nullptr;
    // The password has to be the one that EnterStaff() scrambles into the ASTUFF row.
    const TLoginFields fields = MakeLoginFields(kStaff, "zhangsan");
    if (socket->Login(fields.userField, fields.passwordField) != 1) return nullptr;
    return socket;
  }
  // What the organisation editor does for one staff member, on the installation's database.
  void EnterStaff() {
    const TIniFile ini(Tree().SystemIni());
    TMysqlLogin login;
    // The login is put together from two places: the port from the registry, the rest from the
    // installed system.ini. std::stoi throws on an empty value, so this can run only once the
    // installation has stored MySQLPort.
    login.port = static_cast<unsigned>(std::stoi(Key(ProductValue::MySQLPort)));
    login.user = ReadSystemIni(ini, TSystemIniKey::User);
    login.password = ReadSystemIni(ini, TSystemIniKey::Password);
    login.database = ReadSystemIni(ini, TSystemIniKey::Db);
    login.connectTimeoutSeconds = 10;
    std::string why;
    TMysqlPtr m = ConnectMysql(login, &why);
    // A failed ASSERT leaves this function but not the test, which goes on until the login of the
    // staff member fails.
    ASSERT_TRUE(m) << why;
    for (const std::string& statement :
         {std::string("INSERT INTO ADEPART (CODE, NAME, ROOTCODE, PARENTCODE) VALUES ('01', 'Office', '01', '')"),
          "INSERT INTO ASTUFF (STUFFID, DEPARTCODE, NAME, SEX, PASSWORD, ISMANAGER, LIMCODE, STRONGSUIT, RESUME, "
          "BASFUN, SYSFUN, GROUPLIST, ISLEAVE, LEAVEMEMO, IDIOGRAPH, FORBIDFLAG, ACCESSFLAG) VALUES ('ZHANGSAN', '01', "
          "'Zhang', 'M', " +
              QuoteSqlLiteral(ScrambleText(kStaff, "zhangsan")) +
              ", 'N', '-1', '', '', '', '', ';DEFAULT;', 'N', '', '', 'N', 'N')"})
      ASSERT_TRUE(RunMysqlStatement(m.get(), statement, &why)) << why;
  }

  // From the start to the progress page of a fresh installation into folder.
  void InstallUpToTheCopy(TFormMain& wizard, const char* folder) {
    // ASSERT returns from this helper alone, so each caller checks HasFatalFailure() before it
    // goes on.
    ASSERT_TRUE(wizard.Start());
    ASSERT_TRUE(Shows(wizard.Setup0()));
    EXPECT_EQ(wizard.Setup0()->windowTitle(), Ui(SetupCaption));
    EXPECT_EQ(wizard.Setup0()->lbl_Welcome->text(), Ui(WelcomeBefore) + Ui(DefaultProductTitle));
    EXPECT_FALSE(wizard.Setup0()->BBtn_Back->isEnabled());
    Click(wizard.Setup0()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard.Setup1()));
    EXPECT_FALSE(wizard.Setup0()->isVisible());
    EXPECT_TRUE(wizard.Setup1()->Memo_Licence->toPlainText().startsWith(Ui("最终用户许可协议")))
        << "the agreement of the media";
    Click(wizard.Setup1()->BBtn_Yes);
    ASSERT_TRUE(Shows(wizard.Setup2()));

    // Both names are needed; Enter in the company field goes on.
    boxes_.Clear();
    TFormSetup2& customer = *wizard.Setup2();
    EXPECT_EQ(customer.focusWidget(), customer.Ed_UserName);
    // With both fields empty the user name is checked first: one message comes, not two, and the
    // focus moves from the company field to the user name.
    QTest::keyClick(customer.Ed_CompName, Qt::Key_Return);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(UserNameEmpty)});
    EXPECT_EQ(customer.focusWidget(), customer.Ed_UserName);
    // The blanks around the name are there to be trimmed: "  Li Lei " has to arrive in the
    // wizard's state as "Li Lei".
    QTest::keyClicks(customer.Ed_UserName, "  Li Lei ");
    QTest::keyClick(customer.Ed_UserName, Qt::Key_Tab);
    customer.Ed_CompName->setText(Ui("阿尔沃纳公司"));
    QTest::keyClick(customer.Ed_CompName, Qt::Key_Return);
    ASSERT_TRUE(Shows(wizard.Setup3()));
    EXPECT_EQ(wizard.State().UserName, "Li Lei");

    // The proposed folder, then the one the picker gives.
    TFormSetup3& folders = *wizard.Setup3();
    EXPECT_EQ(folders.Folder(), TSetupPages::DefaultFolder());
    // The three slashes test the clean-up of a picked path: "…/inst///" must be stored as
    // "…/inst".
    pickTo_ = (*base_ / folder).string() + "///";
    Click(folders.BBtn_Browse);
    EXPECT_EQ(pickerStarts_.back(), TSetupPages::DefaultFolder());
    Click(folders.BBtn_Next);
    ASSERT_TRUE(Shows(wizard.Setup4()));
    // CopyPath is already in the registry when the progress page shows, before the copy is
    // complete, so a cancelled copy has to clear it again.
    EXPECT_EQ(Key(ProductValue::CopyPath), (*base_ / folder).string()) << "stored without its trailing slashes";
  }

  // A pointer, because the folder is made in SetUpTestSuite(), which runs before the first fixture
  // object; root_ below dereferences it while that object is constructed.
  static fs::path* base_;
  TSystemRoot root_{*base_ / "sysroot"};
  // Built from root_, so it has to stay declared after it.
  TFileKeyStore store_{root_.RegistryFolder()};
  TWatchedBox boxes_;
  std::vector<std::string> pickerStarts_;
  std::optional<std::string> pickTo_;
  std::function<void()> editorWork_;
  TFileProgressEvent copyObserver_;
  // The port entered on the configuration page, a different one from the SocketPort written into
  // the media.
  std::uint16_t webPort_ = static_cast<std::uint16_t>(FreeTcpPort());
  int ended_ = 0;
};

fs::path* WizardTest::base_ = nullptr;

// The three stages build on each other: the repair needs the installation and its uploaded file,
// and the removal needs what the repair left. Each stage has a block of its own, so its wizard is
// gone before the next one starts.
TEST_F(WizardTest, InstallRepairAndRemove) {
  // ---- A fresh installation.
  {
    auto wizard = MakeWizard();
    InstallUpToTheCopy(*wizard, "inst");
    if (HasFatalFailure()) return;
    // Armed while the copy is still running; the page opens later, from within the wait for
    // Setup5.
    auto config = ConfigureWhenAsked([&] {
      EXPECT_EQ(wizard->Setup4()->Gauge1->value(), GaugeMax) << "the copy is done";
      EXPECT_EQ(wizard->Setup4()->lbl_Status->text(), Ui(CopyDone));
    });
    ASSERT_TRUE(Shows(wizard->Setup5())) << "the last page after the configuration";
    EXPECT_FALSE(wizard->Setup4()->isVisible());
    EXPECT_TRUE(config->Done());
    // Set before the click that leads to the editor; the wizard made earlier still picks it up.
    editorWork_ = [this] { EnterStaff(); };
    Click(wizard->Setup5()->BBtn_Next);
    ASSERT_TRUE(Ended());
  }
  EXPECT_EQ(Key(ProductValue::UserName), "Li Lei");
  // The registry holds the name in GBK. "Li Lei" above is plain ASCII and has the same bytes in
  // both encodings.
  EXPECT_EQ(Key(ProductValue::CompName), GbkText("阿尔沃纳公司"));
  EXPECT_EQ(Key(ProductValue::DocRoot), InstalledTreeName);
  EXPECT_EQ(Key(ProductValue::Port), std::to_string(webPort_));
  EXPECT_EQ(Key(ProductValue::MyODBCName), OdbcDriverName);
  EXPECT_NE(ReadFileBytes(*base_ / "odbcinst.ini").find("[ArvMyODBC]"), std::string::npos);
  EXPECT_FALSE(ReadRegString(store_, TKeyRoot::LocalMachine, std::string(UninstallKeyPath) + "ARVOA", "DisplayName").empty());
  // Used again after the removal, when the whole group has to be gone.
  const fs::path group = *base_ / "data" / "applications" / "程序" / "OA自动化办公系统";
  EXPECT_TRUE(fs::exists(group / "服务控制器.desktop"));
  EXPECT_EQ(::access(Tree().SystemIni().c_str(), F_OK), 0);
  // Exactly read and write for the owner and nothing for anyone else, since the file holds the
  // database password.
  EXPECT_EQ(fs::status(Tree().SystemIni()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::exists(ControllerPolicyFile(*base_ / "polkit")), MachineWideInstall())
      << "a machine-wide controller starts at logon through pkexec";
  ASSERT_TRUE(ServiceRuns()) << "the service the configuration started";
  // The controller needs time before it listens, so this check is repeated for up to 20 seconds.
  EXPECT_TRUE(Eventually([this] { return ControllerRuns(); }, 20s)) << "the controller it started";

  // A staff member logs in with the real client protocol, adds a row and uploads a file.
  {
    auto statements = LoggedIn('S');
    ASSERT_TRUE(statements) << "login of the staff member the editor entered";
    // This row is counted again after the repair, to show that the database was kept.
    EXPECT_TRUE(statements->ExecSQL(PresenceInsertStatement(kStaff, "")));
    const fs::path local = *base_ / "upload.txt";
    WriteFileBytes(local, "the uploaded bytes");
    auto uploads = LoggedIn('U');
    ASSERT_TRUE(uploads);
    ASSERT_TRUE(uploads->UpFile(local, "202612261000001234ZHANG"));
    // Has to succeed before the file is read below: it waits for the upload to be saved.
    ASSERT_TRUE(uploads->SaveUpFilesAndClose(10s));
  }
  const fs::path uploaded = Tree().MailTempDir() / "202612261000001234ZHANG";
  ASSERT_EQ(ReadFileBytes(uploaded), "the uploaded bytes");
  // Kept for comparison: a repair must not give the database a new password.
  const std::string password = ReadSystemIni(TIniFile(Tree().SystemIni()), TSystemIniKey::Password);

  // ---- A repair, refused while the service runs, then with the service stopped.
  {
    auto wizard = MakeWizard();
    ASSERT_TRUE(wizard->Start());
    ASSERT_TRUE(Shows(wizard->Setup0()));
    // Drops earlier messages, so that the refusal is the only text compared below.
    boxes_.Clear();
    Click(wizard->Setup0()->BBtn_Next);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(ServiceRunning)});
    EXPECT_TRUE(wizard->Setup0()->isVisible());
    EXPECT_TRUE(ServiceRuns()) << "the welcome page only looks";
    StopService();
    // The same page is asked again without a restart of the wizard, so it must look at the service
    // anew on each click.
    Click(wizard->Setup0()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard->Uninstall())) << "an installation is there: the maintenance path";
    EXPECT_TRUE(wizard->Uninstall()->RB_Mod->isChecked());
    EXPECT_TRUE(ControllerRuns()) << "nothing closed before the choice";
    Click(wizard->Uninstall()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard->Modify1()));
    EXPECT_EQ(wizard->Modify1()->lbl_Explanation->text(), Ui(RepairExplanation));
    EXPECT_EQ(wizard->Modify1()->CheckListBox1->item(0)->checkState(), Qt::Checked);
    // Checked but disabled: the user sees the item and cannot leave it out.
    EXPECT_FALSE(wizard->Modify1()->CheckListBox1->item(0)->flags() & Qt::ItemIsEnabled);

    // Taken while the service is stopped; a running database could change its files between the
    // two snapshots.
    const std::map<std::string, std::string> before = Snapshot(Tree().Root());
    // These two entries show that the snapshot found the data; two empty maps would also compare
    // equal.
    ASSERT_TRUE(before.count("oa/config/system.ini"));
    ASSERT_TRUE(before.count("oa/datafile/mail/tempfile/202612261000001234ZHANG"));
    // The programs are copied again: a damaged one is mended.
    WriteFileBytes(Tree().Root() / "oa" / "index.php", "damaged");
    auto config = ConfigureWhenAsked([&] {
      EXPECT_FALSE(ControllerRuns()) << "closed when the repair began";
      // Compared before "确定" is clicked, because the service started afterwards may write to the
      // same files.
      EXPECT_EQ(Snapshot(Tree().Root()), before) << "the data as it was, byte for byte";
      EXPECT_EQ(ReadFileBytes(Tree().IndexPhp()), ReadFileBytes(*base_ / "installer" / "lumOA" / "oa" / "index.php"));
    });
    Click(wizard->Modify1()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard->Setup5()));
    EXPECT_TRUE(config->Done());
    // No one enters the staff member this time, so the login below can succeed only with the data
    // that was kept.
    editorWork_ = {};
    Click(wizard->Setup5()->BBtn_Next);
    ASSERT_TRUE(Ended());
  }
  ASSERT_TRUE(ServiceRuns());
  EXPECT_EQ(ReadSystemIni(TIniFile(Tree().SystemIni()), TSystemIniKey::Password), password);
  EXPECT_EQ(ReadFileBytes(uploaded), "the uploaded bytes");
  {
    auto statements = LoggedIn('S');
    ASSERT_TRUE(statements) << "the staff member is still there";
    ASSERT_TRUE(statements->OpenSQL(PresenceSelectStatement(kStaff)));
    EXPECT_EQ(statements->RowCount(), 1) << "the row added before the repair";
  }

  // ---- The removal.
  {
    auto wizard = MakeWizard();
    ASSERT_TRUE(wizard->Start());
    ASSERT_TRUE(Shows(wizard->Setup0()));
    // Stopped before the first click, since the welcome page refuses to go on while the service
    // runs.
    StopService();
    Click(wizard->Setup0()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard->Uninstall()));
    wizard->Uninstall()->RB_Del->setChecked(true);
    Click(wizard->Uninstall()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard->Modify1()));
    EXPECT_EQ(wizard->Modify1()->lbl_Explanation->text(), Ui(RemoveExplanation));
    EXPECT_EQ(wizard->Modify1()->lbl_Second->text(), Ui(RemoveSecond));
    Click(wizard->Modify1()->BBtn_Next);
    ASSERT_TRUE(Shows(wizard->Finish()));
    EXPECT_EQ(wizard->Finish()->lbl_Text->text(), Ui(RemovedBefore) + Ui(DefaultProductTitle) + Ui(RemovedAfter));
    // FinishClick() waits for files still being deleted before it ends the installer, so the
    // checks below see the finished removal.
    Click(wizard->Finish()->BBtn_Finish);
    ASSERT_TRUE(Ended());
  }
  EXPECT_FALSE(fs::exists(Tree().Root()));
  EXPECT_EQ(Key(ProductValue::CopyPath), "");
  EXPECT_TRUE(ReadRegString(store_, TKeyRoot::LocalMachine, std::string(UninstallKeyPath) + "ARVOA", "DisplayName").empty());
  // Searched without the brackets, so that neither the section nor any other mention of the driver
  // may remain.
  EXPECT_EQ(ReadFileBytes(*base_ / "odbcinst.ini").find("ArvMyODBC"), std::string::npos);
  EXPECT_FALSE(fs::exists(group));
  EXPECT_FALSE(fs::exists(*base_ / "config" / "autostart" / "wardbell.desktop"));
  EXPECT_FALSE(fs::exists(ControllerPolicyFile(*base_ / "polkit")));
  EXPECT_FALSE(ControllerRuns());
  TServiceManager manager(root_);
  EXPECT_FALSE(manager.ServiceExists(std::string(ServerServiceName)));
}

// The copying thread and the user interface take turns: the observer stops the copy at file ten
// and queues a click on Cancel, the question records how much was copied and answers yes, and then
// the copy is released to be rolled back.
TEST_F(WizardTest, ACopyCancelledInTheMiddleLeavesNothingOfTheNewTree) {
  const std::uint64_t mediaBytes = GetFolderSize(*base_ / "installer" / "lumOA");
  // The copy is held at its tenth file until the question is open.
  std::atomic<int> files{0};
  std::atomic<bool> asked{false};
  // Declared ahead of the observer, which captures it by reference, but filled only afterwards,
  // because MakeWizard() copies the observer.
  std::unique_ptr<TFormMain> wizard;
  copyObserver_ = [&](const fs::path&, std::uint64_t) {
    if (++files != 10) return;
    // Queued to the page's own thread, where widgets must be used; the calling thread is about to
    // block.
    QMetaObject::invokeMethod(wizard->Setup4(), [&] { wizard->Setup4()->BBtn_Cancel->click(); }, Qt::QueuedConnection);
    // The limit keeps a question that does not appear from blocking the copy for good.
    Eventually([&] { return asked.load(); }, 60s);
  };
  wizard = MakeWizard();
  std::uint64_t copiedAtQuestion = 0;
  boxes_.onShow = [&](const std::string& text) {
    // Other messages pass through here too, such as the one about the empty user name.
    if (text != ExitQuestion) return;
    copiedAtQuestion = wizard->Setup4()->Page().CopiedBytes();
    boxes_.SetNextAnswer(IDYES);
    // Set last: it releases the copy, and by then the byte count has been read and the answer is
    // in place.
    asked = true;
  };
  InstallUpToTheCopy(*wizard, "cancel");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Shows(wizard->Finish())) << "the finish page after the rollback";
  EXPECT_GT(copiedAtQuestion, 0u);
  EXPECT_LT(copiedAtQuestion, mediaBytes) << "asked in the middle of the copy";
  EXPECT_FALSE(wizard->Setup4()->isVisible());
  EXPECT_EQ(wizard->Setup4()->Gauge1->value(), 0) << "the gauge ran back";
  // The chosen folder itself has to go as well, not just the lumOA tree inside it.
  EXPECT_FALSE(fs::exists(*base_ / "cancel")) << "nothing of the new tree";
  EXPECT_EQ(Key(ProductValue::CopyPath), "");
  Click(wizard->Finish()->BBtn_Finish);
  ASSERT_TRUE(Ended());
}

}  // namespace
}  // namespace arv::test
