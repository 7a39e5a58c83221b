#include "arv/client/notices/message_view_controller.h"

#include <gtest/gtest.h>

#include "arv/statements/notice_statements.h"
#include "fakes.h"

namespace arv::test {
namespace {

class MessageViewTest : public ::testing::Test {
 protected:
  MessageViewTest() {
    TPollDeps pollDeps;
    pollDeps.Identity = [this] { return user_; };
    pollDeps.MainLink = [this] { return main_; };
    pollDeps.Timer = &timer_;
    poller_ = std::make_unique<TNoticePoller>(std::move(pollDeps));

    TMessageViewDeps deps;
    deps.Identity = [this] { return user_; };
    deps.StatementLinks = [this](const std::string& host, int port) -> std::shared_ptr<TNoticeLink> {
      opened_.push_back(host + ":" + std::to_string(port));
      auto link = std::make_shared<TFakeLink>();
      link->connects = connects_;
      link->loginResult = loginResult_;
      link->execResults = execResults_;
      links_.push_back(link);
      return link;
    };
    deps.ReceiveFiles.IsShowing = [this] { return receiveShowing_; };
    deps.ReceiveFiles.Open = [this](const TFileNotice& notice) { files_.push_back(notice); };
    deps.Reply = [this](const TReplyRequest& request) { replies_.push_back(request); };
    view_ = std::make_unique<TMessageViewController>(std::move(deps), *poller_, window_);
  }

  static TInboxRow Row(std::string id, std::string textUtf8, std::string type, std::string state) {
    return TInboxRow::FromPollRow(PollRow(std::move(id), Gbk(textUtf8), std::move(type), std::move(state)));
  }

  std::vector<std::string> Executed() const {
    std::vector<std::string> out;
    for (const auto& link : links_)
      for (const std::string& sql : link->Statements("exec")) out.push_back(sql);
    return out;
  }

  TLoginIdentity user_ = TestUser();
  std::shared_ptr<TFakeLink> main_ = std::make_shared<TFakeLink>();
  TFakeTimer timer_;
  std::unique_ptr<TNoticePoller> poller_;
  TFakeViewWindow window_;
  std::unique_ptr<TMessageViewController> view_;
  bool connects_ = true;
  int loginResult_ = 1;
  std::deque<bool> execResults_;
  bool receiveShowing_ = false;
  std::vector<std::string> opened_;
  std::vector<std::shared_ptr<TFakeLink>> links_;
  std::vector<TFileNotice> files_;
  std::vector<TReplyRequest> replies_;
};

TEST_F(MessageViewTest, ReceiptRules) {
  const std::string receipt =
      ReceiptStatement("LI", "ZHANG", Gbk("[系统]李四已收到您发的标题为“周会”的通知。"));
  struct Case {
    const char* name;
    TInboxRow row;
    std::string receipt;
  };
  const Case cases[] = {
      {"receipt asked for", Row("1", "通知: 周会\r\n明天", "INFO", "Y"), receipt},
      {"no receipt asked for", Row("2", "通知: 周会\r\n明天", "INFO", "N"), ""},
      {"not a notice text", Row("3", "周会\r\n明天", "INFO", "Y"), ""},
      {"a read receipt itself", Row("4", "[系统]张三已收到您发的标题为“x”的通知。", "", ""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    links_.clear();
    view_->OpenRow(c.row);
    EXPECT_EQ(view_->Receipt(), c.receipt);
    std::vector<std::string> expected{*MarkReadStatement(c.row.KnownId, "LI")};
    if (!c.receipt.empty()) expected.push_back(c.receipt);
    EXPECT_EQ(Executed(), expected);
    ASSERT_EQ(links_.size(), 1u);
    EXPECT_EQ(links_[0]->log[1], "login LI scrambled") << "the viewer logs in as the user";
  }
  EXPECT_EQ(opened_.front(), "host:9877");
}

TEST_F(MessageViewTest, ReceiptOnlyAfterTheRowWasMarkedRead) {
  const TInboxRow row = Row("5", "通知: 周会\r\n明天", "INFO", "Y");
  struct Attempt {
    const char* name;
    bool connects;
    int login;
    std::deque<bool> exec;
    std::size_t statements;
  };
  const Attempt attempts[] = {
      {"no connection", false, 1, {}, 0},
      {"login refused", true, -2, {}, 0},
      {"mark read failed", true, 1, {false}, 1},
      {"marked, receipt sent", true, 1, {true, true}, 2},
      {"opened again: marked, no second receipt", true, 1, {true, true}, 1},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.name);
    links_.clear();
    connects_ = a.connects;
    loginResult_ = a.login;
    execResults_ = a.exec;
    view_->OpenRow(row);
    EXPECT_EQ(Executed().size(), a.statements);
  }
}

TEST_F(MessageViewTest, FailedReceiptIsTriedAgainOnReopening) {
  const TInboxRow row = Row("6", "通知: 周会\r\n明天", "INFO", "Y");
  execResults_ = {true, false};
  view_->OpenRow(row);
  links_.clear();
  execResults_ = {true, true};
  view_->OpenRow(row);
  EXPECT_EQ(Executed().size(), 2u);
}

TEST_F(MessageViewTest, ViewerTextTitleAndThePollAfterwards) {
  const TInboxRow row = Row("7", "通知: 周会\n明天 开会", "INFO", "N");
  view_->OpenRow(row);
  EXPECT_TRUE(window_.showing);
  EXPECT_EQ(window_.text, Gbk("发送日期: 2024-05-01\r\n发送时间: 08:00:00\r\n发 送 人: 张三\r\n详细内容: \r\n \r\n"
                              "通知: 周会\r\n明天 开会"));
  EXPECT_EQ(view_->Title(), Gbk("周会"));
  EXPECT_EQ(view_->SenderName(), Gbk("张三"));
  EXPECT_EQ(view_->SenderCode(), "ZHANG");
  EXPECT_EQ(view_->KnownId(), "7");
  EXPECT_EQ(view_->FullText(), Gbk("通知: 周会\r\n明天 开会"));
  EXPECT_EQ(main_->Statements("open").size(), 1u) << "marking read is followed by a poll";

  view_->ReplyClick();
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].SenderCode, "ZHANG");
  EXPECT_EQ(replies_[0].ReplyTitle, Gbk("回复：周会"));
  view_->CloseClick();
  EXPECT_FALSE(window_.showing);
}

TEST_F(MessageViewTest, ReplyNeedsTheRightToSendNotices) {
  struct Case {
    const char* name;
    bool right;
    bool alreadyShowing;
    const char* text;
    bool enabled;
  };
  const Case cases[] = {
      {"opening: the right decides", true, false, "no title", true},
      {"opening without the right", false, false, "通知: 周会\r\nx", false},
      {"open viewer, titled", true, true, "通知: 周会\r\nx", true},
      {"open viewer, untitled", true, true, "no title", false},
      {"open viewer, titled, no right", false, true, "通知: 周会\r\nx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user_.MaySendNotices = c.right;
    window_.showing = c.alreadyShowing;
    window_.replyEnabled = !c.enabled;
    view_->OpenRow(Row("8", c.text, "INFO", "N"));
    EXPECT_EQ(window_.replyEnabled, c.enabled);
  }
}

TEST_F(MessageViewTest, FileBundlesGoToTheReceiveWindow) {
  view_->OpenRow(Row("9", "[系统]接收文件 报表\r\n请查收", "FILE", "Y"));
  ASSERT_EQ(files_.size(), 1u);
  EXPECT_EQ(files_[0].FileId, "7");
  EXPECT_EQ(files_[0].KnownId, "9");
  EXPECT_EQ(files_[0].SenderName, Gbk("张三"));
  EXPECT_EQ(files_[0].Receipt,
            ReceiptStatement("LI", "ZHANG", Gbk("[系统]李四已收到您传送的标题为“报表 请查收”的文件。")));
  EXPECT_TRUE(links_.empty()) << "the receive window marks the bundle read itself";
  EXPECT_FALSE(window_.showing);

  view_->OpenRow(Row("10", "[系统]接收文件 报表", "FILE", "N"));
  ASSERT_EQ(files_.size(), 2u);
  EXPECT_EQ(files_[1].Receipt, "");

  receiveShowing_ = true;
  view_->OpenRow(Row("11", "[系统]接收文件 报表", "FILE", "Y"));
  EXPECT_EQ(files_.size(), 2u) << "nothing happens while the receive window shows";
}

}  // namespace
}  // namespace arv::test
