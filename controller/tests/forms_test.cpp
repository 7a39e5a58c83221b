// The controller's dialogs driven offscreen: the copy dialog, the backup dialog and the restore
// dialog, with the message-box seam and the folder picker answering, and the tray menu of the main
// window over a fake service.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

#include "arv/controller/back_up_form.h"
#include "arv/controller/backup_folders.h"
#include "arv/controller/controller_texts.h"
#include "arv/controller/ctrl_form.h"
#include "arv/controller/save_data_form.h"
#include "arv/controller/show_progress_form.h"
#include "arv/platform/core/gbk.h"
#include "arv/platform/core/message_box.h"
#include "arv/platform/qt/web_login_launcher.h"
#include "arv/product/installed_tree.h"
#include "arv/product/system_ini.h"
#include "arv/testsupport/qt_app.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"
#include "fakes.h"

namespace arv::test {
namespace {

namespace fs = std::filesystem;
using arv::test::ProcessEventsUntil;
using namespace ctrltexts;

// Presses the real dialogs' widgets over a TCtrlLogic with a fake service, then checks the message
// boxes, the ini file and the folders on disk. Answers to boxes are queued before the click that
// opens them, since that click returns only after the box was answered. The tests share one small
// live tree, a database file and an upload, and start with the service running. The tray menu test
// builds its own window and manual runners instead, to see the states between a click and its
// outcome.
class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApplication();
    root_ = temp_.Path() / "lumOA";
    fs::create_directories(LiveDatabaseFolder(root_));
    fs::create_directories(LiveFilesFolder(root_) / "file");
    fs::create_directories(TInstalledTree(root_).OaConfigDir());
    WriteFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD", "live rows");
    WriteFileBytes(LiveFilesFolder(root_) / "file" / "a.doc", "upload");
    WriteFileBytes(TInstalledTree(root_).SystemIni(), "[backup]\r\n");
    TCtrlDeps deps;
    deps.Service = &service_;
    deps.ServiceRunner = &runner_;
    deps.CopyRunner = &runner_;
    deps.Watchdog = &watchdog_;
    deps.Schedule = &schedule_;
    deps.Now = [] { return std::chrono::system_clock::now(); };
    deps.RootPath = root_;
    deps.DatabaseRunning = [] { return false; };
    logic_ = std::make_unique<TCtrlLogic>(std::move(deps));
    // Set directly, without Activate, so the logic has not been told to start anything; the tests
    // begin from a service that simply runs.
    service_.state = SERVICE_RUNNING;
  }
  std::string Ini(const char* key) {
    return TIniFile(TInstalledTree(root_).SystemIni()).ReadString("backup", key, "<none>");
  }
  // The texts of the boxes shown so far, as UTF-8.
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    // A text that is not valid GBK becomes "?", so it fails the comparison instead of ending the
    // test with an exception.
    for (const auto& call : boxes_.Calls()) out.push_back(GbkToUtf8(call.text).value_or("?"));
    return out;
  }

  TTempFolder temp_;
  fs::path root_;
  TFakeService service_;
  TInlineRunner runner_;
  TFakeTimer watchdog_;
  TFakeTimer schedule_;
  TFakeMessageBox boxes_;
  // Declared last and so destroyed first, before the service, runner and timers it holds pointers
  // to.
  std::unique_ptr<TCtrlLogic> logic_;
};

TEST_F(FormsTest, CopyDialogResults) {
  struct Row {
    const char* name;
    bool closeAtOnce;      // closed before the copy began
    int answerToAbort;     // 0: never asked
    // 1 is a finished copy, -1 a cancel; 0, a failure, comes up in the next test.
    int result;
  } rows[] = {{"done", false, 0, 1},
              {"closed in its first moments is a cancel", true, 0, -1},
              {"abort answered No goes on", false, IDNO, 1},
              {"abort answered Yes", false, IDYES, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boxes_.Clear();
    fs::remove_all(temp_.Path() / "out");
    std::atomic<bool> cancel{false};
    TCopyJob job;
    job.Pairs = BackupPairs(root_, temp_.Path() / "out", true);
    // The copy waits inside its first file until the test has answered, so that the question
    // comes while it runs.
    std::atomic<bool> release{row.answerToAbort == 0};
    // Runs while the dialog's event loop goes on, hence the atomic flag. Rows without a question
    // start with the flag set and copy straight through.
    job.Ops.CopyFile = [&](const fs::path& from, const fs::path& to, std::uint64_t* size) {
      while (!release.load()) std::this_thread::yield();
      return CopyOneFile(from, to, size);
    };
    TFShowProgress dialog(QString::fromUtf8(BackingUp.data()), job, cancel);
    if (row.answerToAbort) boxes_.SetNextAnswer(row.answerToAbort);
    // A zero timer fires once exec() has its event loop running, which is the only way to act on
    // the dialog while exec() blocks this function.
    QTimer::singleShot(0, &dialog, [&] {
      if (row.closeAtOnce) {
        dialog.close();
        return;
      }
      if (!row.answerToAbort) return;
      // Until the first file is announced, the copy has not begun.
      const QString reading = QString::fromUtf8(ReadingSizes.data());
      ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.LabelFile->text() != reading; }));
      dialog.close();  // the question; the dialog stays until the copy has unwound
      EXPECT_TRUE(dialog.isVisible());
      // Must follow the question: the copy is held inside its first file and can neither go on nor
      // notice a cancel until it is let go, and exec() waits for it.
      release = true;
    });
    dialog.exec();
    release = true;
    EXPECT_EQ(dialog.GetCopyResult(), row.result);
    // A cancelled copy must leave no database folder behind, not even a partial one that could be
    // taken for a backup.
    EXPECT_EQ(fs::exists(temp_.Path() / "out" / "database"), row.result == 1);
    EXPECT_EQ(boxes_.Calls().size(), row.answerToAbort ? 1u : 0u);
  }
}

TEST_F(FormsTest, CopyDialogTellsTheSpaceItNeeds) {
  std::atomic<bool> cancel{false};
  TCopyJob job;
  job.Pairs = BackupPairs(root_, temp_.Path() / "out", false);
  // Too small on purpose: the job holds only the database, whose "live rows" is 9 bytes, and 3 are
  // free. The 6 bytes of the upload are not counted, as the pairs were built without the files.
  job.FreeSpace = [](const fs::path&) -> std::int64_t { return 3; };
  TFShowProgress dialog(QString::fromUtf8(BackingUp.data()), job, cancel);
  dialog.exec();
  EXPECT_EQ(dialog.GetCopyResult(), 0);
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "没有足够的硬盘空间！\r\n当前操作需要至少 9 字节的剩余空间。");
  EXPECT_EQ(boxes_.Calls()[0].caption, GbkText(BackingUp));
}

TEST_F(FormsTest, BackupDialogSavesTheScheduleAndChecksIt) {
  const fs::path chosen = temp_.Path() / "bak" / "new";
  // The picker answers with a folder that does not exist yet, and with a trailing slash, the form
  // in which it is later stored.
  TFormSaveData form(*logic_, [&](QWidget*) { return std::optional<std::string>(chosen.string() + "/"); });
  form.show();
  EXPECT_FALSE(form.RadioButton_day->isEnabled()) << "the schedule starts switched off";
  form.SpeedButton_file->click();
  EXPECT_EQ(form.EditDir->text().toStdString(), chosen.string() + "/");
  form.CheckBoxOnTime->click();
  form.RadioButton_week->click();
  EXPECT_TRUE(form.ComboBox_week->isEnabled());
  EXPECT_FALSE(form.ComboBox_Month->isEnabled());
  form.DateTimePickerSaveTime->setTime(QTime(2, 30));
  form.Btn_sure->click();
  // No day has been chosen yet, so OK must complain and keep the dialog open with nothing saved.
  ASSERT_EQ(Texts(), std::vector<std::string>{"请选择每周执行时间!"}) << "weekly needs its day";
  EXPECT_TRUE(form.isVisible());
  form.ComboBox_week->setCurrentIndex(6);
  form.CheckBoxSaveFile->setChecked(true);
  form.Btn_sure->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(fs::is_directory(chosen)) << "OK creates the folder";
  EXPECT_EQ(Ini("workdir"), chosen.string() + "/");
  EXPECT_EQ(Ini("worktime"), "02:30:00");
  // The stored day counts from 1 and the list from 0, so index 6 is written as 7 and must come
  // back as 6 when the dialog is shown again.
  EXPECT_EQ(Ini("workweek"), "7");
  EXPECT_EQ(Ini("worktype"), "2");
  EXPECT_EQ(Ini("workfile"), "1");

  // Shown again, it loads what is stored.
  form.show();
  EXPECT_EQ(form.ComboBox_week->currentIndex(), 6);
  EXPECT_TRUE(form.RadioButton_week->isChecked());
  EXPECT_EQ(form.DateTimePickerSaveTime->time(), QTime(2, 30));

  // Two folders that must be refused: none at all, and one inside the live database, where a
  // backup would end up within the data it copies. The stored folder has to stay as it was.
  for (const std::string& folder : {std::string(), LiveDatabaseFolder(root_).string() + "/x"}) {
    SCOPED_TRACE(folder);
    boxes_.Clear();
    form.EditDir->setText(QString::fromStdString(folder));
    form.Btn_sure->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"所选目录不合法!"});
    EXPECT_EQ(Ini("workdir"), chosen.string() + "/");
  }
}

TEST_F(FormsTest, HandStartedBackupOffersTheFolderAsDefault) {
  TFormSaveData form(*logic_, [](QWidget*) { return std::nullopt; });
  form.show();
  const fs::path folder = temp_.Path() / "hand";
  form.EditDir->setText(QString::fromStdString(folder.string()));
  form.CheckBoxSaveFile->setChecked(true);
  // The answers are used in order: OK for the success message, then Yes for the question about the
  // default folder.
  boxes_.SetNextAnswer(IDOK);
  boxes_.SetNextAnswer(IDYES);
  form.BitBtnSaveNow->click();
  EXPECT_EQ(form.LastBackupResult(), 1);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"数据备份成功！", "是否把当前目录保存为默认的备份路径？"}));
  EXPECT_EQ(ReadFileBytes(folder / "database" / "ASTUFF.MYD"), "live rows");
  EXPECT_EQ(ReadFileBytes(folder / "datafile" / "file" / "a.doc"), "upload");
  // The folder was typed without a slash but is stored with one.
  EXPECT_EQ(Ini("workdir"), folder.string() + "/");
  EXPECT_EQ(service_.Count("stop"), 1);
  EXPECT_EQ(service_.state, SERVICE_RUNNING) << "started again";
  EXPECT_TRUE(form.BitBtnSaveNow->isEnabled());

  boxes_.Clear();
  // Without the stop there is no backup. Only the failure is told, and the default folder is not
  // asked about again.
  service_.refuseStop = true;
  form.BitBtnSaveNow->click();
  EXPECT_EQ(form.LastBackupResult(), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"数据备份失败！"});
}

TEST_F(FormsTest, RestoreDialogFollowsTheFolderAndRestores) {
  const fs::path backup = temp_.Path() / "bak";
  TFormBackUp form(*logic_, [&](QWidget*) { return std::optional<std::string>(backup.string() + "/"); });
  form.show();
  EXPECT_TRUE(form.RadioButtonDirSys->isChecked());
  EXPECT_FALSE(form.EditDirMan->isEnabled());
  form.RadioButtonDirMan->click();
  EXPECT_TRUE(form.EditDirMan->isEnabled());
  form.SpeedButton_file->click();
  // The chosen folder does not exist yet, so there is nothing to restore and OK stays off.
  EXPECT_FALSE(form.Btn_sure->isEnabled()) << "nothing there yet";

  fs::create_directories(backup / "database");
  WriteFileBytes(backup / "database" / "ASTUFF.MYD", "backed up rows");
  // The dialog looks at the folder again when the text changes. With only a database there, OK
  // comes on but the box for the files stays off.
  form.EditDirMan->setText(QString::fromStdString(backup.string()));
  EXPECT_TRUE(form.Btn_sure->isEnabled());
  EXPECT_FALSE(form.CheckBoxSaveFile->isEnabled());
  fs::create_directories(backup / "datafile" / "file");
  WriteFileBytes(backup / "datafile" / "file" / "b.doc", "backed up upload");
  // The added slash matters: QLineEdit reports no change when it is given the same text, so the
  // new datafile folder would go unnoticed.
  form.EditDirMan->setText(QString::fromStdString(backup.string() + "/"));
  EXPECT_TRUE(form.CheckBoxSaveFile->isEnabled());
  form.CheckBoxSaveFile->setChecked(true);

  // Answering No changes nothing.
  boxes_.SetNextAnswer(IDNO);
  form.Btn_sure->click();
  EXPECT_EQ(ReadFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD"), "live rows");

  // While the service runs, the restore is refused.
  boxes_.Clear();
  boxes_.SetNextAnswer(IDYES);
  form.Btn_sure->click();
  // The confirmation question comes first, so the refusal is the last text and not the only one.
  EXPECT_EQ(Texts().back(), "DE Zazevu服务或数据库正在运行，不能恢复数据！");
  EXPECT_EQ(ReadFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD"), "live rows");

  boxes_.Clear();
  service_.state = SERVICE_STOPPED;
  boxes_.SetNextAnswer(IDYES);
  form.Btn_sure->click();
  EXPECT_EQ(Texts().back(), "数据恢复成功！");
  EXPECT_EQ(ReadFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD"), "backed up rows");
  EXPECT_EQ(ReadFileBytes(LiveFilesFolder(root_) / "file" / "b.doc"), "backed up upload");
  EXPECT_FALSE(fs::exists(LiveFilesFolder(root_) / "file" / "a.doc")) << "both folders replaced whole";
}

TEST_F(FormsTest, RestoreRefusesABackupWithoutItsDatabase) {
  const fs::path backup = temp_.Path() / "bak";
  fs::create_directories(backup / "datafile");
  TFormBackUp form(*logic_, [](QWidget*) { return std::nullopt; });
  form.show();
  form.RadioButtonDirMan->click();
  form.EditDirMan->setText(QString::fromStdString(backup.string()));
  // The files alone are enough to switch OK on; the missing database is found only when the
  // restore runs.
  ASSERT_TRUE(form.Btn_sure->isEnabled());
  // Stopped first, or the restore would be refused for the running service and not for the missing
  // database.
  service_.state = SERVICE_STOPPED;
  boxes_.SetNextAnswer(IDYES);
  form.Btn_sure->click();
  EXPECT_EQ(Texts().back(), "没有找到数据备份文件！");
  EXPECT_EQ(ReadFileBytes(LiveDatabaseFolder(root_) / "ASTUFF.MYD"), "live rows");
}

TEST_F(FormsTest, TrayMenuFollowsTheService) {
  // Sends the autostart entry into the temporary folder and not the user's own settings. It must
  // come before the form is built, because N4 already shows after construction whether an entry
  // exists.
  TScopedEnv config("XDG_CONFIG_HOME", (temp_.Path() / "config").string());
  TFakeService service;
  TManualRunner serviceRunner;
  TManualRunner copyRunner;
  TFakeUrlOpener browser;
  TFormCtrlDeps deps;
  deps.RootPath = root_;
  deps.Program = "/opt/lumOA/serv/Wardbell";
  deps.Service = &service;
  deps.Browser = &browser;
  deps.WebAddress = [] { return std::string("http://192.0.2.7:8080"); };
  deps.DatabaseRunning = [] { return false; };
  deps.ServiceRunner = &serviceRunner;
  deps.CopyRunner = &copyRunner;
  // Built after the fakes it points to, so that it is destroyed before them.
  TFormCtrl form(std::move(deps));
  EXPECT_EQ(form.windowTitle(), "OAServerCtrlForm");
  EXPECT_FALSE(form.N4->isChecked()) << "no autostart entry yet";
  form.Start();
  // The start is queued but has not run, so start, stop and restore are off together.
  EXPECT_FALSE(form.N1->isEnabled() || form.N2->isEnabled() || form.N13->isEnabled());
  serviceRunner.RunAll();
  EXPECT_EQ(form.CoolTrayIcon1->Hint(), QString::fromUtf8(HintRunning.data()));
  EXPECT_TRUE(form.N2->isEnabled());
  EXPECT_FALSE(form.N13->isEnabled());
  EXPECT_TRUE(form.Timer2->isActive());

  form.N2->trigger();
  EXPECT_EQ(form.CoolTrayIcon1->Hint(), QString::fromUtf8(HintStopping.data()));
  EXPECT_TRUE(form.CoolTrayIcon1->CycleIcons());
  serviceRunner.RunAll();
  EXPECT_EQ(form.CoolTrayIcon1->Hint(), QString::fromUtf8(HintStopped.data()));
  EXPECT_FALSE(form.CoolTrayIcon1->CycleIcons());
  EXPECT_TRUE(form.N13->isEnabled());
  EXPECT_FALSE(form.N5->isEnabled());

  // The service has to run again first: N5 is off while it is stopped, and triggering a disabled
  // action does nothing.
  form.N1->trigger();
  serviceRunner.RunAll();
  form.N5->trigger();
  ASSERT_EQ(browser.opened.size(), 1u);
  EXPECT_EQ(browser.opened[0].toString(), "http://192.0.2.7:8080");

  // The same item switches autostart on and off: the first trigger writes the entry, the second
  // removes it.
  form.N4->trigger();
  EXPECT_TRUE(fs::exists(temp_.Path() / "config" / "autostart" / "wardbell.desktop"));
  form.N4->trigger();
  EXPECT_FALSE(fs::exists(temp_.Path() / "config" / "autostart" / "wardbell.desktop"));

  bool ended = false;
  QObject::connect(&form, &TFormCtrl::Ended, [&] { ended = true; });
  form.X1->trigger();
  // The end is waited for by running the event loop, because Ended need not have been sent when
  // trigger() returns.
  EXPECT_TRUE(ProcessEventsUntil([&] { return ended; }));
  EXPECT_TRUE(service.abandoned);
  EXPECT_EQ(service.state, SERVICE_RUNNING) << "the service keeps running after the controller";
}

}  // namespace
}  // namespace arv::test
