// The decisions of the wizard's pages over a fake service manager and messenger: the welcome page
// only looks; the folder page refuses folders it may not use and asks before it copies over an
// installation's data; the picker's check; the maintenance choice clears the way for its work; the
// exit question.
#include "arv/installer/setup_pages.h"

#include <gtest/gtest.h>

#include "arv/common/text_helpers.h"
#include "arv/installer/installer_texts.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/service/fake_service_manager.h"
#include "arv/product/controller_program.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace insttexts;

class SetupPagesTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_.Path() / "registry"); }
  // With no argument deps.Protected keeps its default. With a folder the list is replaced, so the
  // system root has to be named again next to it. The callbacks read the fixture's members when
  // they are called, so a test may change free_ or mayWrite_ after the pages are made.
  TSetupPages MakePages(fs::path protectedFolder = {}) {
    TSetupPagesDeps deps;
    deps.SystemRoot = dir_.Path() / "sysroot";
    if (!protectedFolder.empty()) deps.Protected = {protectedFolder, deps.SystemRoot};
    deps.Setup = &setup_;
    deps.Store = &store_;
    // Each call makes a new manager over the same shared fake, so what one step deletes is seen by
    // the next step and by the test.
    deps.OpenServiceManager = [this] { return std::make_unique<TServiceManager>(services_, TServiceWaits{{}, 1, [](auto) {}}); };
    deps.Messenger = &messenger_;
    deps.FreeSpace = [this](const fs::path&) { return free_; };
    deps.MayWrite = [this](const fs::path&) { return mayWrite_; };
    return TSetupPages(std::move(deps));
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& call : boxes_.Calls()) out.push_back(GbkToUtf8(call.text).value_or("?"));
    return out;
  }
  bool ControllerAskedToQuit() const {
    // Captions are compared in GBK, the encoding in which the messenger gets them. Only a quit
    // message sent to the controller's title counts.
    for (const auto& call : messenger_.Calls())
      if (call.kind == TFakeWindowMessenger::Call::PostQuit && call.caption == GbkText(ControllerTitle)) return true;
    return false;
  }
  void Service(TServiceState state) { services_->Put("OAServer", state); }

  TTempFolder dir_;
  TFileKeyStore store_{dir_.Path() / "registry"};
  TSetupState setup_;
  std::shared_ptr<TFakeServiceManager> services_ = std::make_shared<TFakeServiceManager>();
  TFakeWindowMessenger messenger_;
  TFakeMessageBox boxes_;
  // Twice the 50,000,000 bytes that the picker asks for, so space is no obstacle unless a test
  // lowers it.
  std::int64_t free_ = 100'000'000;
  bool mayWrite_ = true;
};

TEST_F(SetupPagesTest, TheWelcomePageOnlyLooks) {
  TSetupPages pages = MakePages();
  Service(TServiceState::Running);
  EXPECT_EQ(pages.WelcomeNext(), TWelcomeNext::Stay);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(ServiceRunning)});
  EXPECT_EQ(GbkToUtf8(boxes_.Calls()[0].caption), ExitCaption);

  Service(TServiceState::Stopped);
  EXPECT_EQ(pages.WelcomeNext(), TWelcomeNext::Licence);
  // The stored CopyPath is the only thing that changes between the two calls, so it alone turns
  // the way from the licence page to the maintenance page.
  WriteProductValue(store_, ProductValue::CopyPath, "/opt/Arvona");
  EXPECT_EQ(pages.WelcomeNext(), TWelcomeNext::Maintenance);
  EXPECT_TRUE(services_->services.count("OAServer")) << "the stopped service is still there";
  EXPECT_TRUE(services_->deleted.empty());
  EXPECT_FALSE(ControllerAskedToQuit());
}

// The limit of 50,000,000 bytes is inclusive: 49,999,999 gives the disk-full box and 50,000,000
// passes. A free space of -1 counts as an invalid path, not as a full disk. The blank rows have
// plenty of space, so only the path can be the cause of their refusal.
TEST_F(SetupPagesTest, ThePickersCheckOfAPath) {
  struct TRow {
    const char* path;
    std::int64_t free;
    std::string_view box;  // empty: accepted
  } rows[] = {
      {"", 100'000'000, PathInvalid},
      {"   ", 100'000'000, PathInvalid},
      {"/srv/x", -1, PathInvalid},
      {"/srv/x", 49'999'999, DiskFull},
      {"/srv/x", 50'000'000, {}},
      {"  /srv/x  ", 60'000'000, {}},
  };
  TSetupPages pages = MakePages();
  for (const TRow& row : rows) {
    // The fake box collects its calls, so without this each row would also see the boxes of the
    // rows before it.
    boxes_.Clear();
    free_ = row.free;
    EXPECT_EQ(pages.PickerCheck(row.path), row.box.empty()) << row.path << " " << row.free;
    EXPECT_EQ(Texts(), row.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{std::string(row.box)})
        << row.path;
  }
  // The real free space: a relative path is no folder to install into.
  TSetupPagesDeps deps;
  deps.Setup = &setup_;
  deps.Store = &store_;
  // FreeSpace is left unset here, so the pages fall back on asking the file system.
  TSetupPages real(std::move(deps));
  boxes_.Clear();
  EXPECT_FALSE(real.PickerCheck("relative/folder"));
  // Needs at least 50,000,000 bytes free on the disk that holds the temporary folder.
  EXPECT_TRUE(real.PickerCheck(dir_.Path().string()));
}

TEST_F(SetupPagesTest, TheFolderPageRefusesAFolderItMayNotWriteBeforeAnythingHappens) {
  Service(TServiceState::Stopped);
  // The service is stopped and there is space enough, so the missing right to write is the only
  // ground for refusal. The checks after it show that neither the key, the service nor the
  // controller was touched first.
  mayWrite_ = false;
  TSetupPages pages = MakePages();
  EXPECT_EQ(pages.FolderNext((dir_.Path() / "inst").string()), TFolderNext::Stay);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(NoWriteRights)});
  EXPECT_EQ(ReadProductValue(store_, ProductValue::CopyPath), "");
  EXPECT_TRUE(services_->services.count("OAServer")) << "nothing removed";
  EXPECT_FALSE(ControllerAskedToQuit());
}

TEST_F(SetupPagesTest, AnInstallationsDataInTheFolderIsKeptOnlyWhenTheUserSaysSo) {
  // The product key lost its CopyPath; the tree with its data is still there.
  const fs::path folder = dir_.Path() / "inst";
  // A file below the data folder is what makes the page ask. The end of this test shows that the
  // bare folders do not count.
  WriteFileBytes(folder / "lumOA" / "data" / "arvona" / "ASTUFF.MYD", "rows");
  Service(TServiceState::Stopped);
  TSetupPages pages = MakePages();
  boxes_.SetNextAnswer(IDNO);
  EXPECT_EQ(pages.FolderNext(folder.string()), TFolderNext::Stay);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(ExistingData)});
  EXPECT_EQ(ReadProductValue(store_, ProductValue::CopyPath), "");

  boxes_.Clear();
  boxes_.SetNextAnswer(IDYES);
  // The two extra slashes must be gone from both the product key and setup_.CopyPath, which are
  // compared with the plain folder below.
  EXPECT_EQ(pages.FolderNext(folder.string() + "//"), TFolderNext::Progress);
  // The choice of mode is what protects the data: agreeing to go on leads to a repair over the
  // existing tree, not to a fresh installation.
  EXPECT_EQ(setup_.SetupMode, SetupModeRepair) << "the data stays";
  EXPECT_EQ(ReadProductValue(store_, ProductValue::CopyPath), folder.string());
  EXPECT_EQ(setup_.CopyPath, folder.string());
  // Here the stopped service is deleted although the mode is repair. The maintenance page's repair
  // keeps it, so the two ways into the same mode differ on this point.
  EXPECT_EQ(services_->deleted, std::vector<std::string>{"OAServer"}) << "going on clears the way";
  EXPECT_TRUE(ControllerAskedToQuit());

  // An empty tree of folders holds nothing to keep.
  fs::remove_all(folder);
  fs::create_directories(folder / "lumOA" / "data");
  // The data folder exists but has no file in it, so nothing would be lost and the user need not
  // be asked.
  EXPECT_FALSE(TSetupPages::HoldsInstallationData(folder));
}

TEST_F(SetupPagesTest, TheMaintenanceChoiceClearsTheWayForItsWork) {
  const fs::path folder = dir_.Path() / "Arvona";
  // The system.ini marks the folder as an installed tree. Without it the removal further down
  // would be refused.
  WriteFileBytes(TInstalledTree(folder / "lumOA").SystemIni(), "[DATABASE]\r\n");
  WriteProductValue(store_, ProductValue::CopyPath, folder.string());
  TSetupPages pages = MakePages();
  Service(TServiceState::Running);
  EXPECT_FALSE(pages.ComponentsNext(false)) << "refused while the service runs";
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(ServiceRunning)});
  // Still the initial mode: a refused choice must not leave the removal set for a later page to
  // act on.
  EXPECT_EQ(setup_.SetupMode, SetupModeInstall);

  Service(TServiceState::Stopped);
  // True chooses the repair and false the removal. Both are tried on the same pages object, so the
  // second choice also has to replace the mode set by the first.
  EXPECT_TRUE(pages.ComponentsNext(true));
  EXPECT_EQ(setup_.SetupMode, SetupModeRepair);
  EXPECT_TRUE(services_->deleted.empty()) << "a repair keeps the stopped service, which it starts again";
  EXPECT_TRUE(ControllerAskedToQuit());

  EXPECT_TRUE(pages.ComponentsNext(false));
  EXPECT_EQ(setup_.SetupMode, SetupModeRemove);
  EXPECT_EQ(services_->deleted, std::vector<std::string>{"OAServer"});
  EXPECT_EQ(setup_.CopyPath, folder.string());
}

// A removal takes away only a tree the installer made: a product key that names anything else is
// refused before the service or the controller is touched.
TEST_F(SetupPagesTest, ARemovalOfAFolderThatIsNoInstalledTreeIsRefusedFirst) {
  // This folder is handed to MakePages as protected, and its lumOA holds just a user's file. It
  // stands for a product key that points at somebody's own folder.
  const fs::path home = dir_.Path() / "home";
  const fs::path made = dir_.Path() / "made";
  WriteFileBytes(TInstalledTree(made / "lumOA").SystemIni(), "[DATABASE]\r\n");
  fs::create_directories(home / "lumOA");
  WriteFileBytes(home / "lumOA" / "notes.txt", "mine");
  fs::create_directories(dir_.Path() / "plain" / "lumOA");
  // In order: no path, a relative path, a path with ".." in it, the protected folder, a lumOA
  // without system.ini, and the file system's root. The third leads to the very tree that is
  // accepted at the end, so it is refused for its spelling and not for where it ends.
  const std::string rows[] = {"", "relative/Arvona", (made / ".." / "made").string(), home.string(),
                              (dir_.Path() / "plain").string(), "/"};
  Service(TServiceState::Stopped);
  for (const std::string& copyPath : rows) {
    SCOPED_TRACE(copyPath);
    boxes_.Clear();
    WriteProductValue(store_, ProductValue::CopyPath, copyPath);
    TSetupPages pages = MakePages(home);
    EXPECT_FALSE(pages.ComponentsNext(false));
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(TreeBroken)});
    // setup_ is shared by all rows and not reset, so a removal mode set by one row would show up
    // in those after it too.
    EXPECT_NE(setup_.SetupMode, SetupModeRemove);
    EXPECT_TRUE(services_->deleted.empty()) << "the service is kept";
    EXPECT_FALSE(ControllerAskedToQuit());
  }
  // The tree the installer made is removed.
  WriteProductValue(store_, ProductValue::CopyPath, made.string());
  // Same service, same protected folder, and only the product key differs. This shows that the
  // refusals above came from the path and not from some other condition.
  TSetupPages pages = MakePages(home);
  EXPECT_TRUE(pages.ComponentsNext(false));
  EXPECT_EQ(setup_.SetupMode, SetupModeRemove);
}

TEST_F(SetupPagesTest, TheExitQuestion) {
  TSetupPages pages = MakePages();
  // The flag holds for one close only. CloseQuery lets that close pass and sets the flag again, so
  // a page that leads on has to clear it each time, and the next close asks.
  setup_.PromptOnClose = false;
  EXPECT_EQ(pages.CloseQuery(), TCloseAnswer::Close) << "a page that leads on asks nothing";
  EXPECT_TRUE(setup_.PromptOnClose);
  EXPECT_TRUE(boxes_.Calls().empty());
  boxes_.SetNextAnswer(IDNO);
  EXPECT_EQ(pages.CloseQuery(), TCloseAnswer::Stay);
  boxes_.SetNextAnswer(IDYES);
  EXPECT_EQ(pages.CloseQuery(), TCloseAnswer::EndSetup);
  // Three closes but two questions, since the first one was let through by the cleared flag.
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(ExitQuestion), std::string(ExitQuestion)}));
  EXPECT_EQ(boxes_.Calls()[0].flags, MB_YESNO | MB_ICONERROR);
  EXPECT_TRUE(setup_.PromptOnClose);
}

TEST_F(SetupPagesTest, TheCustomersNamesAreBothNeededAndTrimmed) {
  TSetupPages pages = MakePages();
  // The user name is looked at first, and the result names the field that needs attention. A name
  // made only of blanks counts as empty.
  EXPECT_EQ(pages.CustomerNext("  ", "Arvona"), TSetupPages::TCustomerField::UserName);
  EXPECT_EQ(pages.CustomerNext(" Li ", " "), TSetupPages::TCustomerField::CompName);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(UserNameEmpty), std::string(CompNameEmpty)}));
  // The last call had a good user name and failed on the company alone. Both names are taken
  // together or not at all, so " Li " was not kept.
  EXPECT_TRUE(setup_.UserName.empty()) << "nothing taken from a refused page";
  EXPECT_EQ(pages.CustomerNext(" Li ", " Arvona "), TSetupPages::TCustomerField::None);
  EXPECT_EQ(setup_.UserName, "Li");
  EXPECT_EQ(setup_.CompName, "Arvona");
}

}  // namespace
}  // namespace arv::test
