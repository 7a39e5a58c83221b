#include "arv/client/notices/notice_inbox.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace arv::test {
namespace {

// "id:caption" from the top.
std::vector<std::string> Listing(const TNoticeInbox& inbox) {
  std::vector<std::string> out;
  for (const TInboxRow& row : inbox.Rows()) out.push_back(row.KnownId + ":" + row.Caption);
  return out;
}

bool Poll(TNoticeInbox& inbox, const std::vector<std::string>& ids) {
  std::vector<TStringList> rows;
  for (const std::string& id : ids) rows.push_back(PollRow(id));
  const bool arrived = inbox.MergePollRows(rows);
  inbox.PurgeAndRenumber();
  return arrived;
}

TEST(NoticeInbox, PollsMergeNewestFirstDropAndRenumber) {
  struct Step {
    const char* name;
    std::vector<std::string> polled;  // oldest first, as the query orders them
    bool arrived;
    std::vector<std::string> listing;
  };
  const Step steps[] = {
      {"three new rows, newest first", {"1", "2", "3"}, true, {"3:1", "2:2", "1:3"}},
      {"the same rows again are listed once", {"1", "2", "3"}, false, {"3:1", "2:2", "1:3"}},
      {"a row read elsewhere goes, the rest are renumbered", {"1", "3"}, false, {"3:1", "1:2"}},
      {"a new row goes to the top", {"1", "3", "4"}, true, {"4:1", "3:2", "1:3"}},
      {"a row returned twice by one poll is listed once", {"4", "4"}, false, {"4:1"}},
      {"nothing returned empties the inbox", {}, false, {}},
      {"an id seen before comes back as new", {"2"}, true, {"2:1"}},
  };
  TNoticeInbox inbox;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(Poll(inbox, step.polled), step.arrived);
    EXPECT_EQ(Listing(inbox), step.listing);
    EXPECT_EQ(inbox.MessageCount(), static_cast<int>(step.listing.size()));
  }
  EXPECT_EQ(inbox.IndexOfKnownId("2"), 0);
  EXPECT_EQ(inbox.IndexOfKnownId("9"), -1);
  EXPECT_EQ(inbox.Row(1), nullptr);
}

TEST(NoticeInbox, RowFieldsFromThePollRow) {
  const TInboxRow row = TInboxRow::FromPollRow(
      {"2024-05-01 09:10:11", "09:10:11", Gbk("通知: 周会\n明天"), Gbk("张三"), "42", "ZHANG", "INFO", "17", "Y"});
  EXPECT_EQ(row.Date, "2024-05-01") << "a receipt's SENDDATE holds date and time";
  EXPECT_EQ(row.Time, "09:10:11");
  EXPECT_EQ(row.FullText, Gbk("通知: 周会\r\n明天"));
  EXPECT_EQ(row.Summary, Gbk("通知: 周会 明天"));
  EXPECT_EQ(row.FirstLine, Gbk("通知: 周会"));
  EXPECT_EQ(row.SenderName, Gbk("张三"));
  EXPECT_EQ(row.KnownId, "42");
  EXPECT_EQ(row.SenderCode, "ZHANG");
  EXPECT_EQ(row.KnownType, "INFO");
  EXPECT_EQ(row.KnownLink, "17");
  EXPECT_EQ(row.State, "Y");
}

}  // namespace
}  // namespace arv::test
