// Fakes the login logic runs against: a scripted connection, a recording login window, and a
// temporary settings file with the XDG folders pointed into the same temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arv/client/app/login_controller.h"
#include "arv/client/app/server_link.h"
#include "arv/client/core/client_settings.h"
#include "arv/testsupport/fake_rows.h"
#include "arv/testsupport/gbk_text.h"
#include "arv/testsupport/scoped_env.h"
#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// One connection whose answers are set in advance. Queries answer by the first registered prefix
// of their text; OnQuery runs while the statement waits (the pump of a real connection).
class TFakeLink : public TServerLink {
 public:
  // The defaults describe a server that accepts the connection, answers a login with 1 and returns
  // no rows. In answers, nullopt makes the statement fail, while an empty list is a success
  // without rows.
  struct Script {
    bool connects = true;
    int login = 1;
    std::map<std::string, std::optional<std::vector<TStringList>>> answers;  // prefix -> rows / failure
  };
  explicit TFakeLink(Script script) : script_(std::move(script)) {}

  void SetOnError(std::function<void()> notification) override { onError_ = std::move(notification); }
  bool Reconnect() override {
    ++connects_;
    return script_.connects;
  }
  // Records both fields as one "user|password" string, so a test can compare a whole attempt at
  // once; repeated logins get the same scripted result.
  int Login(std::string_view userField, std::string_view passwordField) override {
    logins_.emplace_back(std::string(userField) + "|" + std::string(passwordField));
    return script_.login;
  }
  // The map is walked in key order, so of two matching prefixes the shorter wins: "SELECT" is
  // tried before "SELECT A". A statement without a match succeeds with no rows, and a scripted
  // failure leaves the rows of the previous query in place.
  bool OpenSQL(std::string_view sql) override {
    statements_.emplace_back(sql);
    busy_ = true;
    // The hook sees IsBusy() as true and can call LoseLink() or Abort() in the middle of a
    // statement. The answer is looked up only afterwards.
    if (OnQuery) OnQuery();
    busy_ = false;
    for (const auto& [prefix, rows] : script_.answers) {
      if (sql.substr(0, prefix.size()) != prefix) continue;
      if (!rows) return false;
      rows_ = *rows;
      return true;
    }
    rows_.clear();
    return true;
  }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  bool GetRow(int index, TStringList& row) const override { return RowAt(rows_, index, row); }
  bool IsBusy() const override { return busy_; }
  // Only noted: a statement in progress still returns its scripted answer.
  void Abort() override { aborted_ = true; }

  // Runs the stored notification synchronously on the caller's stack; without one it does nothing.
  void LoseLink() {
    if (onError_) onError_();
  }
  bool HasNotification() const { return static_cast<bool>(onError_); }

  std::function<void()> OnQuery;
  const std::vector<std::string>& Statements() const { return statements_; }
  const std::vector<std::string>& Logins() const { return logins_; }
  bool Aborted() const { return aborted_; }

 private:
  Script script_;
  std::function<void()> onError_;
  std::vector<TStringList> rows_;
  std::vector<std::string> statements_;
  std::vector<std::string> logins_;
  int connects_ = 0;
  bool busy_ = false;
  bool aborted_ = false;
};

// Hands out connections from a queue of scripts, remembering each one it made.
class TFakeLinkFactory {
 public:
  void Push(TFakeLink::Script script) { scripts_.push_back(std::move(script)); }
  // The returned function holds a pointer to this object, so the factory must outlive it.
  TLinkFactory Factory() {
    return [this](const std::string& host, int port, char kind) -> std::shared_ptr<TServerLink> {
      // Kept as host:port/kind, for example "oa.example:9877/A" for kind 'A'.
      requests_.push_back(host + ":" + std::to_string(port) + "/" + kind);
      TFakeLink::Script script;
      // With the queue used up, further links get the default script, so a test pushes only the
      // connections that should behave differently.
      if (!scripts_.empty()) {
        script = scripts_.front();
        scripts_.pop_front();
      }
      auto link = std::make_shared<TFakeLink>(std::move(script));
      // Shared ownership keeps a link readable by the test after the code under test has dropped
      // it.
      made_.push_back(link);
      return link;
    };
  }
  const std::vector<std::shared_ptr<TFakeLink>>& Made() const { return made_; }
  const std::vector<std::string>& Requests() const { return requests_; }

 private:
  std::deque<TFakeLink::Script> scripts_;
  std::vector<std::shared_ptr<TFakeLink>> made_;
  std::vector<std::string> requests_;
};

// Stands in for the window with plain public fields. Setters write the same fields the getters
// read, so a test types a user name by assigning userCode and later reads there what the logic put
// in.
class TFakeLoginView : public TLoginView {
 public:
  std::string UserCodeText() const override { return userCode; }
  std::string PassWordText() const override { return password; }
  void SetUserCodeText(const std::string& gbk) override { userCode = gbk; }
  void SetPassWordText(const std::string& gbk) override { password = gbk; }
  void Focus(TLoginControl control) override { focus = control; }
  void SetOkEnabled(bool enabled) override { okEnabled = enabled; }
  void ShowLoginWindow() override {
    ++shows;
    visible = true;
    // Runs after visible is set, so the hook finds the window already shown.
    if (onShow) onShow();
  }
  void HideLoginWindow() override { visible = false; }
  // Only counted; the click does not reach the logic by itself, so a test has to deliver it.
  void PostOkClick() override { ++postedClicks; }
  void CloseWindow() override { ++closes; }
  bool RunSettingsDialog(bool firstRun) override {
    settingsDialogs.push_back(firstRun);
    // Runs before settingsAnswer is read, so the hook can save settings as the dialog would and
    // also choose the answer.
    if (onSettings) onSettings();
    return settingsAnswer;
  }
  // Keeps just the state, in call order, so a test can check the sequence of tray changes.
  void ApplyTray(const TTrayView& tray) override { trayStates.push_back(tray.State); }
  void ApplyMenu(const TMenuVisibility& m) override { menu = m; }
  // Returns at once and records the time asked for, so retry delays can be checked without slowing
  // the test.
  void Wait(std::chrono::milliseconds time) override { waits.push_back(time); }
  void KillSelf() override { ++kills; }

  std::string userCode;
  std::string password;
  std::optional<TLoginControl> focus;
  bool okEnabled = true;
  bool visible = true;
  int shows = 0;
  int postedClicks = 0;
  int closes = 0;
  int kills = 0;
  bool settingsAnswer = false;
  std::function<void()> onSettings;
  std::function<void()> onShow;
  std::vector<bool> settingsDialogs;
  std::vector<int> trayStates;
  std::optional<TMenuVisibility> menu;
  std::vector<std::chrono::milliseconds> waits;
};

// A settings file in a temporary system folder.
class TSettingsFixture {
 public:
  TSettingsFixture()
      : config_("XDG_CONFIG_HOME", (dir_.Path() / "config").string()),
        data_("XDG_DATA_HOME", (dir_.Path() / "data").string()),
        settings_(dir_.Path() / "windows" / "system32" / std::string(ClientSettingsFileName),
                  dir_.Path() / "bin" / "Tallyhive") {}
  TClientSettings& Settings() { return settings_; }
  const std::filesystem::path& Dir() const { return dir_.Path(); }
  // A settings file holding the server address and port.
  void WriteServer(std::string_view address = "oa.example", std::string_view port = "9877") {
    // A failed assertion leaves only this helper; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(settings_.SaveServerSettings(address, port));
  }

 private:
  // Members are built in this order: the folder must exist before its path is used, and both
  // variables are set before the settings object is made.
  TTempFolder dir_;
  TScopedEnv config_;
  TScopedEnv data_;
  TClientSettings settings_;
};

}  // namespace arv::test
