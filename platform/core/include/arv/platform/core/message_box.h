// The seam behind ShowMessageBox: windows install a presenter that shows a real box, tests install
// a FakeMessageBox that answers in advance and records what was asked.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // Texts are GBK; flags are the Windows style bits; returns the button id.
  virtual int Show(std::string_view text, std::string_view caption, unsigned flags) = 0;
};

// The presenter in use for this process; nullptr restores the fallback, which shows nothing and
// answers with the box's default button (so programs without a display never hang on a box).
void SetMessageBoxPresenter(MessageBoxPresenter* presenter);
MessageBoxPresenter* CurrentMessageBoxPresenter();

// The button a box with these flags returns when the user just presses Enter.
int DefaultButtonFor(unsigned flags);

// Installs itself while it lives. Answers from the queue, else the default button.
class FakeMessageBox : public MessageBoxPresenter {
 public:
  struct Call {
    std::string text;
    std::string caption;
    unsigned flags;
  };
  FakeMessageBox();
  ~FakeMessageBox() override;
  FakeMessageBox(const FakeMessageBox&) = delete;
  FakeMessageBox& operator=(const FakeMessageBox&) = delete;

  void SetNextAnswer(int id);
  int Show(std::string_view text, std::string_view caption, unsigned flags) override;
  std::vector<Call> Calls() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<Call> calls_;
  MessageBoxPresenter* previous_;
};

}  // namespace arv
