// The self-update's fakes: a scripted download connection and a recording window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arv/client/update/check_new_version.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// Serves the version answers in order, and the updater and the client program as bytes. A
// download writes half its bytes, runs DuringTransfer (the waiting operation's pump), then the rest.
class TFakeUpdateLink : public TUpdateLink {
 public:
  struct Script {
    bool connects = true;
    int login = 1;
    // One per version query: the version text and the size; past the end no reply comes.
    std::vector<std::pair<std::string, std::int64_t>> versions;
    std::optional<std::string> updater;  // nullopt: the server has none
    std::optional<std::string> client;
  };
  explicit TFakeUpdateLink(Script script) : script_(std::move(script)) {}

  void SetOnError(std::function<void()> notification) override { onError = std::move(notification); }
  bool Reconnect() override {
    calls.push_back("connect");
    return !aborted && script_.connects;
  }
  int Login(std::string_view, std::string_view) override {
    calls.push_back("login");
    return aborted ? 0 : script_.login;
  }
  void CheckVersion(std::string_view own, std::int64_t& size, std::string& serverVersion) override {
    calls.push_back("version " + std::string(own));
    serverVersion.clear();
    if (aborted || versions_ >= script_.versions.size()) return;
    serverVersion = script_.versions[versions_].first;
    size = script_.versions[versions_].second;
    ++versions_;
  }
  bool DownUpExe(const std::filesystem::path& local, std::int64_t& size) override {
    calls.push_back("updater");
    if (aborted || !script_.updater) return false;
    size = static_cast<std::int64_t>(script_.updater->size());
    return Transfer(local, *script_.updater);
  }
  bool DownloadKnownSize(const std::filesystem::path& local, std::int64_t size) override {
    calls.push_back("client " + std::to_string(size));
    if (aborted || size <= 0 || !script_.client) return false;
    return Transfer(local, script_.client->substr(0, static_cast<std::size_t>(size)));
  }
  void Abort() override { aborted = true; }
  std::int64_t Progress() const override { return progress; }

  std::function<void()> DuringTransfer;
  std::function<void()> onError;
  std::vector<std::string> calls;
  std::vector<std::filesystem::path> localFiles;
  bool aborted = false;
  std::int64_t progress = 0;

 private:
  bool Transfer(const std::filesystem::path& local, const std::string& bytes) {
    localFiles.push_back(local);
    progress = 0;
    WriteFileBytes(local, bytes.substr(0, bytes.size() / 2));
    progress = static_cast<std::int64_t>(bytes.size() / 2);
    if (DuringTransfer) DuringTransfer();
    if (aborted) return false;  // the partial file stays, as a real transfer leaves it
    WriteFileBytes(local, bytes);
    progress = static_cast<std::int64_t>(bytes.size());
    return true;
  }

  Script script_;
  std::size_t versions_ = 0;
};

class TFakeCheckView : public TCheckNewVersionView {
 public:
  void SetStatus(std::string_view utf8) override { statuses.emplace_back(utf8); }
  void SetBlending(bool on) override { blending = on; }
  void SetStopEnabled(bool enabled) override { stopEnabled = enabled; }
  void ShowGauge() override { gaugeShown = true; }
  void SetGauge(int percent) override { gauge.push_back(percent); }
  void StartCheckTimer() override { checkTimer = true; }
  void StopCheckTimer() override { checkTimer = false; }
  void StartProgressTimer() override { progressTimer = true; }
  void StopProgressTimer() override { progressTimer = false; }
  void BringToFront() override { ++fronts; }
  void ClearDragging() override { ++dragClears; }
  void CloseWindow() override { ++closes; }

  std::vector<std::string> statuses;
  bool blending = true;
  bool stopEnabled = false;
  bool gaugeShown = false;
  std::vector<int> gauge;
  bool checkTimer = false;
  bool progressTimer = false;
  int fronts = 0;
  int dragClears = 0;
  int closes = 0;
};

}  // namespace arv::test
