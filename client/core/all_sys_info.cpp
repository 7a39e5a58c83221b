/*
 * Holds the staff directory in memory: departments that own their people, and groups that name
 * people and departments by code. Loading goes through the Add methods, which return 1 when
 * something was added and 0 when it was refused as a duplicate; departments have to come before
 * their people. The listing methods clear the caller's list first and then fill it, with people
 * sorted by CompareManText and equal texts kept once. Lookups compare codes exactly, while the
 * sorting ignores the case of ASCII letters.
 */
#include "arv/client/core/all_sys_info.h"

#include <algorithm>

#include "arv/platform/core/gbk.h"

namespace arv {
namespace {

// Lower case ASCII becomes upper case, so 'b' (98) turns into 'B' (66). Other bytes stay, which
// puts '_' (95) after every letter.
unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Inserts in sorted position unless an equal text is already there.
void InsertSorted(TManList& list, TManEntry entry) {
  // The binary search needs a list already sorted by this same comparison, so entries must come in
  // only through here.
  auto at = std::lower_bound(list.begin(), list.end(), entry, [](const TManEntry& a, const TManEntry& b) {
    return CompareManText(a.Text, b.Text) < 0;
  });
  // The first entry wins. In a list of bare names, a second person of the same name is therefore
  // not added.
  if (at != list.end() && CompareManText(at->Text, entry.Text) == 0) return;
  list.insert(at, std::move(entry));
}

// Text is what is shown and sorted, StuffId is what the caller works with: name Li with code A7
// gives "Li[A7]", "Li" or "A7". An unknown kind returns false and leaves out alone, so the listing
// stays empty.
bool MakeEntry(const TManInfo& man, int kind, TManEntry& out) {
  switch (kind) {
    case static_cast<int>(TManListKind::NameAndCode):
      out = {man.Name + "[" + man.StuffId + "]", man.StuffId};
      return true;
    case static_cast<int>(TManListKind::Name):
      out = {man.Name, man.StuffId};
      return true;
    case static_cast<int>(TManListKind::Code):
      out = {man.StuffId, man.StuffId};
      return true;
    default:
      return false;
  }
}

// Does not clear the list, which lets ListAllMen merge several departments into one sorted list.
// The entry may be reused after the move because MakeEntry assigns it whole each time.
void ListInto(const TDepart& depart, TManList& list, int kind) {
  TManEntry entry;
  for (const auto& man : depart.Men())
    if (MakeEntry(man, kind, entry)) InsertSorted(list, std::move(entry));
}

}  // namespace

// Orders GBK text character by character and returns -1, 0 or 1. Only one-byte characters are
// folded: the second byte of a GBK character can have the value of an ASCII letter and must be
// compared as it is. "ab" against "AC" gives -1 at the second letter, and a text that is a prefix
// of the other comes first.
int CompareManText(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const std::size_t la = GbkCharLength(a, i);
    const std::size_t lb = GbkCharLength(b, j);
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[j]);
    if (la == 1) ca = Fold(ca);
    if (lb == 1) cb = Fold(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
    // The same first byte, but only one side is a two-byte character: the shorter one goes first,
    // so the two never count as equal.
    if (la != lb) return la < lb ? -1 : 1;
    if (la == 2) {
      const auto ta = static_cast<unsigned char>(a[i + 1]);
      const auto tb = static_cast<unsigned char>(b[j + 1]);
      if (ta != tb) return ta < tb ? -1 : 1;
    }
    i += la;
    j += lb;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// A code is unique only within its department; the same person can also stand in another one.
int TDepart::AddMan(const TManInfo& man) {
  for (const auto& m : men_)
    if (m.StuffId == man.StuffId) return 0;
  men_.push_back(man);
  return 1;
}

// When nobody matches, out keeps its old content, so the result must be checked before out is
// used.
bool TDepart::FindMan(std::string_view stuffId, TManInfo& out) const {
  for (const auto& m : men_) {
    if (m.StuffId == stuffId) {
      out = m;
      return true;
    }
  }
  return false;
}

void TDepart::ListMen(TManList& list, int kind) const {
  list.clear();
  ListInto(*this, list, kind);
}

// AddMan falls back on an existing department, so one is put in before anything is loaded.
TAllSysInfo::TAllSysInfo() {
  auto nodepart = NewDepart(NoDepartCode);
  nodepart->SetName(std::string(NoDepartName));
  AddDepart(nodepart);
}

TDepart* TAllSysInfo::FindDepart(std::string_view code) const {
  for (const auto& d : departs_)
    if (d->Code() == code) return d.get();
  return nullptr;
}

// Only makes the department; it joins the directory through AddDepart. Null means that the code is
// taken.
std::unique_ptr<TDepart> TAllSysInfo::NewDepart(std::string_view code) const {
  if (FindDepart(code)) return nullptr;
  return std::make_unique<TDepart>(std::string(code));
}

// Ownership moves only on success, and the caller's pointer is then null. On 0 the caller still
// owns the department. The code is checked again because another department with it may have been
// added since NewDepart.
int TAllSysInfo::AddDepart(std::unique_ptr<TDepart>& depart) {
  if (!depart || FindDepart(depart->Code())) return 0;
  departs_.push_back(std::move(depart));
  return 1;
}

// A person with an unknown department code goes to the default department and keeps the original
// DepartCode. Adding that department later does not move them.
int TAllSysInfo::AddMan(const TManInfo& man) {
  TDepart* target = FindDepart(man.DepartCode);
  if (!target) target = departs_[static_cast<std::size_t>(defaultIndex_)].get();
  return target->AddMan(man);
}

int TAllSysInfo::AddMan(std::string stuffId, std::string name, std::string departCode, std::string limCode) {
  return AddMan(TManInfo{std::move(stuffId), std::move(name), std::move(departCode), std::move(limCode)});
}

int TAllSysInfo::AddComGroup(const TComGroup& group) {
  for (const auto& g : comGroups_)
    if (g.ComId == group.ComId) return 0;
  comGroups_.push_back(group);
  return 1;
}

int TAllSysInfo::AddComGroup(std::string comId, std::string comName, std::string departList,
                             std::string stuffList) {
  return AddComGroup(TComGroup{std::move(comId), std::move(comName), std::move(departList), std::move(stuffList)});
}

// Searches the departments in the order they were added, so the first match wins for a person who
// is in several.
bool TAllSysInfo::FindMan(std::string_view stuffId, TManInfo& out) const {
  for (const auto& d : departs_)
    if (d->FindMan(stuffId, out)) return true;
  return false;
}

void TAllSysInfo::ClearDepartMen(std::string_view code) {
  if (TDepart* d = FindDepart(code)) d->ClearMen();
}

void TAllSysInfo::ListMenOfDepart(std::string_view code, TManList& list, int kind) const {
  list.clear();
  if (const TDepart* d = FindDepart(code)) d->ListMen(list, kind);
}

void TAllSysInfo::ListAllMen(TManList& list, int kind) const {
  list.clear();
  for (const auto& d : departs_) ListInto(*d, list, kind);
}

// The two lists run in parallel: ids[i] belongs to names[i].
void TAllSysInfo::ListComGroups(TStringList& names, TStringList& ids) const {
  names.clear();
  ids.clear();
  for (const auto& g : comGroups_) {
    names.push_back(g.ComName);
    ids.push_back(g.ComId);
  }
}

// People named directly come first, in the group's own order, then those of its departments who
// are still missing, sorted by code within each department. With A2 and A1 named and a department
// holding A1 and A3, the result is A2, A1, A3. An unknown group gives an empty list.
void TAllSysInfo::GetComGroupMembers(std::string_view comId, TStringList& list) const {
  list.clear();
  for (const auto& g : comGroups_) {
    if (g.ComId != comId) continue;
    SplitToList(g.StuffList, ";", false, list);
    TStringList departCodes;
    SplitToList(g.DepartList, ";", false, departCodes);
    TManList men;
    TStringList codes;
    for (const auto& code : departCodes) {
      ListMenOfDepart(code, men, static_cast<int>(TManListKind::Code));
      codes.clear();
      for (const auto& e : men) codes.push_back(e.StuffId);
      AppendMissing(list, codes);
    }
    return;
  }
}

void TAllSysInfo::AppendMissing(TStringList& target, const TStringList& source) {
  for (const auto& item : source)
    if (std::find(target.begin(), target.end(), item) == target.end()) target.push_back(item);
}

// Walks depth first and adds one TreeIndent to the prefix per level, so a child's whole branch is
// listed before its next sibling. Siblings keep the order in which they were added.
void TAllSysInfo::AddChildren(std::size_t parent, const std::string& prefix, std::vector<bool>& listed) {
  const std::string& parentCode = departs_[parent]->Code();
  for (std::size_t i = 0; i < departs_.size(); ++i) {
    if (listed[i] || departs_[i]->ParentCode() != parentCode) continue;
    listed[i] = true;
    treeCaptions_.push_back(prefix + departs_[i]->Name());
    treeCodes_.push_back(departs_[i]->Code());
    AddChildren(i, prefix + std::string(TreeIndent), listed);
  }
}

// The walk starts at departments without a parent code, so a department appears only if its chain
// of parents leads up to one of these. captions[i] and codes[i] describe the same department.
void TAllSysInfo::GetDepartTree(TStringList& captions, TStringList& codes) {
  treeCaptions_.clear();
  treeCodes_.clear();
  // Marking a department when it is listed is what keeps the walk finite: a department whose code
  // is empty would otherwise be its own child.
  std::vector<bool> listed(departs_.size(), false);
  for (std::size_t i = 0; i < departs_.size(); ++i) {
    if (listed[i] || !departs_[i]->ParentCode().empty()) continue;
    listed[i] = true;
    treeCaptions_.push_back(departs_[i]->Name());
    treeCodes_.push_back(departs_[i]->Code());
    AddChildren(i, std::string(TreeIndent), listed);
  }
  captions = treeCaptions_;
  codes = treeCodes_;
}

}  // namespace arv
