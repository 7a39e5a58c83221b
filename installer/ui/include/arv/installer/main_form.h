// TFormMain: the installer's main form, a borderless, maximised, disabled backdrop with the
// media's setup picture, and the wizard that leads through the pages. It makes the pages at start
// in their order; Start runs the system checks, the splash and the preparing dialog and shows the
// welcome page.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arv/installer/config_page.h"
#include "arv/installer/progress_page.h"
#include "arv/installer/setup_pages.h"
#include "arv/installer/setup_state.h"
#include "arv/platform/core/key_store.h"
#include "arv/platform/desktop/window_endpoint.h"

namespace arv {

class TFormConfig;
class TFormFinish;
class TFormModify1;
class TFormSetup0;
class TFormSetup1;
class TFormSetup2;
class TFormSetup3;
class TFormSetup4;
class TFormSetup5;
class TFormUninstall;

struct TInstallDeps {
  TKeyStore* Store = nullptr;
  std::filesystem::path SystemRoot;       // empty: the environment's
  std::filesystem::path InstallerFolder;  // holds the media "lumOA"; empty: the program's folder
  std::function<std::unique_ptr<TServiceManager>()> OpenServiceManager;  // empty: of SystemRoot
  TWindowMessenger* Messenger = nullptr;  // empty: the endpoints of SystemRoot
  // The folder picker: the chosen folder (UTF-8) or nothing. Empty: the installer's TFormDir.
  std::function<std::optional<std::string>(const std::string& start, QWidget* parent)> PickFolder;
  // The organisation editor of the last page, made for one modal use. Empty: no editor.
  std::function<std::unique_ptr<QDialog>(QWidget* parent)> MakeEditor;
  // The configuration page's seams; Setup, Store, the page hand-overs and the end are the wizard's.
  TConfigPageDeps Config;
  // The progress page's database account and the removal's web stack.
  std::function<bool(const TInstalledTree&, std::string*)> PrepareDatabase;
  TDatabaseTools DatabaseTools;
  TWebStackPrograms WebStack;
  TFileProgressEvent CopyObserver;
  // Where a machine-wide installation puts the controller's polkit action; empty: the system's.
  std::filesystem::path PolkitActions;
  // The boot unit's folder (empty: systemd's) and how systemd is reached.
  std::filesystem::path BootUnitFolder;
  TBootUnitSeams BootUnitSeams;
  std::function<std::int64_t(const std::filesystem::path&)> FreeSpace;
  std::function<bool(const std::filesystem::path&)> MayWrite;
  bool Splash = true;  // the splash and the preparing dialog at the start
  // The installer's end. Empty: the application quits.
  std::function<void()> EndInstaller;
};

class TFormMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFormMain(TInstallDeps deps, QWidget* parent = nullptr);
  ~TFormMain() override;

  // The start: false when the installer ends at once (a failed check, the preparing dialog's
  // "取消").
  bool Start();

  TSetupState& State() { return state_; }
  TSetupPages& Pages() { return *pages_; }
  const TInstallDeps& Deps() const { return deps_; }
  // GBK, and as the pages show it.
  const std::string& ProductTitle() const { return productTitle_; }
  QString ProductTitleText() const;
  const std::filesystem::path& InstallerFolder() const { return deps_.InstallerFolder; }

  // Shows to, then closes from, which asks nothing.
  void Go(QDialog* from, QDialog* to);
  // Every page goes and the installer ends.
  void End();
  bool Ended() const { return ended_; }

  TFormConfig* Config() const { return config_; }
  TFormSetup0* Setup0() const { return setup0_; }
  TFormSetup1* Setup1() const { return setup1_; }
  TFormSetup2* Setup2() const { return setup2_; }
  TFormSetup3* Setup3() const { return setup3_; }
  TFormSetup4* Setup4() const { return setup4_; }
  TFormFinish* Finish() const { return finish_; }
  TFormUninstall* Uninstall() const { return uninstall_; }
  TFormModify1* Modify1() const { return modify1_; }
  TFormSetup5* Setup5() const { return setup5_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TInstallDeps deps_;
  TSetupState state_;
  std::unique_ptr<TWindowMessenger> ownMessenger_;
  std::unique_ptr<TSetupPages> pages_;
  std::string productTitle_;
  QPixmap backdrop_;
  bool ended_ = false;
  bool welcomed_ = false;

  TFormConfig* config_ = nullptr;
  TFormSetup0* setup0_ = nullptr;
  TFormSetup1* setup1_ = nullptr;
  TFormSetup2* setup2_ = nullptr;
  TFormSetup3* setup3_ = nullptr;
  TFormSetup4* setup4_ = nullptr;
  TFormFinish* finish_ = nullptr;
  TFormUninstall* uninstall_ = nullptr;
  TFormModify1* modify1_ = nullptr;
  TFormSetup5* setup5_ = nullptr;
};

}  // namespace arv
