// The inbox's rows (the list of TFormMessage): one row per unread delivery row, newest first,
// numbered from 1. A poll clears the number of every row it returns, puts unknown rows at the top,
// then drops the rows it did not return and numbers the rest.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arv/common/text_helpers.h"

namespace arv {

struct TInboxRow {
  std::string Caption;     // the row number; empty while a poll runs
  std::string Date;        // the first 10 bytes of SENDDATE
  std::string Time;        // SENDTIME
  std::string Summary;     // NoticeSummary of the full text
  std::string SenderName;  // ASTUFF.NAME
  std::string KnownId;
  std::string SenderCode;  // ASTUFF.STUFFID
  std::string FullText;    // NoticeFullText of KNOWNTEXT
  std::string KnownType;
  std::string KnownLink;
  std::string FirstLine;
  std::string State;

  // From the fields of one poll row (PollStatement's columns); missing fields read as empty.
  static TInboxRow FromPollRow(const TStringList& fields);
};

class TNoticeInbox {
 public:
  int IndexOfKnownId(std::string_view knownId) const;
  int MessageCount() const { return static_cast<int>(rows_.size()); }
  const std::vector<TInboxRow>& Rows() const { return rows_; }
  // nullptr outside 0..MessageCount()-1.
  const TInboxRow* Row(int index) const;

  // A successful poll's rows, oldest first: known rows lose their number, unknown ones go to the
  // top. True when something new arrived. PurgeAndRenumber completes the poll.
  bool MergePollRows(const std::vector<TStringList>& pollRows);
  // Drops every row that still has a number and numbers the others from 1.
  void PurgeAndRenumber();

 private:
  std::vector<TInboxRow> rows_;
};

}  // namespace arv
