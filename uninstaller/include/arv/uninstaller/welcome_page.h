// The logic of the welcome page TFormSetup0: when shown it reads the installation from the product
// key and decides whether there is anything the uninstaller may remove; "下一步(&N) >" asks, refuses
// while the server service runs, deletes the stopped service and closes the controller. Boxes go
// through ShowMessageBox; the window only shows what this decides.
//
// The tree to delete is the product key's CopyPath and DocRoot, and only when RemovableTree and
// LooksInstalled (arv/installer/removal.h) accept it: the uninstaller never deletes a folder that
// the installer did not make. A tree whose web folder lost index.php has its entries removed (on
// request) but no file deleted.
#pragma once

#include <string>

#include "arv/uninstaller/uninstall_state.h"

namespace arv::uninst {

struct TWelcomeView {
  std::string welcome, text;  // UTF-8
  bool keepDataChecked = false;
  bool keepDataEnabled = false;
};

enum class TWelcomeStart { Wait, End };

class TWelcomePage {
 public:
  TWelcomePage(TUninstallState& state, const TUninstallDeps& deps);

  // The page is shown: End when the uninstaller ends at once (its boxes shown).
  TWelcomeStart FormShow();
  // First activation: the tree's size, which the progress gauge needs.
  void FormActivate();
  // "下一步(&N) >": true when the removal goes on to the progress page.
  bool NextClick(bool keepData);
  // A close: true when the page may close, which ends the uninstaller. Refused once the removal
  // began.
  bool CloseQuery();

  const TWelcomeView& View() const { return view_; }

 private:
  // The tree's files are gone: the entries alone, on request.
  void OfferEntriesRemoval();

  TUninstallState& state_;
  const TUninstallDeps& deps_;
  TWelcomeView view_;
};

}  // namespace arv::uninst
