/*
 * Holds what the user has picked on the composer's recipient pages and turns the active page into
 * code lists. Reset loads departments, groups and staff from the directory; the check and move
 * methods then change that state. CollectRecipients reads the active page for the notice row, and
 * MakeTargets turns its result into the delivery list without the sender. The directory is a
 * borrowed pointer and may be null, in which case the pages stay empty.
 */
#include "arv/client/sendword/recipient_picker.h"

#include <algorithm>

#include "arv/client/core/all_sys_info.h"
#include "arv/platform/core/gbk.h"
#include "arv/statements/sql_values.h"

namespace arv {

namespace {

// The name is cut out of man.Text, so both callers ask the directory for the NameAndCode kind; the
// code comes from StuffId.
TRecipientEntries EntriesOf(const TManList& list) {
  TRecipientEntries entries;
  entries.reserve(list.size());
  for (const auto& man : list) entries.push_back({NameOfManEntry(man.Text), man.StuffId});
  return entries;
}

TStringList CodesOf(const TManList& list) {
  TStringList codes;
  codes.reserve(list.size());
  for (const auto& man : list) codes.push_back(man.StuffId);
  return codes;
}

TStringList CodesOf(const TRecipientEntries& entries) {
  TStringList codes;
  codes.reserve(entries.size());
  for (const auto& e : entries) codes.push_back(e.Code);
  return codes;
}

// Moves the entries at the selected indices, in list order, to the end of `to`.
void MoveSelected(TRecipientEntries& from, TRecipientEntries& to, const std::vector<int>& selected) {
  // Marking first and walking the list once means that a repeated index moves its entry once, and
  // that the order of `selected` has no effect. From A, B, C with selected {2, 0}, `to` gains A
  // and C and `from` keeps B. Indices outside the list are ignored.
  std::vector<bool> marked(from.size(), false);
  for (int index : selected)
    if (index >= 0 && static_cast<std::size_t>(index) < from.size()) marked[static_cast<std::size_t>(index)] = true;
  TRecipientEntries kept;
  for (std::size_t i = 0; i < from.size(); ++i) (marked[i] ? to : kept).push_back(std::move(from[i]));
  from = std::move(kept);
}

void MoveAll(TRecipientEntries& from, TRecipientEntries& to) {
  for (auto& e : from) to.push_back(std::move(e));
  from.clear();
}

}  // namespace

// Keeps what stands before the first "[": "Li[B2]" gives "Li". Without a bracket the position is
// npos and substr returns the whole entry. GbkFind is needed because the byte of "[" can also be
// the second byte of a GBK character.
std::string NameOfManEntry(std::string_view entry) {
  const std::size_t bracket = GbkFind(entry, "[");
  return std::string(entry.substr(0, bracket));
}

std::string MakeTargetList(const TAllSysInfo& directory, std::string_view recipientCodes,
                           std::string_view senderCode) {
  TStringList codes;
  // AllCodesList is a marker, not a list of people, so it is expanded here into the code of
  // everybody in the directory. Any other value is already a list of codes.
  if (recipientCodes == AllCodesList) {
    TManList all;
    directory.ListAllMen(all, static_cast<int>(TManListKind::Code));
    codes = CodesOf(all);
  } else {
    codes = SplitCodeList(recipientCodes);
  }
  // Removes every occurrence of the sender, who gets no delivery of their own notice. When A1
  // sends to A1 and B2, only B2 stays; when A1 is the sole recipient, no code is left.
  std::erase(codes, std::string(senderCode));
  return MakePairedCodeList(codes);
}

TRecipientPicker::TRecipientPicker(TAllSysInfo* directory, TRecentContactsFn recentContacts)
    : directory_(directory), recentContacts_(std::move(recentContacts)) {}

void TRecipientPicker::Reset() {
  page_ = rpDepartStaff;
  pagesEnabled_ = true;
  departs_ = {};
  groups_ = {};
  departStaff_ = {};
  anyStaff_ = {};
  chosenDepart_ = -1;
  // The clearing above comes before this test, so a picker without a directory ends up empty
  // rather than showing the previous choice.
  if (!directory_) return;
  directory_->GetDepartTree(departs_.Captions, departs_.Codes);
  // Checked must stay as long as Codes: CollectRecipients walks Codes and reads Checked at the
  // same index without a bounds test. The same holds for the groups below.
  departs_.Checked.assign(departs_.Codes.size(), false);
  directory_->ListComGroups(groups_.Captions, groups_.Codes);
  groups_.Checked.assign(groups_.Codes.size(), false);
  // Only the any-staff page is filled here; the candidates of the department page stay empty until
  // ChooseDepart is called.
  TManList all;
  directory_->ListAllMen(all, static_cast<int>(TManListKind::NameAndCode));
  anyStaff_.Candidates = EntriesOf(all);
}

void TRecipientPicker::SetActivePage(int page) {
  // A page number out of range leaves the current page active, so page_ stays usable as an index
  // of a real page.
  if (page >= 0 && page < RecipientPageCount) page_ = page;
}

void TRecipientPicker::SetDepartChecked(int index, bool checked) {
  if (index >= 0 && static_cast<std::size_t>(index) < departs_.Checked.size())
    departs_.Checked[static_cast<std::size_t>(index)] = checked;
}

void TRecipientPicker::SetGroupChecked(int index, bool checked) {
  if (index >= 0 && static_cast<std::size_t>(index) < groups_.Checked.size())
    groups_.Checked[static_cast<std::size_t>(index)] = checked;
}

void TRecipientPicker::ChooseDepart(int index) {
  if (!directory_ || index < 0 || static_cast<std::size_t>(index) >= departs_.Codes.size()) return;
  chosenDepart_ = index;
  TManList men;
  directory_->ListMenOfDepart(departs_.Codes[static_cast<std::size_t>(index)], men,
                              static_cast<int>(TManListKind::NameAndCode));
  // Recipients are kept when the department changes, so that staff can be gathered from several
  // departments. Leaving the chosen ones out of the new candidates stops a person from being
  // picked twice: with B2 already chosen, a department of B2 and C3 lists only C3.
  const TStringList chosen = CodesOf(departStaff_.Recipients);
  departStaff_.Candidates.clear();
  for (auto& entry : EntriesOf(men))
    if (std::find(chosen.begin(), chosen.end(), entry.Code) == chosen.end())
      departStaff_.Candidates.push_back(std::move(entry));
}

const TMovePair& TRecipientPicker::Lists(int page) const {
  return page == rpDepartStaff ? departStaff_ : anyStaff_;
}

TMovePair& TRecipientPicker::ListsOf(int page) { return page == rpDepartStaff ? departStaff_ : anyStaff_; }

void TRecipientPicker::MoveToRecipients(int page, const std::vector<int>& selected) {
  // ListsOf answers with the any-staff lists for every page but rpDepartStaff. Without this test,
  // a move on a page that has no lists would change those of another page; the other three move
  // methods guard themselves the same way.
  if (!HasMovePair(page)) return;
  auto& lists = ListsOf(page);
  MoveSelected(lists.Candidates, lists.Recipients, selected);
}

void TRecipientPicker::MoveToCandidates(int page, const std::vector<int>& selected) {
  if (!HasMovePair(page)) return;
  auto& lists = ListsOf(page);
  MoveSelected(lists.Recipients, lists.Candidates, selected);
}

void TRecipientPicker::MoveAllToRecipients(int page) {
  if (!HasMovePair(page)) return;
  auto& lists = ListsOf(page);
  MoveAll(lists.Candidates, lists.Recipients);
}

void TRecipientPicker::MoveAllToCandidates(int page) {
  if (!HasMovePair(page)) return;
  auto& lists = ListsOf(page);
  MoveAll(lists.Recipients, lists.Candidates);
}

std::string TRecipientPicker::CollectRecipients() const {
  TStringList codes;
  // Only the active page counts; ticks and moved entries on the other pages stay in place but are
  // not sent to.
  switch (page_) {
    case rpAllStaff:
      // The notice row stores the marker instead of all the codes; MakeTargetList expands it later
      // for the delivery row.
      return std::string(AllCodesList);
    case rpDeparts:
      // Without a directory the ticked codes cannot be turned into people, so the list stays
      // empty.
      if (!directory_) break;
      for (std::size_t i = 0; i < departs_.Codes.size(); ++i) {
        if (!departs_.Checked[i]) continue;
        TManList men;  // the department's own staff only, not those of its sub-departments
        directory_->ListMenOfDepart(departs_.Codes[i], men, static_cast<int>(TManListKind::Code));
        TAllSysInfo::AppendMissing(codes, CodesOf(men));
      }
      break;
    case rpDepartStaff:
      codes = CodesOf(departStaff_.Recipients);
      break;
    case rpGroups:
      if (!directory_) break;
      for (std::size_t i = 0; i < groups_.Codes.size(); ++i) {
        if (!groups_.Checked[i]) continue;
        TStringList members;
        directory_->GetComGroupMembers(groups_.Codes[i], members);
        TAllSysInfo::AppendMissing(codes, members);
      }
      break;
    case rpAnyStaff:
      codes = CodesOf(anyStaff_.Recipients);
      break;
    default:
      break;
  }
  return MakeCodeList(codes);
}

std::string TRecipientPicker::MakeTargets(std::string_view recipientCodes, std::string_view senderCode) const {
  // A code list that is already explicit needs no directory, so an empty one stands in and the
  // codes still become targets.
  if (!directory_) {
    TAllSysInfo empty;
    return MakeTargetList(empty, recipientCodes, senderCode);
  }
  return MakeTargetList(*directory_, recipientCodes, senderCode);
}

void TRecipientPicker::PrepareReply(std::string_view senderCode) {
  // Reset must come first: it sets the page back to rpDepartStaff and unlocks the pages, which
  // would undo the two lines below.
  Reset();
  page_ = rpAnyStaff;
  pagesEnabled_ = false;
  const auto& candidates = anyStaff_.Candidates;
  const auto found = std::find_if(candidates.begin(), candidates.end(),
                                  [&](const TRecipientEntry& e) { return e.Code == senderCode; });
  // The iterator is turned into an index because MoveToRecipients takes positions in Candidates. A
  // sender who is not in the directory leaves the recipient list empty.
  if (found != candidates.end()) MoveToRecipients(rpAnyStaff, {static_cast<int>(found - candidates.begin())});
}

void TRecipientPicker::NoteSent(const std::string& recipientCodes) const {
  // Whole departments, groups and everybody are not recorded as contacts. The test reads page_, so
  // this has to be called while the page that was sent from is still active.
  if ((page_ == rpDepartStaff || page_ == rpAnyStaff) && recentContacts_) recentContacts_(recipientCodes);
}

}  // namespace arv
