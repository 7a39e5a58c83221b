// The inbox and the viewer windows, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

#include "arv/client/notices/message_form.h"
#include "arv/client/notices/message_view_form.h"
#include "arv/testsupport/qt_app.h"
#include "fakes.h"

namespace arv::test {
namespace {

class NoticeWindowsTest : public ::testing::Test {
 protected:
  NoticeWindowsTest() {
    EnsureApplication();
    TPollDeps deps;
    deps.Identity = [this] { return user_; };
    deps.MainLink = [this] { return main_; };
    deps.Timer = &timer_;
    poller_ = std::make_unique<TNoticePoller>(std::move(deps));
    TMessageViewDeps viewDeps;
    viewDeps.Identity = [this] { return user_; };
    viewDeps.StatementLinks = [this](const std::string&, int) -> std::shared_ptr<TNoticeLink> {
      ++statementLinks_;
      return std::make_shared<TFakeLink>();
    };
    viewDeps.Reply = [this](const TReplyRequest& request) { replies_.push_back(request); };
    viewer_ = std::make_unique<TFormMessageView>(std::move(viewDeps), *poller_);
    inbox_ = std::make_unique<TFormMessage>(*poller_, *viewer_);
  }

  void Poll(std::vector<TStringList> rows) {
    main_->replies.push_back({true, std::move(rows)});
    poller_->MessTimerTimer();
  }
  QString Cell(int row, int column) const { return inbox_->ListView_Message->item(row, column)->text(); }

  TLoginIdentity user_ = TestUser();
  std::shared_ptr<TFakeLink> main_ = std::make_shared<TFakeLink>();
  TFakeTimer timer_;
  std::unique_ptr<TNoticePoller> poller_;
  std::unique_ptr<TFormMessageView> viewer_;
  std::unique_ptr<TFormMessage> inbox_;
  int statementLinks_ = 0;
  std::vector<TReplyRequest> replies_;
};

TEST_F(NoticeWindowsTest, InboxColumnsAndRows) {
  EXPECT_EQ(inbox_->windowTitle(), QStringLiteral("最新消息"));
  const QStringList titles{u"序号"_qs, u"日期"_qs, u"时间"_qs, u"内容"_qs, u"发送人"_qs};
  const int widths[] = {45, 85, 70, 252, 80};
  QTableWidget* list = inbox_->ListView_Message;
  ASSERT_EQ(list->columnCount(), 5);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(list->horizontalHeaderItem(c)->text(), titles[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);

  Poll({PollRow("1", Gbk("通知: 周会\r\n明天")), PollRow("2", "b", "INFO", "N", "2024-05-02")});
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(Cell(0, 0), "1");
  EXPECT_EQ(Cell(0, 1), "2024-05-02") << "newest first";
  EXPECT_EQ(Cell(1, 3), u"通知: 周会 明天"_qs);
  EXPECT_EQ(Cell(1, 4), u"张三"_qs);
  EXPECT_EQ(list->item(0, 1)->textAlignment(), Qt::AlignCenter);
  EXPECT_EQ(inbox_->MessageCount(), 2);
}

TEST_F(NoticeWindowsTest, ViewButtonFollowsTheSelectionAndKeepsItAcrossPolls) {
  Poll({PollRow("1"), PollRow("2")});
  inbox_->show();
  EXPECT_FALSE(inbox_->Button_view->isEnabled()) << "disabled when shown";
  inbox_->ListView_Message->selectRow(1);
  EXPECT_TRUE(inbox_->Button_view->isEnabled());
  Poll({PollRow("1"), PollRow("2"), PollRow("3")});
  ASSERT_EQ(inbox_->ListView_Message->selectedRanges().size(), 1);
  EXPECT_EQ(inbox_->ListView_Message->selectedRanges().front().topRow(), 2) << "row 1 moved down";
  inbox_->ListView_Message->clearSelection();
  EXPECT_FALSE(inbox_->Button_view->isEnabled());
  inbox_->Button_viewClick();
  EXPECT_FALSE(viewer_->isVisible()) << "nothing opens without a selection";
  inbox_->Button_close->click();
  EXPECT_FALSE(inbox_->isVisible());
  EXPECT_EQ(inbox_->MessageCount(), 3) << "the rows stay when the window hides";
}

TEST_F(NoticeWindowsTest, OpeningShowsTheViewerMarksReadAndPolls) {
  Poll({PollRow("1", Gbk("通知: 周会\r\n明天"))});
  inbox_->show();
  inbox_->ListView_Message->selectRow(0);
  main_->replies.push_back({true, {}});
  inbox_->Button_view->click();
  EXPECT_TRUE(viewer_->isVisible());
  EXPECT_EQ(viewer_->windowTitle(), u"信息查看"_qs);
  EXPECT_TRUE(viewer_->Memo_Text->isReadOnly());
  EXPECT_EQ(viewer_->Memo_Text->toPlainText(),
            u"发送日期: 2024-05-01\n发送时间: 08:00:00\n发 送 人: 张三\n详细内容: \n \n通知: 周会\n明天"_qs);
  EXPECT_EQ(statementLinks_, 1) << "marked read on its own connection";
  EXPECT_EQ(inbox_->MessageCount(), 0) << "the poll afterwards dropped the row";
  EXPECT_TRUE(viewer_->Button_reply->isEnabled());
  viewer_->Button_reply->click();
  ASSERT_EQ(replies_.size(), 1u);
  EXPECT_EQ(replies_[0].Title, Gbk("周会"));
  viewer_->Button_close->click();
  EXPECT_FALSE(viewer_->isVisible());
}

}  // namespace
}  // namespace arv::test
