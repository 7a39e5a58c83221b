/*
 * Puts a window around TProgressPage, which does the work and calls back through the functions
 * given to it here. Showing the form prepares the page and then activates it from the event loop.
 * Progress returns as views that ShowView draws, and closing is decided by the page until the
 * installer has ended.
 */
#include "arv/installer/setup4_form.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "arv/installer/config_form.h"
#include "arv/installer/finish_form.h"
#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"

namespace arv {

using namespace insttexts;

TFormSetup4::TFormSetup4(TFormMain& wizard) : TSetupPage(wizard, ProgressHeader, ProgressSubheader) {
  Body()->addStretch();
  lbl_Status = AddText({});
  Gauge1 = new QProgressBar(this);
  Gauge1->setRange(0, GaugeMax);
  Gauge1->setTextVisible(false);
  Body()->addWidget(Gauge1);
  Body()->addStretch();
  BBtn_Cancel = AddButton(Cancel);
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });

  const TInstallDeps& deps = wizard.Deps();
  TProgressPageDeps page;
  page.Setup = &wizard.State();
  page.Store = deps.Store;
  page.InstallerFolder = deps.InstallerFolder;
  page.SystemRoot = deps.SystemRoot;
  page.ProductTitle = wizard.ProductTitle();
  // Queues the function on the form's thread, so a worker thread can post without touching widgets
  // itself. Calls still pending when the form is destroyed are dropped.
  page.Post = [this](std::function<void()> fn) { QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection); };
  page.ShowView = [this](const TProgressView& view) { ShowView(view); };
  // exec is modal and returns only when the configuration page is done, whereas the finish page
  // below is merely shown.
  page.ShowConfigPage = [this] { wizard_.Config()->exec(); };
  page.ShowFinishPage = [this] { wizard_.Finish()->show(); };
  page.ClosePage = [this] { close(); };
  page.EndInstaller = [this] { wizard_.End(); };
  page.PrepareDatabase = deps.PrepareDatabase;
  page.DatabaseTools = deps.DatabaseTools;
  page.WebStack = deps.WebStack;
  page.CopyObserver = deps.CopyObserver;
  page.PolkitActions = deps.PolkitActions;
  page.BootUnitFolder = deps.BootUnitFolder;
  page.BootUnitSeams = deps.BootUnitSeams;
  page_ = std::make_unique<TProgressPage>(std::move(page));
}

// Goes first, while the label and gauge that its callbacks use still exist; the base destructor
// deletes those.
TFormSetup4::~TFormSetup4() { page_.reset(); }

void TFormSetup4::showEvent(QShowEvent* event) {
  page_->FormShow();
  TSetupPage::showEvent(event);
  // The work starts once the page is up.
  QTimer::singleShot(0, this, [this] { page_->FormActivate(); });
}

bool TFormSetup4::CloseQuery() { return wizard_.Ended() || page_->CloseQuery(); }

void TFormSetup4::ShowView(const TProgressView& view) {
  lbl_Status->setText(Ui(view.status));
  Gauge1->setValue(view.gauge);
  // Disabling the button does not block the close box, which still goes through CloseQuery.
  BBtn_Cancel->setEnabled(view.cancelEnabled);
}

}  // namespace arv
