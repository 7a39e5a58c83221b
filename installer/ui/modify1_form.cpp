/*
 * Shows what a repair or a removal will cover and starts it. One page serves both: SetChoice
 * stores the choice and swaps the three texts, and NextClick passes the stored choice to the page
 * logic before the progress page opens. The choice stays until the next SetChoice, so it must be
 * set before the page is shown for the other path.
 */
#include "arv/installer/modify1_form.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/setup4_form.h"
#include "arv/installer/uninstall_form.h"

namespace arv {

using namespace insttexts;

TFormModify1::TFormModify1(TFormMain& wizard) : TSetupPage(wizard, ComponentsHeader, RepairLine) {
  // The base class makes this label from the subheader; it is looked up by object name, and
  // SetChoice copes with a null result.
  headerLine_ = findChild<QLabel*>("lbl_Subheader");
  lbl_Line = headerLine_;
  lbl_Second = AddText(RepairSecond);
  CheckListBox1 = new QListWidget(this);
  for (std::string_view item : {MainProgram, InitialDatabase}) {
    auto* entry = new QListWidgetItem(Ui(item), CheckListBox1);
    // Without ItemIsEnabled the user cannot toggle the tick.
    entry->setFlags(Qt::ItemIsUserCheckable);  // ticked and fixed
    entry->setCheckState(Qt::Checked);
  }
  CheckListBox1->setFocusPolicy(Qt::NoFocus);
  Body()->addWidget(CheckListBox1, 1);
  GroupBox1 = new QGroupBox(Ui(ExplanationGroup), this);
  auto* groupLayout = new QVBoxLayout(GroupBox1);
  lbl_Explanation = new QLabel(GroupBox1);
  lbl_Explanation->setWordWrap(true);
  groupLayout->addWidget(lbl_Explanation);
  Body()->addWidget(GroupBox1);
  BBtn_Back = AddButton(Back);
  BBtn_Next = AddButton(Next);
  BBtn_Cancel = AddButton(Cancel);
  BBtn_Next->setDefault(true);
  connect(BBtn_Back, &QPushButton::clicked, this, [this] { wizard_.Go(this, wizard_.Uninstall()); });
  connect(BBtn_Next, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });
  // Comes last because it writes to labels created above.
  SetChoice(true);
}

void TFormModify1::SetChoice(bool repair) {
  repair_ = repair;
  if (lbl_Line) lbl_Line->setText(Ui(repair ? RepairLine : RemoveLine));
  lbl_Second->setText(Ui(repair ? RepairSecond : RemoveSecond));
  lbl_Explanation->setText(Ui(repair ? RepairExplanation : RemoveExplanation));
}

void TFormModify1::NextClick() {
  // A refusal by ComponentsNext leaves this page open.
  if (wizard_.Pages().ComponentsNext(repair_)) wizard_.Go(this, wizard_.Setup4());
}

}  // namespace arv
