/*
 * Shows the wizard's last page: closing texts and one default button that can open the editor
 * before setup finishes. The button and the window's close both finish in wizard_.End().
 */
#include "arv/installer/setup5_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"

namespace arv {

using namespace insttexts;

TFormSetup5::TFormSetup5(TFormMain& wizard) : TSetupPage(wizard, FinishHeader, {}) {
  AddText(LastText1);
  Body()->addSpacing(8);
  AddText(std::string(LastText2a) + std::string(LastText2b));
  AddText(std::string(LastText3a) + std::string(LastText3b));
  Body()->addStretch();
  BBtn_Next = AddButton(LastNext);
  BBtn_Next->setDefault(true);
  connect(BBtn_Next, &QPushButton::clicked, this, [this] { NextClick(); });
}

void TFormSetup5::NextClick() {
  if (wizard_.Deps().MakeEditor) {
    hide();
    // exec() blocks until the editor is closed, so End() runs only after that. A null dialog from
    // the factory is skipped and setup still ends.
    if (std::unique_ptr<QDialog> editor = wizard_.Deps().MakeEditor(nullptr)) editor->exec();
  }
  wizard_.End();
}

// Closing the last page ends the installer without a question.
bool TFormSetup5::CloseQuery() {
  wizard_.End();
  return true;
}

}  // namespace arv
