// The configuration page driven offscreen on an installation laid out from the install media, with
// its real service, database, web server and controller: the keys of the page, an address that is
// not this machine's, a port that is taken, a service that does not start, and the configuration
// that works, each as the user sees it, the boxes answered by the fake.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "arv/common/arv_sys_info.h"
#include "arv/common/desktop_helpers.h"
#include "arv/installer/config_form.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/demo/demo_install.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/layout.h"
#include "arv/platform/core/desktop_user.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/desktop/desktop_entry.h"
#include "arv/platform/core/ini_file.h"
#include "arv/platform/core/message_box.h"
#include "arv/product/controller_program.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"
#include "arv/product/system_ini.h"
#include "arv/testsupport/eventually.h"
#include "arv/testsupport/free_port.h"
#include "arv/testsupport/port_holder.h"
#include "arv/testsupport/http_probe.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/temp_folder.h"
#include "suite_folder.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using namespace insttexts;
using namespace std::chrono_literals;

QString Ui(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

class ConfigFormTest : public ::testing::Test {
 protected:
  // One installation for the whole suite, laid out as the installer's copy leaves it.
  static void SetUpTestSuite() {
    base_ = new fs::path(MakeSuiteFolder("arv-cfg"));
    const TSystemRoot root(*base_ / "sysroot");
    std::string error;
    ASSERT_TRUE(root.EnsureFolders(&error)) << error;
    TFileKeyStore store(root.RegistryFolder());
    TLayoutOptions layout;
    layout.media = ARVONA_MEDIA;
    layout.copyPath = (*base_ / "inst").string();
    layout.webHost = "127.0.0.1";
    layout.webPort = FreeTcpPort();
    layout.mysqlPort = FreeTcpPort();
    layout.serverPort = FreeTcpPort();
    layout.projectName = "Arvona";
    ASSERT_TRUE(LayOutInstallation(layout, store, &error)) << error;
  }
  static void TearDownTestSuite() {
    TSocketWindowMessenger messenger(TSystemRoot(*base_ / "sysroot"), 2s);
    CloseWindowByTitle(messenger, GbkText(ControllerTitle), 10s);
    TDemoOptions options;
    options.folder = *base_ / "inst";
    std::string error;
    StopDemo(options, &error);
    std::error_code ec;
    fs::remove_all(*base_, ec);
    delete base_;
  }

  void SetUp() override {
    EnsureApplication();
    setup_.CopyPath = (*base_ / "inst").string();
    TConfigPageDeps deps;
    deps.Setup = &setup_;
    deps.Store = &store_;
    deps.SystemRoot = root_.Root();
    deps.ShowLastPage = [this] { calls_.push_back("last page"); };
    deps.CloseProgressPage = [this] { calls_.push_back("close progress"); };
    deps.EndInstaller = [this] { calls_.push_back("end installer"); };
    // A machine-wide run puts its polkit action here, not into the system's folder.
    deps.RegisterController = [](const fs::path& program, std::string* error) {
      return RegisterController(program, error, *base_ / "polkit");
    };
    form_ = std::make_unique<TFormConfig>(std::move(deps));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  }

  // "确定" with the fields as the user typed them; true once the page has finished with it.
  bool Press(const QString& host, const QString& port) {
    boxes_.Clear();
    form_->Ed_IP->setText(host);
    form_->Ed_Port->setText(port);
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    return ProcessEventsUntil([this] { return !form_->Page().View().busy; }, 180000);
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& call : boxes_.Calls()) out.push_back(GbkToUtf8(call.text).value_or("?"));
    return out;
  }
  // After a refusal the page is there as before: visible, "确定" enabled, the status line empty.
  void ExpectPageStays() const {
    EXPECT_TRUE(form_->isVisible());
    EXPECT_TRUE(form_->BitBtn1->isEnabled());
    EXPECT_TRUE(form_->Label3->text().isEmpty());
    EXPECT_TRUE(calls_.empty());
  }
  TInstalledTree Tree() const { return TInstalledTree(*base_ / "inst" / "lumOA"); }
  std::string Key(std::string_view name) const { return ReadProductValue(store_, name); }

  static fs::path* base_;
  TSystemRoot root_{*base_ / "sysroot"};
  TFileKeyStore store_{root_.RegistryFolder()};
  TSetupState setup_;
  TFakeMessageBox boxes_;
  std::vector<std::string> calls_;
  std::unique_ptr<TFormConfig> form_;
};

fs::path* ConfigFormTest::base_ = nullptr;

TEST_F(ConfigFormTest, TheFieldsTheirExplanationAndTheKeys) {
  EXPECT_EQ(form_->windowTitle(), Ui(ConfigPageCaption));
  const QString address = QString::fromStdString(TArvSysInfo().GetLocalAddress());
  EXPECT_EQ(form_->Ed_IP->text(), address) << "the machine's own address proposed";
  EXPECT_EQ(form_->Ed_Port->text(), "80");
  EXPECT_TRUE(form_->Memo1->toPlainText().endsWith("\nhttp://" + address)) << form_->Memo1->toPlainText().toStdString();
  EXPECT_TRUE(form_->Ed_IP->hasFocus());

  // The port field takes digits only; the explanation follows both fields.
  form_->Ed_Port->clear();
  QTest::keyClicks(form_->Ed_Port, "80a8x0");
  EXPECT_EQ(form_->Ed_Port->text(), "8080");
  form_->Ed_IP->setText("  oa.example  ");
  EXPECT_TRUE(form_->Memo1->toPlainText().endsWith("\nhttp://oa.example:8080"));
  // 200 GBK bytes at most in the host field: 100 CJK characters fill it.
  form_->Ed_IP->clear();
  for (int i = 0; i < 101; ++i)
    QTest::sendKeyEvent(QTest::Click, form_->Ed_IP, Qt::Key_unknown, QString(QChar(0x4E2D)), Qt::NoModifier);
  EXPECT_EQ(form_->Ed_IP->text(), QString(100, QChar(0x4E2D)));

  // Tab walks the fields and the buttons in order.
  form_->Ed_IP->setFocus();
  QWidget* const order[] = {form_->Ed_Port, form_->BitBtn1, form_->BitBtn2, form_->Ed_IP};
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
  }

  // Escape asks the installer's exit question; No keeps the page.
  boxes_.SetNextAnswer(IDNO);
  QTest::keyClick(form_->Ed_IP, Qt::Key_Escape);
  ASSERT_EQ(Texts(), std::vector<std::string>{std::string(ExitQuestion)});
  EXPECT_EQ(GbkToUtf8(boxes_.Calls()[0].caption), ExitCaption);
  EXPECT_TRUE(form_->isVisible());

  // Return in a field presses "确定".
  boxes_.Clear();
  form_->Ed_IP->setText("");
  QTest::keyClick(form_->Ed_Port, Qt::Key_Return);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(HostEmpty)});
  ExpectPageStays();

  // "退出" with the exit question answered Yes ends the installer.
  boxes_.Clear();
  boxes_.SetNextAnswer(IDYES);
  QTest::mouseClick(form_->BitBtn2, Qt::LeftButton);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(ExitQuestion)});
  EXPECT_EQ(calls_, std::vector<std::string>{"end installer"});
  EXPECT_FALSE(form_->isVisible());
}

TEST_F(ConfigFormTest, AnAddressThatIsNotThisMachinesIsRefused) {
  const std::string before = Key(ProductValue::Port);
  for (const TInterfaceAddress& a : InterfaceAddresses())
    if (a.address == "198.51.100.7") GTEST_SKIP() << "this machine has the address";
  ASSERT_TRUE(Press("198.51.100.7", QString::number(FreeTcpPort())));
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(HostInvalid)});
  EXPECT_EQ(GbkToUtf8(boxes_.Calls()[0].caption), ErrorCaption);
  EXPECT_EQ(Key(ProductValue::Port), before) << "nothing written";
  ExpectPageStays();
}

TEST_F(ConfigFormTest, APortThatAnotherProgramHoldsIsRefused) {
  const unsigned port = FreeTcpPort();
  TPortHolder holder(port);
  ASSERT_TRUE(holder.Held());
  ASSERT_TRUE(Press("localhost", QString::number(port)));
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(PortTaken)});
  ExpectPageStays();
}

TEST_F(ConfigFormTest, AServiceThatCannotStartIsReportedAndTheNextTryConfiguresTheServer) {
  const fs::path server = Tree().ServDir() / "Tallyhive_Server";
  ASSERT_EQ(::chmod(server.c_str(), 0644), 0);
  const unsigned webPort = FreeTcpPort();
  ASSERT_TRUE(Press(form_->Ed_IP->text(), QString::number(webPort)));
  ::chmod(server.c_str(), 0755);
  ASSERT_EQ(Texts().size(), 1u);
  const std::string box = Texts()[0];
  EXPECT_EQ(box.rfind(std::string(ServiceFailed) + "\r\n\r\n" + std::string(CauseLabel), 0), 0u) << box;
  EXPECT_NE(box.find("Permission denied"), std::string::npos) << box;
  ExpectPageStays();
  EXPECT_EQ(Key(ProductValue::Port), std::to_string(webPort)) << "the ports are written before the service";

  // The fault put right, the same press configures the server; "Done" only now that it runs.
  ASSERT_TRUE(Press(form_->Ed_IP->text(), QString::number(webPort)));
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(ConfigDone)});
  EXPECT_EQ(calls_, (std::vector<std::string>{"last page", "close progress"}));
  EXPECT_FALSE(form_->isVisible()) << "the page closed itself";
  EXPECT_EQ(form_->result(), QDialog::Accepted);
  EXPECT_EQ(setup_.IP, form_->Ed_IP->text().toStdString());
  EXPECT_EQ(setup_.Port, std::to_string(webPort));

  // The web OA answers on the chosen port, the server on its own.
  EXPECT_NE(HttpGet(webPort, "/").find("HTTP/1.1 200"), std::string::npos) << "the web server on the new port";
  const int serverPort = ParsePort(ReadSystemIni(TIniFile(Tree().SystemIni()), TSystemIniKey::SocketPort));
  EXPECT_TRUE(PortOpen(static_cast<unsigned>(serverPort)));
  // The controller starts at logon and runs now; the uninstaller's way ends it.
  // Machine-wide (as root) with the polkit action for the program; written for another desktop user,
  // through pkexec.
  const std::string entry = ReadFileBytes(AutostartFolderOf(DesktopUser()) / "wardbell.desktop");
  const std::string program = "\"" + (Tree().ServDir() / "Wardbell").string() + "\"";
  const bool throughPkexec = MachineWideInstall() && DesktopUser().other;
  const std::string exec = throughPkexec ? "Exec=\"" + std::string(PkexecProgram) + "\" " + program : "Exec=" + program;
  EXPECT_NE(entry.find(exec + "\n"), std::string::npos) << entry;
  EXPECT_EQ(fs::exists(ControllerPolicyFile(*base_ / "polkit")), MachineWideInstall());
  TSocketWindowMessenger messenger(root_, 2s);
  const std::string title = GbkText(ControllerTitle);
  EXPECT_TRUE(Eventually([&] { return messenger.Exists(title); }, 20s)) << "the controller did not come up";
  EXPECT_TRUE(CloseWindowByTitle(messenger, title, 20s));
}

}  // namespace
}  // namespace arv::test
