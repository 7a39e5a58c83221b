// Scripted connections, a timer switch and a viewer window for the notice logic's tests.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "arv/client/notices/message_view_controller.h"
#include "arv/client/notices/notice_link.h"
#include "arv/client/notices/notice_poller.h"
#include "arv/testsupport/fake_rows.h"
#include "arv/testsupport/gbk_text.h"

namespace arv::test {

class TFakeLink : public TNoticeLink {
 public:
  struct Reply {
    bool ok = true;
    std::vector<TStringList> rows;
  };

  bool Reconnect() override {
    log.push_back("connect");
    return connects;
  }
  int Login(std::string_view user, std::string_view password) override {
    log.push_back("login " + std::string(user) + " " + std::string(password));
    return loginResult;
  }
  bool OpenSQL(std::string_view sql) override {
    log.push_back("open " + std::string(sql));
    Reply reply;
    if (!replies.empty()) {
      reply = std::move(replies.front());
      replies.pop_front();
    }
    rows_ = reply.ok ? std::move(reply.rows) : std::vector<TStringList>{};
    return reply.ok;
  }
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  bool GetRow(int index, TStringList& row) const override { return RowAt(rows_, index, row); }
  bool ExecSQL(std::string_view sql) override {
    log.push_back("exec " + std::string(sql));
    if (execResults.empty()) return true;
    const bool ok = execResults.front();
    execResults.pop_front();
    return ok;
  }
  bool IsBusy() const override { return busy; }

  // The statements sent, in order, with their verbs ("open ..." / "exec ...").
  std::vector<std::string> Statements(std::string_view verb) const {
    std::vector<std::string> out;
    for (const std::string& entry : log)
      if (entry.starts_with(verb)) out.push_back(entry.substr(verb.size() + 1));
    return out;
  }

  std::deque<Reply> replies;     // OpenSQL answers in order; then success without rows
  std::deque<bool> execResults;  // ExecSQL answers in order; then success
  bool connects = true;
  int loginResult = 1;
  bool busy = false;
  std::vector<std::string> log;

 private:
  std::vector<TStringList> rows_;
};

class TFakeTimer : public TPollTimer {
 public:
  bool IsEnabled() const override { return enabled; }
  void Start() override {
    enabled = true;
    ++starts;
  }
  void Stop() override { enabled = false; }
  bool enabled = true;
  int starts = 0;
};

class TFakeViewWindow : public TMessageViewWindow {
 public:
  bool IsShowing() const override { return showing; }
  void ShowWindow() override { showing = true; }
  void HideWindow() override { showing = false; }
  void SetViewText(const std::string& gbk) override { text = gbk; }
  void SetReplyEnabled(bool enabled) override { replyEnabled = enabled; }
  bool showing = false;
  bool replyEnabled = false;
  std::string text;
};

inline TLoginIdentity TestUser() {
  TLoginIdentity user;
  user.UserCode = "LI";
  user.UserIdText = "LI";
  user.PasswordText = "scrambled";
  user.UserName = Gbk("李四");
  user.UserDepartCode = "D1";
  user.ServerHost = "host";
  user.ServerPort = 9877;
  user.MaySendNotices = true;
  return user;
}

// One poll row: SENDDATE, SENDTIME, KNOWNTEXT, NAME, KNOWNID, STUFFID, KNOWNTYPE, KNOWNLINK, STATE.
inline TStringList PollRow(std::string id, std::string text = "hello", std::string type = "INFO",
                           std::string state = "N", std::string date = "2024-05-01") {
  return {date, "08:00:00", std::move(text), Gbk("张三"), std::move(id), "ZHANG", std::move(type), "7",
          std::move(state)};
}

}  // namespace arv::test
