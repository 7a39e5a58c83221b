// The editor's message boxes: texts in UTF-8 here, GBK at the box.
#pragma once

#include <string>
#include <string_view>

#include "arv/common/text_helpers.h"
#include "arv/orgeditor/editor_texts.h"
#include "arv/platform/core/gbk.h"

namespace arv::orgboxes {

inline constexpr unsigned ErrorBox = MB_OK | MB_ICONERROR | MB_SYSTEMMODAL;
inline constexpr unsigned AskBox = MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL;

// A failure or refusal, captioned "错误".
inline void Error(std::string_view text) {
  ShowMessageBox(GbkText(text), GbkText(orgtexts::ErrorCaption), ErrorBox);
}

// A question captioned "询问"; true for Yes.
inline bool Ask(std::string_view text) {
  return ShowMessageBox(GbkText(text), GbkText(orgtexts::AskCaption), AskBox) == IDYES;
}

// A drag and drop question, captioned with the window's caption and not system-modal, with its two
// "%s" filled by GBK names ("%" is never a trail byte).
inline bool AskDrop(std::string_view question, std::string_view first, std::string_view second) {
  std::string text = GbkText(question);
  for (std::string_view value : {first, second}) {
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
  }
  return ShowMessageBox(text, GbkText(orgtexts::Caption), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

inline void DropFailed(std::string_view text, unsigned flags) {
  ShowMessageBox(GbkText(text), GbkText(orgtexts::Caption), flags);
}

}  // namespace arv::orgboxes
