// What every page of the installer's wizard shares besides the look (TSetupDialog): captioned
// "系统安装" with the heading "安装系统" in its band; showing a page clears PromptOnClose; a close
// asks the exit question through the wizard.
#pragma once

#include <string_view>

#include "arv/installer/setup_dialog.h"

namespace arv {

class TFormMain;

class TSetupPage : public TSetupDialog {
  Q_OBJECT

 public:
  TSetupPage(TFormMain& wizard, std::string_view header = {}, std::string_view subheader = {});

 protected:
  void showEvent(QShowEvent* event) override;
  bool MayClose() override;
  // Whether the page may close now; the default asks the exit question while PromptOnClose is set.
  virtual bool CloseQuery();

  TFormMain& wizard_;
};

}  // namespace arv
