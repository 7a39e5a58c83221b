/*
 * Shows the welcome page and passes its events to TWelcomePage, which does the checks and holds
 * the decisions. The first show queues FormShow and then FormActivate; Next is enabled after both
 * have run. A confirmed Next swaps this page for the progress page, while a permitted close ends
 * the uninstaller through TFormMain::End.
 */
#include "arv/uninstaller/setup0_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/uninstaller/main_form.h"
#include "arv/uninstaller/setup4_form.h"
#include "arv/uninstaller/uninstaller_texts.h"

namespace arv::uninst {

TFormSetup0::TFormSetup0(TFormMain& main) : TSetupDialog(uninsttexts::Caption, {}, {}, {}), main_(main) {
  lbl_Welcome = AddTitle({});
  lbl_Text = AddText({});
  Body()->addSpacing(12);
  CheckBox1 = new QCheckBox(Ui(uninsttexts::KeepData), this);
  Body()->addWidget(CheckBox1);
  Body()->addStretch();
  BBtn_Back = AddButton(insttexts::Back);
  BBtn_Back->setEnabled(false);
  BBtn_Next = AddButton(insttexts::Next);
  BBtn_Next->setEnabled(false);
  BBtn_Cancel = AddButton(insttexts::Cancel);
  BBtn_Next->setDefault(true);
  connect(BBtn_Next, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });
}

void TFormSetup0::showEvent(QShowEvent* event) {
  TSetupDialog::showEvent(event);
  // A show event comes each time the window is shown, so the flag keeps the checks and their boxes
  // to one run.
  if (activated_) return;
  activated_ = true;
  // Its checks and boxes once the page is up; then the tree's size, after which it may go on.
  QTimer::singleShot(0, this, [this] {
    TWelcomePage& page = main_.Welcome();
    if (page.FormShow() == TWelcomeStart::End) return main_.End();
    const TWelcomeView& view = page.View();
    lbl_Welcome->setText(QString::fromStdString(view.welcome));
    lbl_Text->setText(QString::fromStdString(view.text));
    CheckBox1->setChecked(view.keepDataChecked);
    CheckBox1->setEnabled(view.keepDataEnabled);
    // This measures the tree before it returns, so Next cannot be pressed until state_.FolderTotal
    // is filled in.
    page.FormActivate();
    BBtn_Next->setEnabled(true);
    BBtn_Next->setFocus();
  });
}

void TFormSetup0::NextClick() {
  // False means that the user declined or the way could not be cleared; the page then stays up and
  // Next can be pressed again.
  if (!main_.Welcome().NextClick(CheckBox1->isChecked())) return;
  main_.Setup4()->show();
  // It stays the main window, out of sight while the removal runs.
  hide();
  main_.State().PromptOnClose = true;
}

bool TFormSetup0::MayClose() {
  // Once End has run, the close must go through without asking CloseQuery, which could still
  // refuse it.
  if (main_.Ended()) return true;
  if (!main_.Welcome().CloseQuery()) return false;
  main_.End();
  return true;
}

}  // namespace arv::uninst
