// The shared recipient pages' logic as the file sender sees it.
#pragma once

#include "arv/client/sendfile/send_file_content.h"
#include "arv/client/sendword/recipient_picker.h"

#include <functional>
#include <string>

namespace arv {

class TPickerRecipientPages : public TRecipientPages {
 public:
  // senderCode: left out of the target list; focusPageList: the widget's focus on the page's list.
  TPickerRecipientPages(TRecipientPicker& picker, std::function<std::string()> senderCode,
                        std::function<void()> focusPageList)
      : picker_(picker), senderCode_(std::move(senderCode)), focus_(std::move(focusPageList)) {}
  int ActivePage() const override { return picker_.ActivePage(); }
  std::string CollectRecipients() override { return picker_.CollectRecipients(); }
  std::string MakeTargets(const std::string& codes) override {
    return picker_.MakeTargets(codes, senderCode_ ? senderCode_() : std::string());
  }
  void FocusPageList() override {
    if (focus_) focus_();
  }

 private:
  TRecipientPicker& picker_;
  std::function<std::string()> senderCode_;
  std::function<void()> focus_;
};

}  // namespace arv
