/*
 * Owns the state, the page logic and the page windows of the whole installer, and moves between
 * them. The constructor first fills the empty dependencies, then builds the page logic and finally
 * the windows, which reach shared data through the reference to this form. Start leads to
 * showMaximized, whose show event brings up the welcome page; from there the pages hand over to
 * each other through Go. End hides everything and runs the end action at most once.
 */
#include "arv/installer/main_form.h"

#include <QApplication>
#include <QPainter>

#include "arv/common/file_helpers.h"
#include "arv/installer/config_form.h"
#include "arv/installer/controller_start.h"
#include "arv/installer/finish_form.h"
#include "arv/installer/flash_form.h"
#include "arv/installer/install_dir_form.h"
#include "arv/installer/modify1_form.h"
#include "arv/installer/setup0_form.h"
#include "arv/installer/setup1_form.h"
#include "arv/installer/setup2_form.h"
#include "arv/installer/setup3_form.h"
#include "arv/installer/setup4_form.h"
#include "arv/installer/setup5_form.h"
#include "arv/installer/uninstall_form.h"
#include "arv/installer/wizard_form.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_gbk.h"
#include "arv/product/installed_tree.h"
#include "arv/product/product_key.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

fs::path PicturePath(const fs::path& installerFolder, std::string_view name) {
  return installerFolder / InstalledTreeName / "oa" / "pimage" / "loginfull" / "default" / name;
}

QPixmap Picture(const fs::path& file) { return QPixmap(QString::fromStdString(file.string())); }

}  // namespace

TFormMain::TFormMain(TInstallDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  // The backdrop has no caption of its own: the pages are the "系统安装" windows.
  setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
  // The defaults must be settled before the pages are made: the licence page reads its text from
  // InstallerFolder and the progress page copies these dependencies in its constructor.
  if (deps_.SystemRoot.empty()) deps_.SystemRoot = TSystemRoot::FromEnvironment().Root();
  if (deps_.InstallerFolder.empty()) deps_.InstallerFolder = ExeFolder();
  if (!deps_.OpenServiceManager)
    deps_.OpenServiceManager = [root = deps_.SystemRoot] { return std::make_unique<TServiceManager>(TSystemRoot(root)); };
  if (!deps_.Messenger) {
    // The page logic gets only a raw pointer. ownMessenger_ is declared before pages_, so it is
    // destroyed after it.
    ownMessenger_ = std::make_unique<TSocketWindowMessenger>(TSystemRoot(deps_.SystemRoot));
    deps_.Messenger = ownMessenger_.get();
  }
  productTitle_ = GetProductTitle(deps_.InstallerFolder);

  TSetupPagesDeps pages;
  pages.Setup = &state_;
  pages.Store = deps_.Store;
  pages.OpenServiceManager = deps_.OpenServiceManager;
  pages.Messenger = deps_.Messenger;
  pages.FreeSpace = deps_.FreeSpace;
  pages.MayWrite = deps_.MayWrite;
  pages.SystemRoot = deps_.SystemRoot;
  pages_ = std::make_unique<TSetupPages>(std::move(pages));
  if (!deps_.PickFolder)
    deps_.PickFolder = [this](const std::string& start, QWidget* owner) -> std::optional<std::string> {
      setup::TFormDir picker(*pages_, start, owner);
      if (picker.exec() != QDialog::Accepted) return std::nullopt;
      return picker.Path();
    };

  TConfigPageDeps config = deps_.Config;
  // State and store are imposed on the configuration page, while its own SystemRoot and service
  // manager win when they are set.
  config.Setup = &state_;
  config.Store = deps_.Store;
  if (config.SystemRoot.empty()) config.SystemRoot = deps_.SystemRoot;
  if (!config.OpenServiceManager) config.OpenServiceManager = deps_.OpenServiceManager;
  // setup4_ and setup5_ are still null here; the lambdas read them when called, not now.
  config.ShowLastPage = [this] { setup5_->show(); };
  config.CloseProgressPage = [this] { setup4_->close(); };
  config.EndInstaller = [this] { End(); };
  if (!config.RegisterController && !deps_.PolkitActions.empty())
    config.RegisterController = [folder = deps_.PolkitActions](const fs::path& program, std::string* error) {
      return RegisterController(program, error, folder);
    };

  // Made in the order of the product's forms.
  config_ = new TFormConfig(std::move(config));
  setup0_ = new TFormSetup0(*this);
  setup1_ = new TFormSetup1(*this);
  setup2_ = new TFormSetup2(*this);
  setup3_ = new TFormSetup3(*this);
  setup4_ = new TFormSetup4(*this);
  finish_ = new TFormFinish(*this);
  uninstall_ = new TFormUninstall(*this);
  modify1_ = new TFormModify1(*this);
  setup5_ = new TFormSetup5(*this);
}

TFormMain::~TFormMain() {
  ended_ = true;
  // The progress page's threads end before the pages they report to.
  for (QWidget* page : std::initializer_list<QWidget*>{setup5_, modify1_, uninstall_, finish_, setup4_, setup3_,
                                                       setup2_, setup1_, setup0_, config_})
    delete page;
}

QString TFormMain::ProductTitleText() const {
  return FromGbk(productTitle_);
}

// On false End has already run, so the caller must not carry on with the installer.
bool TFormMain::Start() {
  if (!TSetupPages::StartChecks()) {
    End();
    return false;
  }
  state_.OSKind = 5;
  if (deps_.Splash) {
    // The splash lives until this block ends, so it stays up for as long as the preparing dialog
    // runs.
    TFormFlash flash(PicturePath(deps_.InstallerFolder, "setup_flash.jpg"));
    flash.show();
    TFormWizard wizard(ProductTitleText());
    if (wizard.exec() != QDialog::Accepted) {
      End();
      return false;
    }
  }
  // Loaded before the form shows, so the first paint already has the picture or its fallback.
  backdrop_ = Picture(PicturePath(deps_.InstallerFolder, "setup_back.jpg"));
  setEnabled(false);
  showMaximized();
  return true;
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (welcomed_) return;
  // A later show event of the backdrop must not bring the welcome page back.
  welcomed_ = true;
  setup0_->show();
  // Set after the show, because showing a page clears the flag.
  state_.PromptOnClose = true;
}

void TFormMain::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A picture that could not be loaded leaves a null pixmap, hence the plain fill; a loaded one is
  // stretched to the window without keeping its proportions.
  if (backdrop_.isNull()) painter.fillRect(rect(), QColor(0, 0, 128));
  else painter.drawPixmap(rect(), backdrop_);
}

void TFormMain::Go(QDialog* from, QDialog* to) {
  // Cleared first, so that the close below does not raise the exit question. The new page is shown
  // before the old one goes, which leaves no gap without a page.
  state_.PromptOnClose = false;
  to->show();
  from->close();
}

void TFormMain::End() {
  if (ended_) return;
  // Set before the end action, so a nested call returns at once and the progress page's CloseQuery
  // agrees to close. Pages are hidden rather than closed, which asks nothing.
  ended_ = true;
  for (QWidget* page : std::initializer_list<QWidget*>{config_, setup0_, setup1_, setup2_, setup3_, setup4_, finish_,
                                                       uninstall_, modify1_, setup5_})
    if (page) page->hide();
  hide();
  if (deps_.EndInstaller) deps_.EndInstaller();
  else QApplication::quit();
}

}  // namespace arv
