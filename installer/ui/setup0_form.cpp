/*
 * Greets the user with the product's name and picks the path through the wizard. Each show
 * rebuilds the texts from the wizard's title, and NextClick lets WelcomeNext choose between
 * staying, maintenance and a new installation.
 */
#include "arv/installer/setup0_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/setup1_form.h"
#include "arv/installer/uninstall_form.h"

namespace arv {

using namespace insttexts;

TFormSetup0::TFormSetup0(TFormMain& wizard) : TSetupPage(wizard) {
  lbl_Welcome = AddTitle({});
  lbl_Text = AddText({});
  Body()->addStretch();
  BBtn_Back = AddButton(Back);
  // Nothing comes before this page; the button is kept only for the same row as elsewhere.
  BBtn_Back->setEnabled(false);
  BBtn_Next = AddButton(Next);
  BBtn_Cancel = AddButton(Cancel);
  BBtn_Next->setDefault(true);
  connect(BBtn_Next, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });
}

void TFormSetup0::showEvent(QShowEvent* event) {
  const QString title = wizard_.ProductTitleText();
  lbl_Welcome->setText(Ui(WelcomeBefore) + title);
  lbl_Text->setText(Ui(WelcomeTextBefore) + title + Ui(WelcomeTextAfter));
  TSetupPage::showEvent(event);
  BBtn_Next->setFocus();
}

void TFormSetup0::NextClick() {
  switch (wizard_.Pages().WelcomeNext()) {
    case TWelcomeNext::Stay:
      return;
    case TWelcomeNext::Maintenance:
      // The target is fetched at click time, since the later pages do not exist yet when this one
      // is constructed.
      return wizard_.Go(this, wizard_.Uninstall());
    case TWelcomeNext::Licence:
      return wizard_.Go(this, wizard_.Setup1());
  }
}

}  // namespace arv
