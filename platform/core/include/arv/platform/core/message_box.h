// The seam behind ShowMessageBox: windows install a presenter that shows a real box, tests install
// a TFakeMessageBox that answers in advance and records what was asked.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

class TMessageBoxPresenter {
 public:
  virtual ~TMessageBoxPresenter() = default;
  // Texts are GBK; flags are the Windows style bits; returns the button id.
  virtual int Show(std::string_view text, std::string_view caption, unsigned flags) = 0;
};

// The presenter in use for this process; nullptr restores the fallback, which shows nothing and
// answers with the box's default button (so programs without a display never hang on a box).
void SetMessageBoxPresenter(TMessageBoxPresenter* presenter);
TMessageBoxPresenter* CurrentMessageBoxPresenter();

// The button a box with these flags returns when the user just presses Enter.
int DefaultButtonFor(unsigned flags);

// Installs itself while it lives. Answers from the queue, else the default button.
class TFakeMessageBox : public TMessageBoxPresenter {
 public:
  struct Call {
    std::string text;
    std::string caption;
    unsigned flags;
  };
  TFakeMessageBox();
  ~TFakeMessageBox() override;
  TFakeMessageBox(const TFakeMessageBox&) = delete;
  TFakeMessageBox& operator=(const TFakeMessageBox&) = delete;

  void SetNextAnswer(int id);
  int Show(std::string_view text, std::string_view caption, unsigned flags) override;
  std::vector<Call> Calls() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<Call> calls_;
  TMessageBoxPresenter* previous_;
};

}  // namespace arv
