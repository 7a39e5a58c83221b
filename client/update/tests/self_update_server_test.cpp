// The self-update end to end: the real listener on the private database offers a newer client
// from its update folder, signed as the install media holds it; a login through the tray window
// fetches it, checks it, starts the real updater it downloaded, hands it its commands and ends,
// and the updater replaces the client program. A flipped byte in what the server offers is refused
// and nothing is replaced or started.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>

#include "arv/client/app/login_form.h"
#include "arv/client/update/update_files.h"
#include "arv/common/text_helpers.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/core/spawn.h"
#include "arv/platform/desktop/single_instance_lock.h"
#include "arv/product/client_program.h"
#include "arv/testsupport/box_texts.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/oa_listener_fixture.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/signed_update.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class SelfUpdateServerTest : public OaListenerTest {
 public:
  static void SetUpTestSuite() {
    EnsureApplication();
    OaDatabaseTest::SetUpTestSuite();
    AddStaff(SuiteDatabase(), {"ZHANG", Gbk("张三"), "secret", "", "2", "", "", "N"});
  }

 protected:
  SelfUpdateServerTest() : OaListenerTest("2.4") {}
  void SetUp() override {
    OaListenerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(root_.EnsureFolders());
    TClientSettings settings(ClientSettingsPath(root_), program_);
    ASSERT_TRUE(settings.SaveServerSettings("127.0.0.1", std::to_string(listener_->Port())));
    WriteFileBytes(program_, OldProgram);
    ::chmod(program_.c_str(), 0750);
    ASSERT_EQ(lock_.Acquire(root_, ClientSingleInstanceName), TSingleInstanceLock::Result::Acquired)
        << "the client runs";
    updater_ = ReadFileBytes(UPGRADE_PROGRAM);
    standIn_ = ReadFileBytes(STANDIN_PROGRAM);
    ASSERT_FALSE(updater_.empty());
    ASSERT_FALSE(standIn_.empty());
  }
  void TearDown() override {
    form_.reset();
    updateSocket_.reset();
    if (updaterPid_ > 0) ::kill(updaterPid_, SIGKILL);
    OaListenerTest::TearDown();
  }

  // The update folder of the server as the signing tool leaves it; then one byte of a served file
  // may be flipped behind the signature's back.
  void OfferUpdate() {
    WriteSignedFile(ARVONA_UPDATE_KEY_FILE, TUpdateRole::Updater, listener_->Paths().UpdaterPath, updater_);
    WriteSignedFile(ARVONA_UPDATE_KEY_FILE, TUpdateRole::Client, listener_->Paths().ClientExePath, standIn_);
  }

  TFormLogin& MakeForm() {
    TFormLoginDeps deps;
    deps.TrayAvailable = [] { return true; };  // the tray host is not what is tested here
    deps.Root = root_;
    deps.Program = program_;
    const TLinkFactory real = WorkSocketLinkFactory([] { QCoreApplication::processEvents(); });
    deps.LinkFactory = [real](const std::string& host, int port, char kind) {
      auto link = real(host, port, kind);
      auto* socket = static_cast<TWorkSocketLink*>(link.get())->Socket().get();
      socket->SetRequestPause(0ms);
      socket->SetReceiveTimeout(5s);
      return link;
    };
    deps.UpdateLinks = [this](const std::string& host, int port, char kind) -> std::shared_ptr<TUpdateLink> {
      auto socket = TWorkSocket::Create(host, static_cast<std::uint16_t>(port), kind);
      TWorkSocket* raw = socket.get();
      socket->SetPumpHook([this, raw] {
        if (duringDownload_ && raw->Progress() > 0) std::exchange(duringDownload_, nullptr)();
        QCoreApplication::processEvents();
      });
      socket->SetRequestPause(0ms);
      socket->SetReceiveTimeout(5s);
      updateSocket_ = socket;
      return std::make_shared<TWorkSocketUpdateLink>(std::move(socket));
    };
    deps.StartUpdater = [this](const fs::path& updater) {
      std::string error;
      updaterPid_ = SpawnDetached(updater, {}, {}, &error);
      EXPECT_GT(updaterPid_, 0) << error;
      return updaterPid_ > 0;
    };
    deps.Browser = &browser_;
    // The client's end: the process would be gone, and with it its lock.
    deps.KillSelf = [this] {
      lock_.Release();
      ++ended_;
    };
    deps.Sound = &sound_;
    form_.reset();  // one login window endpoint at a time
    form_ = std::make_unique<TFormLogin>(std::move(deps));
    form_->ShowLoginWindow();
    QCoreApplication::processEvents();
    return *form_;
  }
  void LogIn(TFormLogin& form) {
    form.Edit_UserCode->setText("zhang");
    form.Edit_PassWord->setText("secret");
    form.BBtn_OK->click();
  }
  fs::path Downloads() const { return root_.RuntimeFolder() / "update"; }

  const std::string OldProgram = "#!/bin/sh\necho old client\n";
  TTempFolder dir_;
  TScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  TScopedEnv data_{"XDG_DATA_HOME", (dir_.Path() / "data").string()};
  TSystemRoot root_{dir_.Path() / "root"};
  // The updater the client starts finds the same system root.
  TScopedEnv systemRoot_{"ARVONA_SYSTEM_ROOT", root_.Root().string()};
  fs::path program_ = dir_.Path() / "Kelvaro OA" / "Tallyhive";
  TSingleInstanceLock lock_;
  std::string updater_;
  std::string standIn_;
  TFakeUrlOpener browser_;
  TFakeMessageBox boxes_;
  TFakeSoundPlayer sound_;
  std::unique_ptr<TFormLogin> form_;
  pid_t updaterPid_ = -1;
  int ended_ = 0;
  std::function<void()> duringDownload_;  // once, while the update window's download waits
  std::shared_ptr<TWorkSocket> updateSocket_;  // the update window's last connection
};

TEST_F(SelfUpdateServerTest, NewerSignedClientIsFetchedAtLoginAndReplacesTheClient) {
  OfferUpdate();
  boxes_.SetNextAnswer(IDYES);  // "已经检测到新的版本,是否进行升级?"
  LogIn(MakeForm());
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatetext::Question)});
  ASSERT_GT(updaterPid_, 0) << "the downloaded updater was started";
  EXPECT_EQ(ended_, 1) << "the client ended itself after the hand-over";

  // The updater waits for the lock, replaces the program and asks whether to start it.
  ASSERT_TRUE(Eventually([&] { return ReadFileBytes(program_) == standIn_; }, 20s))
      << "the client program was not replaced";
  EXPECT_EQ(ModeOf(program_), 0750u) << "the new program keeps the old one's mode";
  EXPECT_TRUE(Eventually([&] { return !fs::exists(Downloads() / DownloadedClientName); }, 5s))
      << "the updater deletes the download";
  EXPECT_EQ(ModeOf(Downloads() / DownloadedUpdaterName), 0700u);
  EXPECT_EQ(ReadFileBytes(Downloads() / DownloadedUpdaterName), updater_) << "the checked updater, no trailer";

  // What is there now is the new client, and it runs.
  TSpawnOptions run;
  run.mode = TSpawnMode::Waited;
  run.logFile = dir_.Path() / "run.log";
  run.timeLimit = 10s;
  EXPECT_TRUE(Spawn(program_, {}, run).Succeeded());
  EXPECT_EQ(ReadFileBytes(run.logFile), "stand-in client 2.4\n");
}

TEST_F(SelfUpdateServerTest, FlippedByteIsRefusedAndNothingIsReplaced) {
  struct Row {
    const char* name;
    bool updater;  // which served file gets the flipped byte
  } rows[] = {{"in the new client", false}, {"in the updater", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_.Clear();
    OfferUpdate();
    const fs::path served = row.updater ? listener_->Paths().UpdaterPath : listener_->Paths().ClientExePath;
    const std::string bytes = ReadFileBytes(served);
    WriteFileBytes(served, FlipByte(bytes, bytes.size() / 2));

    boxes_.SetNextAnswer(IDYES);
    TFormLogin& form = MakeForm();
    LogIn(form);
    EXPECT_EQ(BoxTexts(boxes_),
              (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}));
    EXPECT_EQ(updaterPid_, -1) << "nothing was started";
    EXPECT_EQ(ended_, 0) << "the client goes on";
    EXPECT_EQ(form.State().TrayState(), TrayOnline);
    EXPECT_EQ(ReadFileBytes(program_), OldProgram);
    EXPECT_EQ(ModeOf(program_), 0750u);
    EXPECT_FALSE(fs::exists(Downloads() / DownloadedClientName));
    EXPECT_EQ(fs::exists(Downloads() / DownloadedUpdaterName), !row.updater)
        << "a refused updater is deleted; a checked one may stay";
  }
}

TEST_F(SelfUpdateServerTest, UnsignedOfferIsRefused) {
  WriteFileBytes(listener_->Paths().UpdaterPath, updater_);
  WriteFileBytes(listener_->Paths().ClientExePath, standIn_);
  boxes_.SetNextAnswer(IDYES);
  LogIn(MakeForm());
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}));
  EXPECT_EQ(updaterPid_, -1);
  EXPECT_EQ(ReadFileBytes(program_), OldProgram);
  EXPECT_FALSE(fs::exists(Downloads() / DownloadedUpdaterName));
}

TEST_F(SelfUpdateServerTest, MenuItemWithTheSameVersionSaysSo) {
  // The server announces 2.4; a client of 2.4 is up to date.
  TFormLogin& form = MakeForm();
  boxes_.SetNextAnswer(IDNO);  // declines at the login
  OfferUpdate();
  LogIn(form);
  ASSERT_EQ(form.State().TrayState(), TrayOnline);
  form.State().ClientVersion = "2.4";
  boxes_.Clear();
  form.NUpDate->trigger();
  EXPECT_EQ(BoxTexts(boxes_), std::vector<std::string>{GbkText(updatetext::UpToDate)});
  EXPECT_EQ(form.UpdateWindow(), nullptr) << "closed again";
  EXPECT_TRUE(form.MessTimer->isActive()) << "the poll runs again";
  EXPECT_FALSE(fs::exists(Downloads() / DownloadedUpdaterName)) << "nothing downloaded";
}

TEST_F(SelfUpdateServerTest, LinkLostDuringTheTrayItemsDownloadEndsIt) {
  OfferUpdate();
  // An updater large enough that the link goes while its bytes still come (sparse: it costs no disk
  // on the server's side).
  WriteFileBytes(listener_->Paths().UpdaterPath, "");
  fs::resize_file(listener_->Paths().UpdaterPath, 64ll * 1024 * 1024);
  TFormLogin& form = MakeForm();
  boxes_.SetNextAnswer(IDNO);  // not now, at the login
  LogIn(form);
  ASSERT_EQ(form.State().TrayState(), TrayOnline);

  bool visible = false;
  duringDownload_ = [&] {
    visible = form.UpdateWindow() && !form.UpdateWindow()->Blending() && form.UpdateWindow()->isVisible();
    form.Controller().SetTrayState(TrayLinkLost);
  };
  boxes_.Clear();
  boxes_.SetNextAnswer(IDYES);
  form.NUpDate->trigger();
  EXPECT_TRUE(visible) << "the tray item's window is seen";
  EXPECT_EQ(BoxTexts(boxes_), (std::vector<std::string>{GbkText(updatetext::Question), GbkText(updatetext::Failed)}))
      << "the lost link ended the download's wait";
  EXPECT_EQ(form.UpdateWindow(), nullptr);
  ASSERT_TRUE(updateSocket_);
  EXPECT_TRUE(updateSocket_->IsClosed());
  EXPECT_LT(updateSocket_->Progress(), 64ll * 1024 * 1024) << "the download stopped when the link went";
  EXPECT_EQ(form.State().TrayState(), TrayLinkLost);
  EXPECT_FALSE(form.MessTimer->isActive()) << "no poll while the link is lost";
  EXPECT_FALSE(fs::exists(Downloads() / DownloadedUpdaterName)) << "the failed download is deleted";
  EXPECT_EQ(updaterPid_, -1);
  EXPECT_EQ(ReadFileBytes(program_), OldProgram);
}

}  // namespace
}  // namespace arv::test
