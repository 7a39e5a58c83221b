/*
 * Ties a dialog page to the wizard, whose page logic answers whether a close is allowed. Pages
 * share the wizard's state, so showing one resets PromptOnClose for all of them.
 */
#include "arv/installer/setup_page.h"

#include "arv/installer/installer_texts.h"
#include "arv/installer/main_form.h"

namespace arv {

using namespace insttexts;

TSetupPage::TSetupPage(TFormMain& wizard, std::string_view header, std::string_view subheader)
    : TSetupDialog(SetupCaption, header, subheader, SetupHeading), wizard_(wizard) {}

void TSetupPage::showEvent(QShowEvent* event) {
  wizard_.State().PromptOnClose = false;
  TSetupDialog::showEvent(event);
}

bool TSetupPage::CloseQuery() {
  switch (wizard_.Pages().CloseQuery()) {
    case TCloseAnswer::Close:
      return true;
    case TCloseAnswer::EndSetup:
      wizard_.End();
      return true;
    case TCloseAnswer::Stay:
      return false;
  }
  return false;
}

// Ended() is tested first: once End() has taken effect, a page closes without a second question or
// another End().
bool TSetupPage::MayClose() { return wizard_.Ended() || CloseQuery(); }

}  // namespace arv
