// The organisation directory the client keeps in memory after login: departments with their
// staff, the communication groups, and the client's two pseudo-departments ("NODEPART" for staff of
// unknown departments, "@@@@" for the recent contacts).
//
// All texts are GBK. Staff lists carry each member's code beside the display text, so callers never
// parse the code back out of "Name[Code]".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arv/common/text_helpers.h"

namespace arv {

inline constexpr std::string_view NoDepartCode = "NODEPART";
inline constexpr std::string_view NoDepartName = "\xCE\xDE\xB2\xBF\xC3\xC5\xD4\xB1\xB9\xA4";  // 无部门员工
inline constexpr std::string_view RecentDepartCode = "@@@@";
inline constexpr std::string_view RecentDepartName = "\xD7\xEE\xBD\xFC\xC1\xAA\xCF\xB5\xC8\xCB";  // 最近联系人
// One tree level: the full-width space.
inline constexpr std::string_view TreeIndent = "\xA1\xA1";

struct TManInfo {
  std::string StuffId;
  std::string Name;
  std::string DepartCode;
  std::string LimCode;
};

struct TComGroup {
  std::string ComId;
  std::string ComName;
  std::string DepartList;
  std::string StuffList;
};

// What a staff list shows, and whose entry it is.
enum class TManListKind { NameAndCode = 0, Name = 1, Code = 2 };

struct TManEntry {
  std::string Text;     // "Name[Code]", "Name" or "Code" by kind
  std::string StuffId;  // the member the entry was made from
  bool operator==(const TManEntry&) const = default;
};
using TManList = std::vector<TManEntry>;

// The staff-list order: ASCII letters compare without case, every other byte as unsigned, GBK
// characters as whole characters (a trail byte that looks like a letter is not folded), which puts
// GB2312 names in pinyin order. Returns <0, 0, >0.
int CompareManText(std::string_view a, std::string_view b);

class TDepart {
 public:
  explicit TDepart(std::string code) : code_(std::move(code)) {}
  virtual ~TDepart() = default;

  const std::string& Code() const { return code_; }
  void SetCode(std::string code) { code_ = std::move(code); }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& ParentCode() const { return parentCode_; }
  void SetParentCode(std::string code) { parentCode_ = std::move(code); }
  const std::vector<TManInfo>& Men() const { return men_; }

  // 1 when appended, 0 when a member with that code is already there.
  int AddMan(const TManInfo& man);
  void ClearMen() { men_.clear(); }
  bool FindMan(std::string_view stuffId, TManInfo& out) const;
  // Clears the list and fills it sorted by CompareManText; an entry whose text compares equal to
  // one already present is not added. A kind outside the enum leaves the list empty.
  void ListMen(TManList& list, int kind) const;

 private:
  std::string code_;
  std::string name_;
  std::string parentCode_;
  std::vector<TManInfo> men_;
};

class TAllSysInfo {
 public:
  TAllSysInfo();
  virtual ~TAllSysInfo() = default;
  TAllSysInfo(const TAllSysInfo&) = delete;
  TAllSysInfo& operator=(const TAllSysInfo&) = delete;

  const std::vector<std::unique_ptr<TDepart>>& Departs() const { return departs_; }
  const std::vector<TComGroup>& ComGroups() const { return comGroups_; }
  int DefaultIndex() const { return defaultIndex_; }
  const TStringList& TreeCaptions() const { return treeCaptions_; }
  const TStringList& TreeCodes() const { return treeCodes_; }

  // A new department with that code, or null when the code is present already.
  std::unique_ptr<TDepart> NewDepart(std::string_view code) const;
  // 1 and takes the department over (depart becomes null), or 0 when its code is present (depart
  // stays with the caller).
  int AddDepart(std::unique_ptr<TDepart>& depart);

  // Into the first department of the member's code, else into "NODEPART".
  int AddMan(const TManInfo& man);
  int AddMan(std::string stuffId, std::string name, std::string departCode, std::string limCode);
  int AddComGroup(const TComGroup& group);
  int AddComGroup(std::string comId, std::string comName, std::string departList, std::string stuffList);

  // The first match in department order ("NODEPART", "@@@@", then the loaded departments).
  bool FindMan(std::string_view stuffId, TManInfo& out) const;
  void ClearDepartMen(std::string_view code);
  void ListMenOfDepart(std::string_view code, TManList& list, int kind) const;
  // The members of every department in one sorted list, each text once.
  void ListAllMen(TManList& list, int kind) const;
  void ListComGroups(TStringList& names, TStringList& ids) const;
  // The group's listed staff codes in stored order, then the staff of its departments not yet there.
  void GetComGroupMembers(std::string_view comId, TStringList& list) const;
  static void AppendMissing(TStringList& target, const TStringList& source);

  // Rebuilds TreeCaptions / TreeCodes (depth-first, children in array order, each level indented
  // by TreeIndent) and copies them into the given lists. A department whose parent is not loaded
  // is left out with everything below it; no department is listed twice.
  void GetDepartTree(TStringList& captions, TStringList& codes);

 private:
  TDepart* FindDepart(std::string_view code) const;
  void AddChildren(std::size_t parent, const std::string& prefix, std::vector<bool>& listed);

  std::vector<std::unique_ptr<TDepart>> departs_;
  std::vector<TComGroup> comGroups_;
  int defaultIndex_ = 0;
  TStringList treeCaptions_;
  TStringList treeCodes_;
};

}  // namespace arv
