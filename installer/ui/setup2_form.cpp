/*
 * Collects the user's and the company's names and passes them on in GBK. CustomerNext judges both
 * and answers with the field that needs attention, or None to go on to the folder page. Showing
 * the page does not reset the fields, so names typed earlier are still there after going back.
 */
#include "arv/installer/setup2_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"
#include "arv/installer/setup1_form.h"
#include "arv/installer/setup3_form.h"
#include "arv/platform/qt/qt_gbk.h"

namespace arv {

using namespace insttexts;

namespace {

// Counted in bytes, not characters: 200 bytes hold 200 ASCII letters or 100 two-byte Chinese
// characters in GBK.
constexpr std::size_t kNameBytes = 200;

}  // namespace

TFormSetup2::TFormSetup2(TFormMain& wizard) : TSetupPage(wizard, CustomerHeader, EnterYourData) {
  AddText(CustomerText);
  auto* grid = new QGridLayout;
  auto* userLabel = new QLabel(Ui(UserNameLabel), this);
  Ed_UserName = new QLineEdit(this);
  MakeGbkEdit(Ed_UserName, kNameBytes);
  auto* compLabel = new QLabel(Ui(CompNameLabel), this);
  Ed_CompName = new QLineEdit(this);
  MakeGbkEdit(Ed_CompName, kNameBytes);
  userLabel->setBuddy(Ed_UserName);
  compLabel->setBuddy(Ed_CompName);
  grid->addWidget(userLabel, 0, 0);
  grid->addWidget(Ed_UserName, 0, 1);
  grid->addWidget(compLabel, 1, 0);
  grid->addWidget(Ed_CompName, 1, 1);
  grid->setColumnStretch(1, 1);
  Body()->addSpacing(12);
  Body()->addLayout(grid);
  Body()->addStretch();
  BBtn_Back = AddButton(Back);
  BBtn_Next = AddButton(Next);
  BBtn_Cancel = AddButton(Cancel);
  // Tab runs from the names to the buttons in the order they are seen.
  setTabOrder(Ed_UserName, Ed_CompName);
  setTabOrder(Ed_CompName, BBtn_Back);
  setTabOrder(BBtn_Back, BBtn_Next);
  setTabOrder(BBtn_Next, BBtn_Cancel);
  connect(BBtn_Back, &QPushButton::clicked, this, [this] { wizard_.Go(this, wizard_.Setup1()); });
  connect(BBtn_Next, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(BBtn_Cancel, &QPushButton::clicked, this, [this] { close(); });
  // Enter in the fields goes on, as "下一步(&N) >".
  BBtn_Next->setDefault(true);
}

void TFormSetup2::showEvent(QShowEvent* event) {
  TSetupPage::showEvent(event);
  Ed_UserName->setFocus();
}

void TFormSetup2::NextClick() {
  // A name that GBK cannot express becomes an empty string as a whole, so CustomerNext sees it as
  // if nothing had been typed.
  switch (wizard_.Pages().CustomerNext(ToGbk(Ed_UserName->text()).value_or(""),
                                       ToGbk(Ed_CompName->text()).value_or(""))) {
    case TSetupPages::TCustomerField::UserName:
      // The page stays open with the cursor in the field to be corrected.
      Ed_UserName->setFocus();
      return;
    case TSetupPages::TCustomerField::CompName:
      Ed_CompName->setFocus();
      return;
    case TSetupPages::TCustomerField::None:
      wizard_.Go(this, wizard_.Setup3());
      return;
  }
}

}  // namespace arv
