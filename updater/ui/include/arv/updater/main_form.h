// TFormMain: the updater's window. Nobody sees it (borderless and fully transparent); it is there
// for its endpoint, under the caption the client looks for, where the client hands over the four
// commands. Without a command within TimerStart it closes and nothing is changed; "B" starts
// TimerWork, whose tick does the work (ApplyUpdate) and closes the window.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arv/common/update_signature.h"
#include "arv/platform/core/system_root.h"
#include "arv/platform/qt/qt_window_endpoint.h"
#include "arv/updater/apply_update.h"
#include "arv/updater/updater_commands.h"

namespace arv {

struct TFormMainDeps {
  TSystemRoot Root{"/"};
  TUpdatePublicKey Key{};
  std::filesystem::path CurrentFolder;  // default: the process's current folder
  // Starts the client again; default: detached.
  std::function<void(const std::filesystem::path&, const std::vector<std::string>&)> Start;
  std::chrono::milliseconds LockLimit{10000};  // how long the old client may keep its lock
  std::chrono::milliseconds StartInterval{4000};
  std::chrono::milliseconds WorkInterval{1000};
};

class TFormMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFormMain(TFormMainDeps deps, QWidget* parent = nullptr);
  ~TFormMain() override;

  // The endpoint under the updater's caption; false when it cannot be opened (another updater
  // runs).
  bool OpenEndpoint(std::string* error = nullptr);

  const TUpdaterTexts& Texts() const { return texts_; }
  // Set once the work has run.
  std::optional<TApplyOutcome> Outcome() const { return outcome_; }

  QFrame* Panel;
  QLabel* lb_Mess;
  QTimer* TimerStart;
  QTimer* TimerWork;

 signals:
  // The window closed: the program ends.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  std::int64_t WMCopyData(std::string_view message);
  void TimerStartTimer();
  void TimerWorkTimer();

  TFormMainDeps deps_;
  TUpdaterTexts texts_;
  std::optional<TApplyOutcome> outcome_;
  QtWindowEndpoint* endpoint_;
  bool started_ = false;
  bool working_ = false;
};

}  // namespace arv
