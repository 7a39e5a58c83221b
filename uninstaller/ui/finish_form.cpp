/*
 * Builds the uninstaller's last page, where the button and the close box both lead to
 * TFormMain::End, whose ended flag makes a second call return at once.
 */
#include "arv/uninstaller/finish_form.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "arv/installer/installer_texts.h"
#include "arv/uninstaller/main_form.h"
#include "arv/uninstaller/uninstaller_texts.h"

namespace arv::uninst {

TFormFinish::TFormFinish(TFormMain& main)
    : TSetupDialog(uninsttexts::Caption, uninsttexts::FinishHeader, {}, {}), main_(main) {
  lbl_Text = AddText(uninsttexts::FinishText);
  Body()->addStretch();
  BBtn_Finish = AddButton(insttexts::Finish);
  BBtn_Finish->setDefault(true);
  connect(BBtn_Finish, &QPushButton::clicked, this, [this] { main_.End(); });
}

void TFormFinish::showEvent(QShowEvent* event) {
  // TFormSetup0::NextClick raised this flag, and TWelcomePage::CloseQuery refuses to close while
  // it stands.
  main_.State().PromptOnClose = false;
  TSetupDialog::showEvent(event);
  BBtn_Finish->setFocus();
}

bool TFormFinish::MayClose() {
  main_.End();
  return true;
}

}  // namespace arv::uninst
