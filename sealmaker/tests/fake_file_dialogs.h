// Answers the dialog's file questions in advance and records what was asked.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "arv/sealmaker/file_dialogs.h"

namespace arv::test {

class TFakeFileDialogs : public TFileDialogs {
 public:
  void SetNextFileName(const QString& path) { answers_.emplace_back(path); }
  void SetNextCancel() { answers_.emplace_back(std::nullopt); }

  // Without an answer queued the user cancels.
  std::optional<QString> Ask(const TFileDialogRequest& request, QWidget*) override {
    calls_.push_back(request);
    if (answers_.empty()) return std::nullopt;
    std::optional<QString> answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  const std::vector<TFileDialogRequest>& Calls() const { return calls_; }

 private:
  std::deque<std::optional<QString>> answers_;
  std::vector<TFileDialogRequest> calls_;
};

}  // namespace arv::test
