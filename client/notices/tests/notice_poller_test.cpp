#include "arv/client/notices/notice_poller.h"

#include <gtest/gtest.h>

#include "arv/statements/notice_statements.h"
#include "fakes.h"

namespace arv::test {
namespace {

class NoticePollTest : public ::testing::Test {
 protected:
  NoticePollTest() {
    TPollDeps deps;
    deps.Identity = [this] { return user_; };
    deps.SoundSettings = [this] { return soundSettings_; };
    deps.MainLink = [this] { return link_; };
    deps.Timer = &timer_;
    deps.SetTrayState = [this](int state) { trayStates_.push_back(state); };
    deps.OnLostLink = [this] { ++lostLinks_; };
    deps.Sound = &sound_;
    poller_ = std::make_unique<TNoticePoller>(std::move(deps));
    poller_->SetInboxChanged([this] { ++inboxChanges_; });
  }

  int PresenceWrites() const {
    int n = 0;
    for (const std::string& sql : link_->Statements("exec"))
      if (sql.starts_with("UPDATE AONLINE")) ++n;
    return n;
  }

  TLoginIdentity user_ = TestUser();
  TNoticeSound soundSettings_;
  std::shared_ptr<TFakeLink> link_ = std::make_shared<TFakeLink>();
  TFakeTimer timer_;
  TFakeSoundPlayer sound_;
  std::vector<int> trayStates_;
  int lostLinks_ = 0;
  int inboxChanges_ = 0;
  std::unique_ptr<TNoticePoller> poller_;
};

TEST_F(NoticePollTest, RegisterOnlineInsertsOnlyAMissingRow) {
  struct Row {
    const char* name;
    TFakeLink::Reply select;
    bool inserts;
  };
  const Row rows[] = {
      {"no row yet", {true, {}}, true},
      {"row present", {true, {{"LI"}}}, false},
      {"select failed", {false, {}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    link_ = std::make_shared<TFakeLink>();
    link_->replies.push_back(row.select);
    poller_->RegisterOnline();
    ASSERT_EQ(link_->Statements("open"), std::vector<std::string>{PresenceSelectStatement("LI")});
    const std::vector<std::string> inserts =
        row.inserts ? std::vector<std::string>{PresenceInsertStatement("LI", "D1")} : std::vector<std::string>{};
    EXPECT_EQ(link_->Statements("exec"), inserts);
    EXPECT_EQ(poller_->HeartbeatCount(), 3) << "the first poll writes the presence row";
  }
}

TEST_F(NoticePollTest, HeartbeatOnTheFirstPollAfterLoginThenEveryFourth) {
  poller_->RegisterOnline();
  const int expected[] = {1, 1, 1, 1, 2, 2, 2, 2, 3};  // presence writes after each poll
  for (int tick = 0; tick < 9; ++tick) {
    SCOPED_TRACE("poll " + std::to_string(tick + 1));
    poller_->MessTimerTimer();
    EXPECT_EQ(PresenceWrites(), expected[tick]);
  }
  EXPECT_EQ(link_->Statements("exec").back(), PresenceUpdateStatement("LI", "D1"));
}

TEST_F(NoticePollTest, BusyOrStoppedTimerSendsNothing) {
  poller_->RegisterOnline();
  link_->log.clear();
  link_->busy = true;
  poller_->MessTimerTimer();
  EXPECT_TRUE(link_->log.empty()) << "a busy main connection gets no second request";
  EXPECT_TRUE(timer_.enabled) << "the timer runs again";
  EXPECT_EQ(poller_->HeartbeatCount(), 3) << "a skipped tick does not count";

  link_->busy = false;
  timer_.enabled = false;
  poller_->MessTimerTimer();
  EXPECT_TRUE(link_->log.empty()) << "a direct call while the timer is off does nothing";
  EXPECT_FALSE(timer_.enabled);

  timer_.enabled = true;
  poller_->MessTimerTimer();
  EXPECT_EQ(PresenceWrites(), 1);
  EXPECT_EQ(link_->Statements("open"), std::vector<std::string>{PollStatement("LI")});
}

TEST_F(NoticePollTest, FailedPollReportsLostLinkOnceAndRestartsTheTimer) {
  link_->replies.push_back({true, {PollRow("1")}});
  poller_->MessTimerTimer();
  ASSERT_EQ(poller_->Inbox().MessageCount(), 1);
  trayStates_.clear();
  const int starts = timer_.starts;
  const int changes = inboxChanges_;

  link_->replies.push_back({false, {}});
  poller_->MessTimerTimer();
  EXPECT_EQ(lostLinks_, 1);
  EXPECT_EQ(timer_.starts, starts + 1);
  EXPECT_TRUE(timer_.enabled);
  EXPECT_EQ(poller_->Inbox().MessageCount(), 1) << "a failed poll leaves the inbox alone";
  EXPECT_EQ(inboxChanges_, changes);
  EXPECT_TRUE(trayStates_.empty());
}

TEST_F(NoticePollTest, TrayStateAndSound) {
  struct Step {
    const char* name;
    std::vector<TStringList> rows;
    bool soundOn;
    std::string soundFile;
    std::vector<int> tray;
    std::vector<TFakeSoundPlayer::Call> sounds;
  };
  const std::vector<Step> steps = {
      {"nothing: online", {}, true, "", {0}, {}},
      {"new notice: blinking and the built-in sound", {PollRow("1")}, true, "", {1}, {{TFakeSoundPlayer::Call::BuiltIn, {}, true}}},
      {"nothing new: the state stays", {PollRow("1")}, true, "", {}, {}},
      {"new notice, the user's sound, looped off", {PollRow("1"), PollRow("2")}, true, Gbk("/声音/ding.wav"), {1},
       {{TFakeSoundPlayer::Call::File, "/声音/ding.wav", false}}},
      {"new notice with the sound off", {PollRow("3")}, false, "", {1}, {}},
      {"inbox emptied: online", {}, true, "", {0}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    trayStates_.clear();
    sound_.Clear();
    soundSettings_.SoundOn = step.soundOn;
    soundSettings_.SoundFile = step.soundFile;
    soundSettings_.SoundLoop = step.soundFile.empty();
    link_->replies.push_back({true, step.rows});
    poller_->MessTimerTimer();
    EXPECT_EQ(trayStates_, step.tray);
    ASSERT_EQ(sound_.Calls().size(), step.sounds.size());
    for (std::size_t i = 0; i < step.sounds.size(); ++i) {
      EXPECT_EQ(sound_.Calls()[i].What, step.sounds[i].What);
      EXPECT_EQ(sound_.Calls()[i].Path, step.sounds[i].Path);
      EXPECT_EQ(sound_.Calls()[i].Loop, step.sounds[i].Loop);
    }
    EXPECT_TRUE(timer_.enabled);
  }
}

}  // namespace
}  // namespace arv::test
