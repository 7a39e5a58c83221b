// What the fake message box was asked to show.
#pragma once

#include <string>
#include <vector>

#include "arv/platform/core/message_box.h"

namespace arv::test {

// The texts of every box shown so far, in order.
inline std::vector<std::string> BoxTexts(const TFakeMessageBox& boxes) {
  std::vector<std::string> texts;
  for (const TFakeMessageBox::Call& call : boxes.Calls()) texts.push_back(call.text);
  return texts;
}

}  // namespace arv::test
