/*
 * Keeps one process-wide presenter pointer for message boxes and works out the default button from
 * the flag bits. The fake installs itself on construction and puts back the presenter it found on
 * destruction, so nested fakes have to end in reverse order. Its mutex guards the recorded calls
 * and the queued answers together.
 */
#include "arv/platform/core/message_box.h"

#include <atomic>

namespace arv {
namespace {
std::atomic<TMessageBoxPresenter*> g_presenter{nullptr};

// Button ids in the order a box of each type shows them.
constexpr int kButtons[6][3] = {
    {1, 0, 0},  // MB_OK: IDOK
    {1, 2, 0},  // MB_OKCANCEL
    {3, 4, 5},  // MB_ABORTRETRYIGNORE
    {6, 7, 2},  // MB_YESNOCANCEL
    {6, 7, 0},  // MB_YESNO
    {4, 2, 0},  // MB_RETRYCANCEL
};
}  // namespace

void SetMessageBoxPresenter(TMessageBoxPresenter* presenter) { g_presenter.store(presenter); }

TMessageBoxPresenter* CurrentMessageBoxPresenter() { return g_presenter.load(); }

int DefaultButtonFor(unsigned flags) {
  // The lowest four bits pick the row and bits 8 to 11 the column: 0x104 gives row 4, column 1,
  // button 7. With 0x201 the column holds 0, so the first button, 1, is taken.
  unsigned type = flags & 0xFu;
  if (type > 5) type = 0;
  unsigned index = (flags & 0xF00u) >> 8;
  if (index > 2 || kButtons[type][index] == 0) index = 0;
  return kButtons[type][index];
}

TFakeMessageBox::TFakeMessageBox() : previous_(CurrentMessageBoxPresenter()) { SetMessageBoxPresenter(this); }

TFakeMessageBox::~TFakeMessageBox() { SetMessageBoxPresenter(previous_); }

void TFakeMessageBox::SetNextAnswer(int id) {
  std::scoped_lock lock(mutex_);
  answers_.push_back(id);
}

int TFakeMessageBox::Show(std::string_view text, std::string_view caption, unsigned flags) {
  std::scoped_lock lock(mutex_);
  calls_.push_back({std::string(text), std::string(caption), flags});
  if (answers_.empty()) return DefaultButtonFor(flags);
  int id = answers_.front();
  answers_.pop_front();
  return id;
}

std::vector<TFakeMessageBox::Call> TFakeMessageBox::Calls() const {
  std::scoped_lock lock(mutex_);
  return calls_;
}

void TFakeMessageBox::Clear() {
  std::scoped_lock lock(mutex_);
  calls_.clear();
  answers_.clear();
}

}  // namespace arv
