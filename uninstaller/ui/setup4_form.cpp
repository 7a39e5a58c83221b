/*
 * Shows the removal's progress while TRemovalPage does the work and decides when the page may
 * close. The form passes it the show, activate and close events; it answers through three hooks
 * that redraw the view, show the finish page or close this form. The state it works on is the one
 * the welcome page filled in.
 */
#include "arv/uninstaller/setup4_form.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "arv/uninstaller/finish_form.h"
#include "arv/uninstaller/main_form.h"
#include "arv/uninstaller/uninstaller_texts.h"
#include "arv/installer/installer_texts.h"

namespace arv::uninst {

TFormSetup4::TFormSetup4(TFormMain& main)
    : TSetupDialog(uninsttexts::Caption, uninsttexts::ProgressHeader, uninsttexts::ProgressSubheader, {}), main_(main) {
  Body()->addStretch();
  lbl_Status = AddText({});
  Gauge1 = new QProgressBar(this);
  Gauge1->setTextVisible(false);
  Body()->addWidget(Gauge1);
  Body()->addStretch();
  BBtn_Cancel = AddButton(insttexts::Cancel);
  BBtn_Cancel->setEnabled(false);
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });

  TRemovalPageHooks hooks;
  hooks.ShowView = [this](const TRemovalView& view) { ShowView(view); };
  hooks.ShowFinishPage = [this] { main_.Finish()->show(); };
  hooks.ClosePage = [this] { close(); };
  page_ = std::make_unique<TRemovalPage>(main.State(), main.Deps(), std::move(hooks));
}

// The hooks hold this form's pointer, so the page object goes first, while the form and the
// widgets that ShowView writes to still exist.
TFormSetup4::~TFormSetup4() { page_.reset(); }

void TFormSetup4::showEvent(QShowEvent* event) {
  page_->FormShow();
  TSetupDialog::showEvent(event);
  // The removal starts once the page is up.
  QTimer::singleShot(0, this, [this] { page_->FormActivate(); });
}

bool TFormSetup4::MayClose() { return main_.Ended() || page_->CloseQuery(); }

void TFormSetup4::ShowView(const TRemovalView& view) {
  lbl_Status->setText(Ui(view.status));
  // The range comes before the value because QProgressBar ignores a value outside its range: with
  // the initial 0 to 100, a gauge of 150 out of 200 would be dropped. A maximum of 0 gives a busy
  // indicator.
  Gauge1->setRange(0, view.gaugeMax);
  Gauge1->setValue(view.gauge);
  BBtn_Cancel->setEnabled(view.cancelEnabled);
}

}  // namespace arv::uninst
