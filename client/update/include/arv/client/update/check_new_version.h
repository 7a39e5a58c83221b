// The self-update (TFormCheckNewVersion): on a download connection of its own, the version query;
// when the server's version is newer and the user agrees, the updater and the new client program
// are downloaded into the user's private folder and their signatures checked, the updater is
// started, gets its four commands over its window endpoint, and the client ends so that its program
// file can be replaced. The window is a TCheckNewVersionView; everything runs on the user-interface
// thread, and the connection's waits keep the window's events going (the progress timer, the stop
// button, dragging).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "arv/client/core/login_identity.h"
#include "arv/client/update/update_link.h"
#include "arv/common/update_signature.h"
#include "arv/platform/desktop/window_endpoint.h"

namespace arv {

namespace updatetext {
inline constexpr std::string_view Caption = "检查新版本";
inline constexpr std::string_view BoxCaption = "KelvaroOA 提示";
inline constexpr std::string_view Checking = "正在检测版本信息...";
inline constexpr std::string_view CheckFailed = "无法完成版本检测!";
inline constexpr std::string_view UpToDate = "您使用的已经是最新版本, 不需要进行升级!";
inline constexpr std::string_view Question = "已经检测到新的版本,是否进行升级?";
inline constexpr std::string_view Downloading = "正在下载升级文件,请稍候...";
inline constexpr std::string_view Failed = "系统自动升级失败!";
inline constexpr std::string_view Installing = "升级文件下载完毕,正在更新程序...";
inline constexpr std::string_view StopQuestion = "是否中止升级程序?";
inline constexpr std::string_view Stop = "中止";
}  // namespace updatetext

class TCheckNewVersionView {
 public:
  virtual ~TCheckNewVersionView() = default;
  virtual void SetStatus(std::string_view utf8) = 0;
  // Blending on: fully transparent.
  virtual void SetBlending(bool on) = 0;
  virtual void SetStopEnabled(bool enabled) = 0;
  virtual void ShowGauge() = 0;
  virtual void SetGauge(int percent) = 0;
  virtual void StartCheckTimer() = 0;  // TimerStart
  virtual void StopCheckTimer() = 0;
  virtual void StartProgressTimer() = 0;  // TimerPro
  virtual void StopProgressTimer() = 0;
  virtual void BringToFront() = 0;
  virtual void ClearDragging() = 0;
  virtual void CloseWindow() = 0;
};

struct TCheckNewVersionDeps {
  std::function<TLoginIdentity()> Identity;
  std::string ClientVersion;
  TUpdateLinkFactory Links;
  std::function<void()> OnLostLink;  // the main window's lost-link notification, on the connection
  std::function<void()> LinkFailed;  // a download failed: the tray's link-lost state
  std::filesystem::path DownloadFolder;  // the user's private folder; empty when there is none
  std::filesystem::path Program;         // the client's own program file
  TUpdatePublicKey Key{};
  // Starts the downloaded updater without arguments; false when it could not be started.
  std::function<bool(const std::filesystem::path&)> StartUpdater;
  TWindowMessenger* Messenger = nullptr;
  // Waits while the events keep being handled.
  std::function<void(std::chrono::milliseconds)> Wait;
  std::function<void()> DispatchPending;
  // Closes the client's main window: the program ends.
  std::function<void()> CloseMainWindow;
};

enum class TCheckOutcome {
  None,          // the check has not run
  CheckFailed,   // no connection or login
  UpToDate,
  Declined,
  Stopped,       // the user stopped a download
  DownloadFailed,
  Refused,       // a download was empty, short or not signed
  UpdaterFailed, // the updater did not start, did not show up or went away
  HandedOver,    // the updater has its commands; the client ends
};

class TCheckNewVersionController {
 public:
  static constexpr std::chrono::milliseconds UpdaterStartPause{2000};
  static constexpr std::chrono::milliseconds UpdaterLookInterval{100};
  static constexpr int UpdaterLooks = 301;

  TCheckNewVersionController(TCheckNewVersionDeps deps, TCheckNewVersionView& view);

  // The window is shown.
  void FormShow();
  // TimerStart's tick: the check on a connection of its own, then the window closes.
  void TimerStartTimer();
  TCheckOutcome CheckAndUpgrade(TUpdateLink& link);
  // One command to the updater's endpoint; true when it was there and handled it.
  bool SendToUpdater(char letter, std::string_view gbkArgument = {});

  // btn_Stop.
  void StopClick();
  // TimerPro's tick.
  void TimerProTimer();
  // The tray turned to link lost while the window is open.
  void AbortConnection();

  TCheckOutcome Outcome() const { return outcome_; }
  bool StopFlag() const { return stop_; }

 private:
  int Box(std::string_view utf8, unsigned flags);
  TCheckOutcome DownloadFailed(const std::filesystem::path& file);
  TCheckOutcome HandOver(const std::filesystem::path& updater, const std::filesystem::path& client);

  TCheckNewVersionDeps deps_;
  TCheckNewVersionView& view_;
  std::shared_ptr<TUpdateLink> link_;
  std::int64_t clientSize_ = 0;
  std::int64_t updaterSize_ = 0;
  std::int64_t done_ = 0;
  bool stop_ = false;
  TCheckOutcome outcome_ = TCheckOutcome::None;
};

}  // namespace arv
