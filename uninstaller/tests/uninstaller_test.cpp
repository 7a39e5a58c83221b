// The uninstaller driven offscreen as a user goes through it, with a fake message box and a fake
// messenger for the controller, against an installation that the installer's own progress page
// laid out from the install media in a system root of its own (with the server service, the
// controller's start at logon and the boot unit that the configuration page adds): a removal with
// and without keeping the data compared file by file with what the installer made, a running
// service that refuses, product keys that point at what no removal may delete, and a tree whose
// web folder has gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "arv/common/desktop_helpers.h"
#include "arv/common/file_helpers.h"
#include "arv/common/registry_helpers.h"
#include "arv/installer/config_template.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/progress_page.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/controller_program.h"
#include "arv/product/product_key.h"
#include "arv/product/server_service.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"
#include "arv/uninstaller/finish_form.h"
#include "arv/uninstaller/main_form.h"
#include "arv/uninstaller/setup0_form.h"
#include "arv/uninstaller/setup4_form.h"
#include "arv/uninstaller/uninstaller_texts.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using uninst::TFormMain;

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Every entry below root: folders, links with their targets, files with their size and a digest of
// their bytes (of a large file its time of change instead, which any write moves).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // A root that does not exist gives an empty map. The map is sorted by relative path, so two
  // snapshots compare directly whatever order the folders were read in.
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Looks at the entry itself, not at a link's target, so a dangling link is still recorded and
    // a link to a folder is not mistaken for one.
    const fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status)) out[rel] = "link " + fs::read_symlink(it->path(), ec).string();
    else if (fs::is_directory(status)) out[rel] = "folder";
    else if (const std::uintmax_t size = it->file_size(ec); size > 1'000'000)
      out[rel] = std::to_string(size) + " bytes at " +
                 std::to_string(it->last_write_time(ec).time_since_epoch().count());
    else
      out[rel] = std::to_string(size) + " bytes " + std::to_string(std::hash<std::string>{}(ReadFileBytes(it->path())));
  }
  return out;
}

// Keeps an installation and everything around it in one temporary folder, with fakes for the
// message boxes and the controller's window. Tests call LayOut themselves and then look at
// HasFatalFailure, because a failed ASSERT inside a helper leaves the helper but not the test. The
// uninstaller is started through StartUninstaller, and ended_ counts how often one has ended.
class UninstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    ASSERT_TRUE(TSystemRoot(root_).EnsureFolders());
    fs::create_directories(home_);
    fs::create_directories(unitFolder_);
    fs::create_directories(marks_);
  }
  void TearDown() override {
    TServiceControl control(TSystemRoot(root_).ServicesFolder());
    // A test that failed midway may leave the service's process behind. The pid has to be
    // positive, since kill takes 0 and negative numbers for process groups.
    if (const auto status = control.Query(std::string(ServerServiceName), nullptr); status && status->pid > 0)
      ::kill(status->pid, SIGKILL);
    // Runs before the members are destroyed, so the database is stopped while its files still
    // exist.
    if (database_) {
      TWebStack stack{TInstalledTree(Tree())};
      stack.StopDatabase();
    }
  }

  // What the installer's progress page and configuration page leave: the tree copied from the
  // media with the uninstaller moved into the Windows folder, the ODBC driver, the Uninstall entry
  // and the menu; system.ini; the service, the controller's start at logon and the boot unit; and
  // some data of the staff.
  void LayOut() {
    // The destination is handed over nowhere else here, so it has to be in the product key before
    // the page starts.
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::CopyPath, CopyPath().string()));
    TSetupState setup;
    std::mutex mutex;
    // Filled by whichever thread calls Post and emptied by the test thread below, hence the mutex.
    std::deque<std::function<void()>> posted;
    bool configured = false;
    TProgressPageDeps deps;
    deps.Setup = &setup;
    deps.Store = &store_;
    deps.InstallerFolder = fs::path(ARVONA_MEDIA).parent_path();
    deps.SystemRoot = root_;
    deps.Post = [&](std::function<void()> fn) {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(fn));
    };
    // The live system.ini from its template, as the database account's step puts it in place.
    deps.PrepareDatabase = [](const TInstalledTree& tree, std::string*) {
      std::uint64_t size = 0;
      return CopyOneFile(tree.ConfigDir() / "system.ini", tree.SystemIni(), &size);
    };
    deps.ShowConfigPage = [&] { configured = true; };
    TProgressPage page(std::move(deps));
    page.FormShow();
    page.FormActivate();
    ASSERT_TRUE(Eventually(
        [&] {
          std::deque<std::function<void()>> now;
          {
            std::lock_guard lock(mutex);
            // Takes the queue under the lock but runs the functions after releasing it: one that
            // posts again would otherwise lock the same mutex a second time and hang.
            now.swap(posted);
          }
          for (auto& fn : now) fn();
          return configured;
        },
        120s))
        << "the copy did not end";

    TServiceControl control(TSystemRoot(root_).ServicesFolder());
    ASSERT_TRUE(control.Open());
    TServiceError error;
    // The service runs a helper program with the marks folder as its argument, not the server from
    // the tree.
    ASSERT_TRUE(control.Create(TServiceConfig{std::string(ServerServiceName), std::string(ServerServiceDisplayName),
                                              ARV_SERVICE_HELPER, {marks_.string(), "ok"}, TServiceStartType::Auto, 0},
                               &error))
        << error.message;
    std::string why;
    ASSERT_TRUE(RegisterController(Tree() / "serv" / "Wardbell", &why, polkit_)) << why;
    ASSERT_EQ(InstallBootUnit(BootUnit(), BootSeams(), &why), TBootUnitResult::Done) << why;
    // An upload, a net disk file in a folder with a Chinese name and a backup row file: data that
    // no install media brings and that a removal keeping the data has to leave in place.
    WriteFileBytes(Tree() / "oa" / "datafile" / "mail" / "tempfile" / "202612261000001234ZHANG", "uploaded");
    WriteFileBytes(Tree() / "oa" / "datafile" / "file" / "规章" / "a.doc", "net disk");
    WriteFileBytes(Tree() / "backupdata" / "arvona" / "ASTUFF.MYD", "copied rows");
    installed_ = Snapshot(Tree());
    // Without this file the uninstaller would refuse the tree, and the removal tests would fail
    // for the wrong reason.
    ASSERT_TRUE(installed_.count("oa/config/system.ini"));
    ASSERT_TRUE(installed_.count("data/arvona/db.opt") || installed_.count("data/mysql")) << "the media's database";
  }

  TBootUnit BootUnit() const {
    TBootUnit unit;
    unit.unitFolder = unitFolder_;
    unit.command = Tree() / "serv" / "arvona_services";
    unit.systemRoot = root_;
    return unit;
  }
  // Answers as if systemd ran and the user were root, and records the systemctl arguments instead
  // of running anything. Installation and removal both use it, so systemctl_ holds the calls of
  // both in order.
  TBootUnitSeams BootSeams() {
    TBootUnitSeams seams;
    seams.systemdRuns = [] { return true; };
    seams.isRoot = [] { return true; };
    seams.systemctl = [this](const std::vector<std::string>& args) {
      systemctl_.push_back(args);
      return true;
    };
    return seams;
  }

  // Points the uninstaller at the fixture's folders and fakes. Protected stays empty, so the
  // folders that the rules themselves derive from this system root are the ones refused.
  std::unique_ptr<TFormMain> MakeUninstaller() {
    uninst::TUninstallDeps deps;
    deps.Store = &store_;
    deps.SystemRoot = root_;
    deps.Messenger = &messenger_;
    deps.PolkitActions = polkit_;
    deps.BootUnitFolder = unitFolder_;
    deps.BootUnitSeams = BootSeams();
    return std::make_unique<TFormMain>(std::move(deps), [this] { ++ended_; });
  }
  // Starts the uninstaller and waits until its welcome page can go on, or it ended.
  std::unique_ptr<TFormMain> StartUninstaller() {
    auto form = MakeUninstaller();
    // ended_ keeps growing when a test starts several uninstallers, so the wait compares it with
    // its value before this start and not with zero.
    const int ended = ended_;
    form->Start();
    ProcessEventsUntil([&] { return ended_ > ended || form->Setup0()->BBtn_Next->isEnabled(); }, 60000);
    return form;
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    // Boxes carry GBK text while the expected texts are UTF-8. Text that cannot be converted
    // becomes "?", so it shows up as a mismatch and still counts as a box.
    for (const auto& call : boxes_.Calls()) out.push_back(GbkToUtf8(call.text).value_or("?"));
    return out;
  }
  bool ControllerAskedToQuit() const {
    for (const auto& call : messenger_.Calls())
      if (call.kind == TFakeWindowMessenger::Call::PostQuit && call.caption == GbkText(ControllerTitle)) return true;
    return false;
  }
  bool ServiceExists() {
    TServiceManager manager{TSystemRoot(root_)};
    return manager.ServiceExists(std::string(ServerServiceName));
  }
  std::string Key(std::string_view name) const { return ReadProductValue(store_, name); }
  bool UninstallEntry() const {
    return !ReadRegString(store_, TKeyRoot::LocalMachine, std::string(UninstallKeyPath) + "ARVOA", "DisplayName").empty();
  }
  bool OdbcDriver() const { return ReadFileBytes(OdbcFolder() / "odbcinst.ini").find("[ArvMyODBC]") != std::string::npos; }
  fs::path MenuGroup() const { return base_ / "data" / "applications" / "程序" / "OA自动化办公系统"; }
  fs::path Autostart() const { return base_ / "config" / "autostart" / "wardbell.desktop"; }
  fs::path UnitFile() const { return unitFolder_ / std::string(BootUnitName); }

  // Every entry outside the tree that the installation made is there, or all are gone.
  void ExpectEntries(bool there) {
    EXPECT_EQ(ServiceExists(), there);
    EXPECT_EQ(!Key(ProductValue::CopyPath).empty(), there);
    EXPECT_EQ(UninstallEntry(), there);
    EXPECT_EQ(OdbcDriver(), there);
    EXPECT_EQ(fs::exists(MenuGroup() / "卸载.desktop"), there);
    EXPECT_EQ(fs::exists(Autostart()), there);
    // The policy file is expected only for a machine-wide install. Otherwise it has to be absent
    // before the removal as well as after it.
    EXPECT_EQ(fs::exists(ControllerPolicyFile(polkit_)), there && MachineWideInstall());
    EXPECT_EQ(fs::exists(UnitFile()), there);
    // The link is examined without following it. Once the unit file is gone, a plain exists would
    // report a leftover link as missing.
    EXPECT_EQ(fs::exists(fs::symlink_status(unitFolder_ / "multi-user.target.wants" / std::string(BootUnitName))),
              there);
  }

  fs::path CopyPath() const { return base_ / "inst"; }
  fs::path Tree() const { return CopyPath() / "lumOA"; }
  static const fs::path& OdbcFolder() {
    // unixODBC keeps the first ODBCSYSINI of a process: one folder for the whole run.
    static TTempFolder folder;
    return folder.Path();
  }

  // Declared first because the paths below are built from it. Members are destroyed in reverse, so
  // the folder goes last, after the key store and the environment settings that point into it.
  TTempFolder dir_;
  fs::path base_ = dir_.Path();
  fs::path root_ = base_ / "sysroot";
  fs::path home_ = base_ / "home" / "li";
  fs::path polkit_ = base_ / "polkit";
  fs::path unitFolder_ = base_ / "systemd";
  fs::path marks_ = base_ / "marks";
  TScopedEnv odbc_{"ODBCSYSINI", OdbcFolder().string()};
  TScopedEnv home_env_{"HOME", home_.string()};
  TScopedEnv config_{"XDG_CONFIG_HOME", (base_ / "config").string()};
  TScopedEnv data_{"XDG_DATA_HOME", (base_ / "data").string()};
  TScopedEnv sudo_{"SUDO_UID", nullptr};
  TScopedEnv pkexec_{"PKEXEC_UID", nullptr};
  TFileKeyStore store_{root_ / "registry"};
  TFakeMessageBox boxes_;
  TFakeWindowMessenger messenger_;
  std::vector<std::vector<std::string>> systemctl_;
  std::map<std::string, std::string> installed_;
  bool database_ = false;
  int ended_ = 0;
};

// One row of the removal test. With version "0" the check box is disabled and unticked, so
// keepData has no effect and the whole tree goes.
struct TRemovalCase {
  const char* name;
  const char* version;  // the product key's Version
  bool keepData;        // "保留数据" ticked
};

class UninstallerRemovalTest : public UninstallerTest, public ::testing::WithParamInterface<TRemovalCase> {};

// Goes through a whole removal: lays out an installation, records the tree, answers No and then
// Yes on the welcome page, waits for the finish page and compares what is left with an expectation
// worked out from the earlier snapshot.
TEST_P(UninstallerRemovalTest, RemovesWhatTheInstallerMadeAndKeepsTheDataOnRequest) {
  LayOut();
  if (HasFatalFailure()) return;
  ExpectEntries(true);
  ASSERT_TRUE(WriteProductValue(store_, ProductValue::Version, GetParam().version));
  // The tree's own database runs where its files go: it is stopped first. (Where they stay, it
  // does not run, so that they can be compared byte for byte.)
  std::optional<pid_t> database;
  // True for AsInstalled and DataToo, whose database files are deleted, and false for KeepData.
  if (!GetParam().keepData || std::string_view(GetParam().version) == "0") {
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::MySQLPort, std::to_string(FreeTcpPort())));
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::Port, std::to_string(FreeTcpPort())));
    std::string why;
    // Has to follow the two port values: it carries the product key's settings into the server
    // configuration with which the database then starts. Free ports keep the test clear of servers
    // already running on the machine.
    ASSERT_TRUE(RewriteServerConfig(store_, &why)) << why;
    TWebStack stack{TInstalledTree(Tree())};
    // Set before the start is tried, so that TearDown also stops a database whose start failed
    // halfway.
    database_ = true;
    ASSERT_TRUE(stack.StartDatabase(&why)) << why;
    // The process id is kept so that the end of the test can ask about this very process.
    database = stack.RunningDatabase();
    ASSERT_TRUE(database);
  }
  const std::map<std::string, std::string> before = Snapshot(Tree());

  auto form = StartUninstaller();
  ASSERT_EQ(ended_, 0) << "the uninstaller ended on its welcome page";
  uninst::TFormSetup0& welcome = *form->Setup0();
  EXPECT_EQ(welcome.windowTitle(), Ui(uninsttexts::Caption));
  EXPECT_EQ(welcome.lbl_Welcome->text(), Ui("欢迎使用 OA自动化办公系统"));
  EXPECT_EQ(welcome.lbl_Text->text(), Ui("卸载程序将在计算机中卸载 OA自动化办公系统。若要继续，请单击“下一步”。"));
  EXPECT_FALSE(welcome.BBtn_Back->isEnabled());
  const bool versionZero = std::string_view(GetParam().version) == "0";
  EXPECT_EQ(welcome.CheckBox1->isChecked(), !versionZero);
  EXPECT_EQ(welcome.CheckBox1->isEnabled(), !versionZero);
  std::uint64_t bytes = 0;
  // Adds up the sizes from the snapshot text: for "1234 bytes 998" stoull reads 1234 and stops at
  // the space. Folders and links add nothing.
  for (const auto& [name, content] : before)
    if (content.find(" bytes ") != std::string::npos) bytes += std::stoull(content);
  if (!database) {
    EXPECT_EQ(form->State().FolderTotal, bytes) << "the database does not write meanwhile";
  }
  // For version "0" the box is disabled, and the test leaves it as a user would have to.
  if (welcome.CheckBox1->isEnabled()) welcome.CheckBox1->setChecked(GetParam().keepData);

  // No to the question changes nothing; Return asks again, Yes goes on.
  boxes_.SetNextAnswer(IDNO);
  QTest::keyClick(&welcome, Qt::Key_Return);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(uninsttexts::Confirm)});
  EXPECT_TRUE(welcome.isVisible());
  EXPECT_TRUE(ServiceExists());
  EXPECT_FALSE(ControllerAskedToQuit());
  boxes_.SetNextAnswer(IDYES);
  QTest::keyClick(&welcome, Qt::Key_Return);
  // The wait keeps handling events, which the page needs: its gauge steps and its end arrive as
  // functions posted to this thread.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Finish()->isVisible(); }, 120000)) << "no finish page";
  EXPECT_FALSE(form->Setup4()->isVisible());
  EXPECT_FALSE(welcome.isVisible());
  EXPECT_TRUE(form->Setup4()->BBtn_Cancel->isEnabled()) << "enabled once the removal has finished";
  // The division needs no lower bound here, as the tree is far larger than one unit of 10,000
  // bytes.
  EXPECT_EQ(form->Setup4()->Gauge1->maximum(), static_cast<int>(form->State().FolderTotal / 10'000));
  // Not an equality: a running database may have written more between the snapshot and the
  // uninstaller's count.
  EXPECT_GE(form->State().FolderTotal, bytes);
  EXPECT_EQ(form->Finish()->lbl_Text->text(), Ui("卸载程序已删除了在计算机中安装的本系统。"));
  EXPECT_EQ(Texts().size(), 2u) << "no other box";
  EXPECT_TRUE(ControllerAskedToQuit());

  // The tree, file by file: nothing, or the data of the installation with their bytes.
  // What stays with the data: the data parts and what stands directly in the tree beside the program
  // folders (the licence).
  const auto program = [](const std::string& name) {
    // Takes the first part of the relative path, so "oa/datafile/file" is judged by "oa".
    const std::string top = fs::path(name).begin()->string();
    for (std::string_view folder : InstalledProgramFolders())
      if (top == folder) return true;
    return false;
  };
  std::map<std::string, std::string> data;
  for (const auto& [name, content] : before) {
    // An entry is expected to go only if it lies in a program folder and is not data; everything
    // else goes into the expected map.
    if (!IsInstalledData(name) && program(name)) continue;
    data[name] = content;
    // The folders above a kept entry have to stay too, even inside a program folder: for
    // "oa/datafile/file/规章/a.doc" this adds its four parents up to "oa".
    for (fs::path up = fs::path(name).parent_path(); !up.empty(); up = up.parent_path()) data[up.string()] = "folder";
  }
  // These three guard the expectation itself. If the rules above kept nothing, an emptied tree
  // would match an empty map.
  ASSERT_TRUE(data.count("oa/datafile/file/规章/a.doc"));
  ASSERT_TRUE(data.count("data"));
  ASSERT_TRUE(data.count("license.txt"));
  // AsInstalled also has keepData set, but its box is disabled, so it belongs to the other branch.
  if (GetParam().keepData && welcome.CheckBox1->isEnabled()) {
    const auto after = Snapshot(Tree());
    // The two loops name each path that is wrongly left or wrongly gone; the comparison after them
    // also covers sizes and contents.
    for (const auto& [name, content] : after) EXPECT_TRUE(data.count(name)) << name << " left";
    for (const auto& [name, content] : data) EXPECT_TRUE(after.count(name)) << name << " went";
    EXPECT_EQ(after, data);
  } else {
    EXPECT_FALSE(fs::exists(Tree()));
  }
  EXPECT_TRUE(fs::is_directory(CopyPath())) << "the install folder stays";
  EXPECT_TRUE(fs::exists(TSystemRoot(root_).WindowsFolder() / "ArvUninstall")) << "where the Uninstall entry pointed";
  if (database) {
    // An empty result means that no process with this id is left.
    EXPECT_FALSE(ReadProcessImage(*database)) << "the tree's database was stopped";
  }
  ExpectEntries(false);
  // The reload comes last, so that systemd notices that the unit file has gone.
  EXPECT_EQ(systemctl_.back(), std::vector<std::string>{"daemon-reload"});

  QTest::keyClick(form->Finish(), Qt::Key_Return);
  EXPECT_EQ(ended_, 1);
}

// AsInstalled removes everything although it asks to keep the data, KeepData leaves the data, and
// DataToo unticks the box and removes everything.
INSTANTIATE_TEST_SUITE_P(
    Modes, UninstallerRemovalTest,
    ::testing::Values(TRemovalCase{"AsInstalled", "0", true}, TRemovalCase{"KeepData", "1", true},
                      TRemovalCase{"DataToo", "1", false}),
    [](const ::testing::TestParamInfo<TRemovalCase>& row) { return std::string(row.param.name); });

TEST_F(UninstallerTest, ARunningServiceRefusesAndNothingChanges) {
  LayOut();
  if (HasFatalFailure()) return;
  TServiceManager manager{TSystemRoot(root_)};
  ASSERT_TRUE(manager.StartServiceByName(std::string(ServerServiceName))) << manager.LastError();
  // Covers the whole base folder, with the registry, the service's files and the desktop entries
  // besides the tree. It is taken after the start, which itself may change the service's files.
  const auto before = Snapshot(base_);

  auto form = StartUninstaller();
  ASSERT_EQ(ended_, 0);
  boxes_.SetNextAnswer(IDYES);
  QTest::mouseClick(form->Setup0()->BBtn_Next, Qt::LeftButton);
  // The question comes first and the refusal second, so the service is looked at only after the
  // user has said yes.
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(uninsttexts::Confirm), std::string(insttexts::ServiceRunning)}));
  EXPECT_EQ(GbkToUtf8(boxes_.Calls()[1].caption), insttexts::ExitCaption);
  EXPECT_TRUE(form->Setup0()->isVisible()) << "the page stays";
  EXPECT_FALSE(form->Setup4()->isVisible());
  EXPECT_TRUE(manager.IsServiceRunning(std::string(ServerServiceName)));
  EXPECT_FALSE(ControllerAskedToQuit());
  EXPECT_EQ(Snapshot(base_), before);

  // Escape before the removal closes the page and ends the uninstaller, asking nothing.
  QTest::keyClick(form->Setup0(), Qt::Key_Escape);
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(Texts().size(), 2u);
}

// Runs the uninstaller once for each bad pair of CopyPath and DocRoot and expects the same
// outcome: one box, an end on the welcome page and an unchanged base folder.
TEST_F(UninstallerTest, AProductKeyThatPointsAtWhatNoRemovalMayDeleteDeletesNothing) {
  LayOut();
  if (HasFatalFailure()) return;
  // Folders that look like installed trees, where the rules alone refuse them.
  for (const fs::path& fake : {home_, base_ / "sysroot"}) {
    WriteFileBytes(fake / "oa" / "index.php", "<?php");
    WriteFileBytes(fake / "oa" / "config" / "system.ini", "[system]");
  }
  // The link leads to the real tree, so a check that followed it would find a proper installation.
  fs::create_directory_symlink(Tree(), base_ / "link");
  struct TRow {
    const char* name;
    std::string copyPath, docRoot;
    std::function<void()> prepare;
  };
  // Several rows lead to the real tree by a forbidden route, so that the form of the path alone
  // has to cause the refusal; the relative one resolves because its prepare step changes the
  // current folder. Effects of a prepare step last into later rows. That is why the row that
  // deletes system.ini stands last: after it, any row would be refused for the missing file.
  const TRow rows[] = {
      {"no CopyPath", "", "lumOA", {}},
      {"the root", "/", "", {}},
      {"the root through DocRoot", CopyPath().string(), "../../../../..", {}},
      {"the home folder", home_.parent_path().string(), home_.filename().string(), {}},
      {"a folder that holds the home", base_.string(), "home", {}},
      {"the system root", base_.string(), "sysroot", {}},
      {"a relative path", "inst", "lumOA", [this] { fs::current_path(base_); }},
      {"a path with ..", (base_ / "home" / ".." / "inst").string(), "lumOA", {}},
      {"a DocRoot with a folder", base_.string(), "inst/lumOA", {}},
      {"a link to the tree", base_.string(), "link", {}},
      {"no system.ini", CopyPath().string(), "lumOA", [this] { fs::remove(Tree() / "oa" / "config" / "system.ini"); }},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::CopyPath, row.copyPath));
    ASSERT_TRUE(WriteProductValue(store_, ProductValue::DocRoot, row.docRoot));
    if (row.prepare) row.prepare();
    // Taken after the key values and the prepare step, so that the test's own changes do not count
    // as the uninstaller's.
    const auto before = Snapshot(base_);
    // The fake boxes and the counter are shared by the rows and are reset for each.
    boxes_.Clear();
    ended_ = 0;
    auto form = StartUninstaller();
    EXPECT_EQ(ended_, 1);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(uninsttexts::Broken)});
    EXPECT_EQ(GbkToUtf8(boxes_.Calls().at(0).caption), uninsttexts::QuitCaption);
    EXPECT_EQ(Snapshot(base_), before) << "nothing deleted, nothing unregistered";
    // Asked separately because the ODBC folder lies outside base_ and the snapshot does not see
    // it.
    EXPECT_TRUE(OdbcDriver());
    EXPECT_FALSE(ControllerAskedToQuit());
  }
}

// Starts three uninstallers on the same damaged tree: No, Yes with the service running, and Yes
// with it stopped. Only the last may take the entries away, and ended_ counts on through 1, 2 and
// 3.
TEST_F(UninstallerTest, ATreeWhoseWebFolderHasGoneLosesItsEntriesOnlyOnRequest) {
  LayOut();
  if (HasFatalFailure()) return;
  fs::remove(Tree() / "oa" / "index.php");
  const auto tree = Snapshot(Tree());
  const auto before = Snapshot(base_);

  boxes_.SetNextAnswer(IDNO);
  StartUninstaller();
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(uninsttexts::FilesGone)});
  EXPECT_EQ(Snapshot(base_), before) << "No changes nothing";

  // Yes while the service runs: refused as on the welcome page.
  TServiceManager manager{TSystemRoot(root_)};
  ASSERT_TRUE(manager.StartServiceByName(std::string(ServerServiceName))) << manager.LastError();
  // A new snapshot, since starting the service may have changed files that the earlier one
  // recorded.
  const auto running = Snapshot(base_);
  boxes_.Clear();
  boxes_.SetNextAnswer(IDYES);
  StartUninstaller();
  EXPECT_EQ(ended_, 2);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(uninsttexts::FilesGone), std::string(insttexts::ServiceRunning)}));
  EXPECT_EQ(Snapshot(base_), running);
  // The service has to be stopped again, or the third attempt would be refused like the second.
  ASSERT_TRUE(manager.StopServiceByName(std::string(ServerServiceName))) << manager.LastError();

  boxes_.Clear();
  boxes_.SetNextAnswer(IDYES);
  StartUninstaller();
  EXPECT_EQ(ended_, 3);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(uninsttexts::FilesGone)});
  ExpectEntries(false);
  EXPECT_TRUE(ControllerAskedToQuit());
  // Compared with the snapshot from the start, taken after index.php was deleted, so it holds
  // across all three attempts.
  EXPECT_EQ(Snapshot(Tree()), tree) << "no file deleted";
}

TEST(RemovalGaugeTest, OneUnitPerTenThousandBytesOfTheWholeTree) {
  // The first two rows come to 0 units and are raised to 1. The last would fail if the bytes were
  // held in 32 bits: 5,000,000,000 would wrap to 705,032,704 and give 70,503 instead of 500,000.
  const std::pair<std::uint64_t, int> rows[] = {
      {0, 1}, {9'999, 1}, {20'000, 2}, {40'000'000, 4000},
      {5'000'000'000ull, 500'000},  // beyond 32 bits
  };
  for (const auto& [bytes, gauge] : rows) EXPECT_EQ(uninst::TRemovalPage::GaugeMaxFor(bytes), gauge) << bytes;
}

}  // namespace
}  // namespace arv::test
