// The tray's net disk and rules library: one window per library, made on the first click of its
// menu item and kept for the life of the program.
#include "arv/client/app/login_form.h"

namespace arv {

void TFormLogin::OpenLibrary(std::unique_ptr<TFormNetDisk>& window, std::string_view kind) {
  if (!window) {
    TNetDiskWindowDeps deps;
    deps.Identity = [this] { return State().Identity(); };
    deps.Directory = [this]() -> const TAllSysInfo* { return State().SysInfo.get(); };
    deps.TTempFolder = State().TTempFolder;
    deps.OnLostLink = [this] { controller_->OnLostLink(); };
    deps.OnLinkFailure = [this] { controller_->DialogLinkFailed(); };
    window = std::make_unique<TFormNetDisk>(std::move(deps));
    window->SetMainId(std::string(kind));
  }
  window->OpenWindow();
}

}  // namespace arv
