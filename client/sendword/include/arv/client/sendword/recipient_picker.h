// The five recipient pages of the notice and file composers, without their window: what each page
// lists, the moves between candidates and recipients, and the two code lists a send is made from.
//
//   page 0 all staff      nothing to pick
//   page 1 departments    check list of the department tree
//   page 2 one department drop-down of the tree, candidates of the chosen department, recipients
//   page 3 groups         check list of the communication groups
//   page 4 any staff      candidates of every staff member, recipients
//
// Every entry keeps its name and its staff code together, so a move can never pair a name with
// another member's code. Texts are GBK.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "arv/common/text_helpers.h"

namespace arv {

class TAllSysInfo;

enum TRecipientPage : int {
  rpAllStaff = 0,
  rpDeparts = 1,
  rpDepartStaff = 2,
  rpGroups = 3,
  rpAnyStaff = 4,
};
inline constexpr int RecipientPageCount = 5;

struct TRecipientEntry {
  std::string Name;
  std::string Code;
  bool operator==(const TRecipientEntry&) const = default;
};
using TRecipientEntries = std::vector<TRecipientEntry>;

// A check list: captions with their codes (department codes or group ids) and check marks.
struct TCheckList {
  TStringList Captions;
  TStringList Codes;
  std::vector<bool> Checked;
};

// A candidate list and a recipient list (pages 2 and 4).
struct TMovePair {
  TRecipientEntries Candidates;
  TRecipientEntries Recipients;
};

// The recent-contacts update after a send whose recipients were picked staff by staff.
using TRecentContactsFn = std::function<void(const std::string& recipientCodes)>;

// The target list: the recipients' codes in paired form (";A;;B;"), without the sender; the empty
// text when nobody is left. A lone ";" stands for every staff member of the directory.
std::string MakeTargetList(const TAllSysInfo& directory, std::string_view recipientCodes,
                           std::string_view senderCode);

// The name part of a "Name[Code]" staff entry: the text before its first "[" that is a character
// of its own (a "[" byte can be the second half of a GBK character).
std::string NameOfManEntry(std::string_view entry);

class TRecipientPicker {
 public:
  // directory may be null until the first login; every list is then empty.
  explicit TRecipientPicker(TAllSysInfo* directory = nullptr, TRecentContactsFn recentContacts = {});

  void SetDirectory(TAllSysInfo* directory) { directory_ = directory; }
  TAllSysInfo* Directory() const { return directory_; }
  void SetRecentContacts(TRecentContactsFn recentContacts) { recentContacts_ = std::move(recentContacts); }

  // The window's showing: page 2 active, pages usable, the four staff lists emptied, no department
  // chosen, nothing checked, departments, all staff and groups reloaded from the directory.
  void Reset();

  int ActivePage() const { return page_; }
  // Out-of-range pages are ignored.
  void SetActivePage(int page);
  // False while a reply holds the pages (the page tabs and both page-4 lists are then unusable).
  bool PagesEnabled() const { return pagesEnabled_; }

  // Page 1.
  const TCheckList& Departs() const { return departs_; }
  void SetDepartChecked(int index, bool checked);
  // Page 2: the drop-down shows the same captions as page 1 (Departs().Captions).
  int ChosenDepart() const { return chosenDepart_; }
  // Refills the candidates with the department's staff, leaving out everybody already chosen.
  // An index outside the list chooses nothing and leaves the candidates as they are.
  void ChooseDepart(int index);
  // Page 3.
  const TCheckList& Groups() const { return groups_; }
  void SetGroupChecked(int index, bool checked);
  // Pages 2 and 4; any other page gives page 4's lists.
  const TMovePair& Lists(int page) const;

  // The moves of pages 2 and 4 (other pages: nothing). Selected indices may come in any order and
  // may repeat; the entries move in list order to the end of the other list.
  void MoveToRecipients(int page, const std::vector<int>& selected);
  void MoveToCandidates(int page, const std::vector<int>& selected);
  void MoveAllToRecipients(int page);
  void MoveAllToCandidates(int page);

  // The recipient code list of the active page: ";" on page 0; otherwise the picked codes as
  // ";A;B;" in the order the page yields them (pages 1 and 3 give each code once), or the empty
  // text when nobody was picked.
  std::string CollectRecipients() const;
  std::string MakeTargets(std::string_view recipientCodes, std::string_view senderCode) const;

  // The reply: page 4 active, the pages locked, the member moved from the candidates to the
  // recipients when the candidates hold that code. Starts from a fresh Reset, so the member is
  // the only recipient.
  void PrepareReply(std::string_view senderCode);

  // After a successful send: on pages 2 and 4 the recipient code list goes to the recent contacts.
  void NoteSent(const std::string& recipientCodes) const;

 private:
  TMovePair& ListsOf(int page);
  bool HasMovePair(int page) const { return page == rpDepartStaff || page == rpAnyStaff; }

  TAllSysInfo* directory_;
  TRecentContactsFn recentContacts_;
  int page_ = rpDepartStaff;
  bool pagesEnabled_ = true;
  TCheckList departs_;
  int chosenDepart_ = -1;
  TCheckList groups_;
  TMovePair departStaff_;
  TMovePair anyStaff_;
};

}  // namespace arv
