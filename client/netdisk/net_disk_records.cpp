/*
 * Turns query rows into document and tree records and derives from them the upload right, path,
 * column texts and local names. Fields are read by position, so the statements' column order must
 * match the indexes here. Categories and folders share one record type and are told apart by the
 * mark in their code, which FolderRecord also uses to hang top folders under their category.
 */
#include "arv/client/netdisk/net_disk_records.h"

#include <algorithm>

#include "arv/client/core/all_sys_info.h"
#include "arv/client/receive/receive_names.h"
#include "arv/platform/core/gbk.h"
#include "arv/statements/sql_values.h"

namespace arv {
namespace {

constexpr std::string_view CategoryMark = "SUB";

// A short row reads as empty fields. The reference may point into the row, which must outlive it.
const std::string& Field(const TStringList& row, std::size_t index) {
  static const std::string empty;
  return index < row.size() ? row[index] : empty;
}

}  // namespace

TFileInfo FileInfoFromRow(const TStringList& row, const TAllSysInfo* directory) {
  static const std::string yes = GbkText("是");
  static const std::string no = GbkText("否");
  TFileInfo info;
  info.FileId = Field(row, 0);
  info.FileNow = Field(row, 1);
  info.FileName = Field(row, 2);
  info.ExtName = Field(row, 3);
  info.MainId = Field(row, 4);
  info.SubId = Field(row, 5);
  info.DirId = Field(row, 6);
  info.StuffId = Field(row, 7);
  TManInfo man;
  if (directory && directory->FindMan(info.StuffId, man)) info.UploaderName = man.Name;
  info.ModifyText = Field(row, 8) == "Y" ? yes : no;
  info.Topic = Field(row, 9);
  info.ThisText = Field(row, 10);
  // "2024-05-06 00:00:00" and "14:30:15" become "2024-05-06 14:30"; shorter fields are taken
  // whole.
  info.UploadTime = Field(row, 11).substr(0, 10) + " " + Field(row, 12).substr(0, 5);
  return info;
}

TNodeRec CategoryRecord(const TStringList& row) {
  TNodeRec rec;
  rec.Code = std::string(CategoryMark) + Field(row, 0);
  // Category 7 becomes "SUB7" and is its own parent; the mark keeps it apart from a folder with
  // code 7.
  rec.ParentCode = rec.Code;
  rec.Name = Field(row, 2);
  rec.Extra = {"", "N", "", ""};
  return rec;
}

TNodeRec FolderRecord(const TStringList& row, std::string_view userCode) {
  const std::string& subId = Field(row, 4);
  const std::string& owner = Field(row, 6);
  TNodeRec rec;
  rec.Code = Field(row, 0);
  // A "0" in column 1 means a top folder: with subId 7 its parent is "SUB7". Otherwise column 2
  // names the parent folder.
  rec.ParentCode = Field(row, 1) != "0" ? Field(row, 2) : std::string(CategoryMark) + subId;
  rec.Name = Field(row, 3);
  std::string uploadList = Field(row, 8);
  if (!uploadList.empty() && uploadList.front() == ';') uploadList.erase(0, 1);
  rec.Extra.resize(FolderExtraCount);
  rec.Extra[FolderDirName] = Field(row, 5);
  rec.Extra[FolderUploadFlag] = owner == userCode || Field(row, 7) == "Y" ? "Y" : "N";
  rec.Extra[FolderSubId] = subId;
  rec.Extra[FolderUploadList] = uploadList;
  rec.Extra[FolderOwner] = owner;
  return rec;
}

// The mark counts anywhere in the code, so no folder code may contain it.
bool IsCategory(const TNodeRec& rec) { return rec.Code.find(CategoryMark) != std::string::npos; }

bool MayUpload(const TNodeRec& folder, std::string_view userCode) {
  // An empty user code is refused first, as it would equal an empty owner below.
  if (IsCategory(folder) || folder.Extra.size() < FolderExtraCount || userCode.empty()) return false;
  if (folder.Extra[FolderOwner] == userCode) return true;
  if (folder.Extra[FolderUploadFlag] != "Y") return false;
  const std::string& list = folder.Extra[FolderUploadList];
  if (list.empty() || list == AllCodesList) return true;
  // The added semicolons enclose the first and last codes too: "A1;B2" is searched as ";A1;B2;".
  return CodeListHolds(";" + list + ";", userCode);
}

int NodePicture(const TNodeRec& rec, bool selected, std::string_view mainId) {
  if (IsCategory(rec)) return mainId == NetDiskKind ? 2 : 3;
  return selected ? 1 : 0;
}

std::string NodePathText(const TTreeNode* node) {
  std::string path;
  for (const TTreeNode* at = node; at; at = at->Parent())
    path = at == node ? at->Rec().Name : at->Rec().Name + ">" + path;
  return path;
}

std::string DocumentName(const TFileInfo& info) {
  return info.ExtName.empty() ? info.FileName : info.FileName + "." + info.ExtName;
}

std::string ColumnText(const TFileInfo& info, int column) {
  switch (column) {
    case 1: return info.UploaderName;
    case 2: return info.UploadTime;
    case 3: return info.Topic;
    default: return DocumentName(info);
  }
}

int CompareText(std::string_view a, std::string_view b) {
  const auto upper = [](char c) {
    // Unsigned bytes put GBK lead bytes after ASCII. "abc" against "ABCD" gives -1, the shorter
    // coming first.
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
  };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned x = upper(a[i]);
    const unsigned y = upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::optional<std::string> DocumentLocalName(const TFileInfo& info) {
  // Falls back to the server's name; nullopt means neither name is usable.
  if (std::optional<std::string> name = SafeLocalName(DocumentName(info))) return name;
  return SafeLocalName(info.FileNow);
}

}  // namespace arv
