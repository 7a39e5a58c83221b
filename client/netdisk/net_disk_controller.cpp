/*
 * Fills the folder tree and document list of one kind (mainId_) and passes downloads, openings and
 * uploads to the callbacks in deps_. FormShow reads categories, folders and documents over one
 * link; choosing a node then filters fileInfos_ into shown_ without asking the server again.
 * FormShow, FormClose and ButtonSaveClick raise generation_, and a load that waited compares its
 * own number with it, so a superseded answer is dropped. The selection fields follow the chosen
 * node, and upload targets and server paths are built from them.
 */
#include "arv/client/netdisk/net_disk_controller.h"

#include <algorithm>

#include "arv/client/netdisk/net_disk_texts.h"
#include "arv/client/receive/receive_names.h"
#include "arv/statements/net_disk_statements.h"

namespace arv {

TNetDiskController::TNetDiskController(TNetDiskDeps deps, TNetDiskView& view) : deps_(std::move(deps)), view_(view) {}

std::vector<TStringList> TNetDiskController::Rows(const TReceiveLink& link) {
  // A negative row count is taken as no rows; cast straight to size_t it would ask for a huge
  // vector.
  std::vector<TStringList> rows(static_cast<std::size_t>(std::max(link.RowCount(), 0)));
  for (std::size_t i = 0; i < rows.size(); ++i) link.GetRow(static_cast<int>(i), rows[i]);
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Loads

void TNetDiskController::FormShow() {
  const unsigned mine = ++generation_;
  view_.SetCaption(GbkText(mainId_ == NetDiskKind ? netdisktext::NetDiskCaption : netdisktext::RulesCaption));
  sortColumn_ = -1;
  sortAscending_ = true;

  const TLoginIdentity login = deps_.Identity();
  std::vector<TStringList> categories;
  std::vector<TStringList> folders;
  bool ok = false;
  {
    // The block ends this method's hold on the link before the message box and the tree building,
    // which need only the copied rows.
    std::shared_ptr<TReceiveLink> link = deps_.Links(login.ServerHost, login.ServerPort, 'S');
    if (link && ConnectAndLogin(*link, login) && link->OpenSQL(NetDiskCategoriesStatement(mainId_))) {
      categories = Rows(*link);
      if (link->OpenSQL(NetDiskFoldersStatement(mainId_, login.UserLimCode, login.UserCode, login.UserDepartCode))) {
        folders = Rows(*link);
        if (generation_ == mine) {
          std::optional<std::vector<TFileInfo>> files = LoadFileInfos(link.get());
          if (files && generation_ == mine) fileInfos_ = std::move(*files);
          // An empty document list still counts as loaded; only nullopt is a failure.
          ok = files.has_value();
        }
      }
    }
  }
  // A newer showing, a close or a reload came in while this one waited: it is no longer wanted.
  if (generation_ != mine) return;
  if (!ok) netdisktext::Box(netdisktext::LoadFailed, MB_OK | MB_ICONERROR);
  // The box waits for the user, and a close or a new showing may move generation_ meanwhile;
  // without this second check an outdated tree would be built. After a failure that is still
  // current, the tree shows whatever rows arrived, such as categories without folders.
  if (generation_ != mine) return;
  BuildTree(categories, folders);
}

std::optional<std::vector<TFileInfo>> TNetDiskController::LoadFileInfos(TReceiveLink* link) {
  // Keeps a link opened here alive until the return; a link passed in stays the caller's. The
  // result is nullopt when connecting or the query fails, and an empty vector when there are no
  // documents.
  std::shared_ptr<TReceiveLink> own;
  if (!link) {
    const TLoginIdentity login = deps_.Identity();
    own = deps_.Links(login.ServerHost, login.ServerPort, 'S');
    if (!own || !ConnectAndLogin(*own, login)) return std::nullopt;
    link = own.get();
  }
  if (!link->OpenSQL(NetDiskDocumentsStatement(mainId_))) return std::nullopt;
  const TAllSysInfo* directory = deps_.Directory ? deps_.Directory() : nullptr;
  std::vector<TFileInfo> files;
  for (const TStringList& row : Rows(*link)) files.push_back(FileInfoFromRow(row, directory));
  return files;
}

void TNetDiskController::BuildTree(const std::vector<TStringList>& categories,
                                   const std::vector<TStringList>& folders) {
  TNodeRecords records;
  for (const TStringList& row : categories) records.push_back(CategoryRecord(row));
  const std::string user = deps_.Identity().UserCode;
  for (const TStringList& row : folders) records.push_back(FolderRecord(row, user));
  ClearSelection();
  TNodeTree& tree = view_.Tree();
  // Deselects first, so that the view has no node of the old tree selected while the tree is
  // emptied.
  view_.SelectNode(nullptr);
  tree.Clear();
  tree.BuildTree(records);
  view_.TreeBuilt();
  TTreeNode* first = tree.Child(nullptr, 0);
  view_.SelectNode(first);
  if (first) {
    TypeTreeChange(first);
  } else {
    ShowFolderFiles({});
  }
}

void TNetDiskController::FormClose() {
  // A load still waiting in FormShow or ButtonSaveClick sees the changed number and does not
  // refill the closed window.
  ++generation_;
  view_.SelectNode(nullptr);
  view_.Tree().Clear();
  ClearSelection();
  shown_.clear();
  view_.ShowFiles(shown_, false);
}

// ---------------------------------------------------------------------------------------------
// The tree and the list

void TNetDiskController::ClearSelection() {
  selDirName_.clear();
  selSubId_.clear();
  selDirId_.clear();
  pathText_.clear();
  SetUploadEnabled(false);
}

void TNetDiskController::SetUploadEnabled(bool enabled) {
  uploadEnabled_ = enabled;
  view_.SetUploadEnabled(enabled);
}

void TNetDiskController::TypeTreeChange(const TTreeNode* node) {
  if (!node) return;
  const TNodeRec& rec = node->Rec();
  pathText_ = NodePathText(node);
  // A category has a path to show but no documents of its own, so the folder fields are emptied
  // and uploading is off. The size check also keeps the Extra reads below in range.
  if (IsCategory(rec) || rec.Extra.size() < FolderExtraCount) {
    selDirName_.clear();
    selSubId_.clear();
    selDirId_.clear();
    SetUploadEnabled(false);
    ShowFolderFiles({});
    return;
  }
  selDirName_ = rec.Extra[FolderDirName];
  selSubId_ = rec.Extra[FolderSubId];
  selDirId_ = rec.Code;
  SetUploadEnabled(MayUpload(rec, deps_.Identity().UserCode));
  ShowFolderFiles(selDirId_);
}

void TNetDiskController::ShowFolderFiles(const std::string& dirId) {
  // shown_ holds copies in loaded order, so sorting it leaves fileInfos_ untouched. An empty id,
  // passed for categories and an empty tree, shows nothing.
  shown_.clear();
  if (!dirId.empty()) {
    for (const TFileInfo& info : fileInfos_)
      if (info.DirId == dirId) shown_.push_back(info);
  }
  view_.ShowFiles(shown_, false);
}

void TNetDiskController::ListViewFileColumnClick(int column) {
  if (column == sortColumn_) {
    sortAscending_ = !sortAscending_;
  } else {
    sortColumn_ = column;
    sortAscending_ = true;
  }
  // Rows equal in the clicked column keep their previous order: clicking column 3 and then column
  // 1 leaves the documents of one uploader ordered by topic.
  std::stable_sort(shown_.begin(), shown_.end(),
                   [this](const TFileInfo& a, const TFileInfo& b) { return ListViewFileCompare(a, b) < 0; });
  view_.ShowFiles(shown_, true);
}

int TNetDiskController::ListViewFileCompare(const TFileInfo& a, const TFileInfo& b) const {
  if (sortColumn_ < 0) return 0;
  const int order = CompareText(ColumnText(a, sortColumn_), ColumnText(b, sortColumn_));
  return sortAscending_ ? order : -order;
}

const TFileInfo* TNetDiskController::FindFile(const std::string& fileId) const {
  // The pointer goes into fileInfos_ and holds only until a reload or a new showing replaces that
  // vector.
  const auto it =
      std::find_if(fileInfos_.begin(), fileInfos_.end(), [&](const TFileInfo& info) { return info.FileId == fileId; });
  return it == fileInfos_.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------------------------------------
// Download, open, upload

void TNetDiskController::N1Click(const std::vector<std::string>& selectedIds) {
  // chosen and names grow together, so index i pairs a document with its local name. If two
  // documents are called a.doc, the second gets another name, the user is asked once, and a no
  // gives up the whole download.
  std::vector<TFileInfo> chosen;
  std::vector<std::string> names;
  bool asked = false;
  for (const std::string& id : selectedIds) {
    const TFileInfo* info = FindFile(id);
    if (!info) continue;
    const std::optional<std::string> base = DocumentLocalName(*info);
    if (!base) continue;  // no name of it can stand on the local disk
    std::string name = FirstFreeName(*base, names);
    if (name != *base && !asked) {
      if (!netdisktext::Ask(netdisktext::RenameQuestion)) return;
      asked = true;
    }
    chosen.push_back(*info);
    names.push_back(std::move(name));
  }
  if (chosen.empty() || !deps_.PickFolder || !deps_.Download) return;
  const std::optional<std::filesystem::path> folder = deps_.PickFolder(names);
  if (!folder) return;
  std::vector<TNetDiskDownload> queue;
  // The remote path is built from FileNow even when the local file gets a readable or changed
  // name.
  for (std::size_t i = 0; i < chosen.size(); ++i)
    queue.push_back({selDirName_ + "/" + chosen[i].FileNow, *folder / names[i], names[i]});
  deps_.Download(queue);
}

void TNetDiskController::ListViewFileDblClick(const std::string& fileId) {
  const TFileInfo* info = FindFile(fileId);
  if (!info || !deps_.Open) return;
  deps_.Open(selDirName_ + "/" + info->FileNow, DocumentLocalName(*info).value_or(std::string()));
}

void TNetDiskController::ButtonSaveClick() {
  if (!uploadEnabled_ || selDirId_.empty() || !deps_.Upload) return;
  const std::string dirId = selDirId_;
  if (!deps_.Upload({mainId_, selDirName_, selSubId_, dirId, pathText_})) return;
  // Raising the number also discards an older load that is still waiting, whose answer could lack
  // the files just uploaded.
  const unsigned mine = ++generation_;
  std::optional<std::vector<TFileInfo>> files = LoadFileInfos(nullptr);
  if (generation_ != mine || !files) return;  // a failed reload leaves the list as it was
  fileInfos_ = std::move(*files);
  // The folder chosen now, which the user may have changed while the reload waited.
  ShowFolderFiles(selDirId_);
}

}  // namespace arv
