// The send window's logic (TFormHandset without its window): the recipient list, the send through
// the gateway and the reading of its answer.
//
// The request runs on a worker thread so that the window stays alive while the gateway thinks;
// its answer comes back through Post on the user-interface thread. "发送" is off from the click
// until the answer (or the failure) is in, so a double click sends once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arv/client/sms/handset_account.h"
#include "arv/client/sms/http_get.h"
#include "arv/client/sms/sms_gateway.h"

namespace arv {

class TClientSettings;

// The window's side; texts are GBK.
class THandsetView {
 public:
  virtual ~THandsetView() = default;
  virtual std::string HandsetText() const = 0;  // Edit_handset
  virtual void ClearHandset() = 0;
  virtual void FocusHandset() = 0;
  virtual void ShowNumbers(const std::vector<std::string>& numbers) = 0;  // ListBox_handset
  virtual int SelectedNumber() const = 0;  // -1: none
  virtual void SetCountText(const std::string& text) = 0;  // Edit_num
  virtual std::string ContentText() const = 0;  // Memo_Content's lines, each ended by CR LF
  virtual std::string SignatureText() const = 0;  // Edit_name
  virtual void SetStateText(const std::string& text) = 0;  // lbl_state
  virtual void SetSendEnabled(bool enabled) = 0;
  // TFormLoginHandset, modal.
  virtual void RunAccountDialog() = 0;
};

struct THandsetDeps {
  TClientSettings* Settings = nullptr;
  std::string AccountKey;  // empty: DefaultHandsetKey()
  std::shared_ptr<THttpGetter> Http;  // empty: libcurl
  std::chrono::milliseconds Timeout{30000};
  // Runs the function on the user-interface thread; called from the worker.
  std::function<void(std::function<void()>)> Post;  // required, like Settings
};

// The box a reply gives; Message empty for a send that was stopped.
TSmsAnswer AnswerOfReply(const THttpReply& reply);

class THandset {
 public:
  THandset(THandsetDeps deps, THandsetView& view);
  // A send still in flight is stopped; its answer is not shown.
  ~THandset();
  THandset(const THandset&) = delete;
  THandset& operator=(const THandset&) = delete;

  void FormShow();
  // SpeedButton1, and Enter in Edit_handset.
  void AddNumberClick();
  // N1 "删除手机号".
  void DeleteNumberClick();
  // Button3 "设置".
  void SettingsClick();
  // Button1 "发送": true when a request went out.
  bool SendClick();
  bool IsSending() const { return sending_; }
  const std::vector<std::string>& Numbers() const { return numbers_; }

 private:
  void ShowList();
  void Answered(const THttpReply& reply);

  THandsetDeps deps_;
  THandsetView& view_;
  THandsetStore store_;
  std::vector<std::string> numbers_;
  bool sending_ = false;
  std::atomic<bool> stop_{false};
  std::thread worker_;
  // The worker's answer finds the logic through this; it is gone once the logic is.
  std::shared_ptr<THandset*> self_;
};

}  // namespace arv
