/*
 * Ends the installer after a removal or rollback, from the button or the close box alike, but
 * first keeps the event loop turning until the progress page has stopped working.
 */
#include "arv/installer/finish_form.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/setup4_form.h"

namespace arv {

using namespace insttexts;

TFormFinish::TFormFinish(TFormMain& wizard) : TSetupPage(wizard, FinishHeader, {}) {
  lbl_Text = AddText({});
  Body()->addStretch();
  BBtn_Finish = AddButton(Finish);
  BBtn_Finish->setDefault(true);
  connect(BBtn_Finish, &QPushButton::clicked, this, [this] { FinishClick(); });
}

void TFormFinish::showEvent(QShowEvent* event) {
  lbl_Text->setText(Ui(RemovedBefore) + wizard_.ProductTitleText() + Ui(RemovedAfter));
  TSetupPage::showEvent(event);
  BBtn_Finish->setFocus();
}

void TFormFinish::FinishClick() {
  // A removal whose page was closed early still deletes: the end waits for it and its last step.
  TProgressPage& progress = wizard_.Setup4()->Page();
  if (progress.Working()) {
    // Events are still handled during the wait, so a second click must not enter here again.
    BBtn_Finish->setEnabled(false);
    lbl_Text->setText(Ui(Deleting));
    while (progress.Working()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  wizard_.End();
}

bool TFormFinish::CloseQuery() {
  // Closing the window does the same as the button, including the wait, and is not refused.
  FinishClick();
  return true;
}

}  // namespace arv
