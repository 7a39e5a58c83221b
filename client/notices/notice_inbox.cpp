/*
 * Keeps the inbox rows in step with the polls, using Caption as the mark: MergePollRows empties it
 * for each returned row, and PurgeAndRenumber drops rows that still have one. With A=1 and B=2, a
 * poll of B and C gives C, A=1, B, then C=1, B=2.
 */
#include "arv/client/notices/notice_inbox.h"

#include <algorithm>

#include "arv/client/notices/notice_text.h"

namespace arv {

TInboxRow TInboxRow::FromPollRow(const TStringList& fields) {
  const auto field = [&](std::size_t i) -> const std::string& {
    // Static because the lambda returns a reference, which must outlive the call.
    static const std::string empty;
    return i < fields.size() ? fields[i] : empty;
  };
  TInboxRow row;
  row.Date = field(0).substr(0, 10);
  row.Time = field(1);
  row.FullText = NoticeFullText(field(2));
  row.Summary = NoticeSummary(row.FullText);
  row.FirstLine = NoticeFirstLine(row.FullText);
  row.SenderName = field(3);
  row.KnownId = field(4);
  row.SenderCode = field(5);
  row.KnownType = field(6);
  row.KnownLink = field(7);
  row.State = field(8);
  return row;
}

int TNoticeInbox::IndexOfKnownId(std::string_view knownId) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].KnownId == knownId) return static_cast<int>(i);
  return -1;
}

const TInboxRow* TNoticeInbox::Row(int index) const {
  if (index < 0 || index >= MessageCount()) return nullptr;
  return &rows_[static_cast<std::size_t>(index)];
}

bool TNoticeInbox::MergePollRows(const std::vector<TStringList>& pollRows) {
  bool arrived = false;
  for (const TStringList& fields : pollRows) {
    // Field 4 is the KnownId, as in FromPollRow; the two must agree.
    const std::string knownId = fields.size() > 4 ? fields[4] : std::string();
    const int index = IndexOfKnownId(knownId);
    if (index >= 0) {
      rows_[static_cast<std::size_t>(index)].Caption.clear();
      continue;
    }
    // Rows arrive oldest first, so inserting each at the front leaves the newest on top.
    rows_.insert(rows_.begin(), TInboxRow::FromPollRow(fields));
    arrived = true;
  }
  return arrived;
}

void TNoticeInbox::PurgeAndRenumber() {
  std::erase_if(rows_, [](const TInboxRow& row) { return !row.Caption.empty(); });
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i].Caption = std::to_string(i + 1);
}

}  // namespace arv
