/*
 * Offers repair or removal of an existing installation and hands the choice to the next page. The
 * two radio buttons share one parent, so Qt keeps them exclusive, and presetting one means Next
 * always finds a choice.
 */
#include "arv/installer/uninstall_form.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/modify1_form.h"
#include "arv/installer/setup0_form.h"

namespace arv {

using namespace insttexts;

TFormUninstall::TFormUninstall(TFormMain& wizard) : TSetupPage(wizard, MaintenanceHeader, MaintenanceSubheader) {
  AddText(MaintenanceText1);
  AddText(MaintenanceText2);
  Body()->addSpacing(6);
  RB_Mod = new QRadioButton(Ui(Repair), this);
  RB_Mod->setChecked(true);
  Body()->addWidget(RB_Mod);
  QLabel* repair = AddText(RepairText);
  repair->setContentsMargins(24, 0, 0, 6);
  RB_Del = new QRadioButton(Ui(Remove), this);
  Body()->addWidget(RB_Del);
  QLabel* remove = AddText(RemoveText);
  remove->setContentsMargins(24, 0, 0, 0);
  Body()->addStretch();
  BBtn_Back = AddButton(Back);
  BBtn_Next = AddButton(Next);
  BBtn_Cancel = AddButton(Cancel);
  BBtn_Next->setDefault(true);
  connect(BBtn_Back, &QPushButton::clicked, this, [this] { wizard_.Go(this, wizard_.Setup0()); });
  connect(BBtn_Next, &QPushButton::clicked, this, [this] {
    // The choice is set before Go() switches pages, so Modify1 has it by the time it appears: true
    // for repair, false for removal.
    wizard_.Modify1()->SetChoice(RB_Mod->isChecked());
    wizard_.Go(this, wizard_.Modify1());
  });
  // close() runs through closeEvent(), so the wizard can still answer that the page stays open.
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });
}

}  // namespace arv
