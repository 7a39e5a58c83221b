// The net disk and the rules library (TFormNetDisk): one window per library kind. At every showing
// it loads the categories, the folders the user may see and all documents of the kind on one
// statement connection, and builds the tree; choosing a folder filters the documents in memory.
// Download, open and upload run in their dialogs, which the window hands in as seams. Everything
// runs on the user-interface thread; a load waits while the window's events are handled, so the
// window may be closed, shown again or reloaded meanwhile: only the newest load fills the window.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arv/client/netdisk/net_disk_records.h"
#include "arv/client/receive/receive_link.h"

namespace arv {

class TNetDiskView {
 public:
  virtual ~TNetDiskView() = default;
  virtual void SetCaption(const std::string& gbk) = 0;
  // The tree the view shows; every change made through it shows at once.
  virtual TNodeTree& Tree() = 0;
  // After a rebuild: the nodes' pictures, every node collapsed.
  virtual void TreeBuilt() = 0;
  // Makes the node current without reporting the change back (nullptr: none).
  virtual void SelectNode(TTreeNode* node) = 0;
  virtual void SetUploadEnabled(bool enabled) = 0;
  // The document list, in this order; keepSelection keeps the rows that were selected selected.
  virtual void ShowFiles(const std::vector<TFileInfo>& rows, bool keepSelection) = 0;
};

struct TNetDiskDeps {
  std::function<TLoginIdentity()> Identity;  // taken fresh at every use
  std::function<const TAllSysInfo*()> Directory;
  TReceiveLinkFactory Links;  // the statement connections
  // The folder picker for these local names; the folder chosen, or nullopt when cancelled.
  std::function<std::optional<std::filesystem::path>(const std::vector<std::string>& localNames)> PickFolder;
  // The download dialog over the queue, modal.
  std::function<void(const std::vector<TNetDiskDownload>&)> Download;
  // The upload dialog for the folder, modal; true when it uploaded and recorded documents.
  std::function<bool(const TNetDiskUploadTarget&)> Upload;
  // Downloads one document into a temporary file and opens it (the open dialog, modal).
  std::function<void(const std::string& remotePath, const std::string& localName)> Open;
};

class TNetDiskController {
 public:
  TNetDiskController(TNetDiskDeps deps, TNetDiskView& view);

  // "1" (net disk) or "2" (rules library), once, before the first showing.
  void SetMainId(std::string kind) { mainId_ = std::move(kind); }
  const std::string& MainId() const { return mainId_; }

  void FormShow();
  void FormClose();
  // Loads the documents of the kind on the given connection (left open), or on one of its own
  // when link is nullptr; nullopt when the connection or the query failed.
  std::optional<std::vector<TFileInfo>> LoadFileInfos(TReceiveLink* link);
  // The documents of the folder (the empty id clears the list).
  void ShowFolderFiles(const std::string& dirId);

  void TypeTreeChange(const TTreeNode* node);
  void ListViewFileColumnClick(int column);
  // Negative, 0 or positive as a sorts before, with or after b under the current sort.
  int ListViewFileCompare(const TFileInfo& a, const TFileInfo& b) const;
  // "下载(&D)...": the selected documents, in list order, by their ids.
  void N1Click(const std::vector<std::string>& selectedIds);
  void ListViewFileDblClick(const std::string& fileId);
  void ButtonSaveClick();

  const std::vector<TFileInfo>& FileInfos() const { return fileInfos_; }
  const std::vector<TFileInfo>& Shown() const { return shown_; }
  const std::string& SelDirName() const { return selDirName_; }
  const std::string& SelSubId() const { return selSubId_; }
  const std::string& SelDirId() const { return selDirId_; }
  const std::string& PathText() const { return pathText_; }
  bool UploadEnabled() const { return uploadEnabled_; }
  int SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return sortAscending_; }

 private:
  const TFileInfo* FindFile(const std::string& fileId) const;
  void ClearSelection();
  void SetUploadEnabled(bool enabled);
  void BuildTree(const std::vector<TStringList>& categories, const std::vector<TStringList>& folders);
  // Reads every row of the last query.
  static std::vector<TStringList> Rows(const TReceiveLink& link);

  TNetDiskDeps deps_;
  TNetDiskView& view_;
  std::string mainId_{NetDiskKind};
  std::vector<TFileInfo> fileInfos_;
  std::vector<TFileInfo> shown_;
  std::string selDirName_;
  std::string selSubId_;
  std::string selDirId_;
  std::string pathText_;
  bool uploadEnabled_ = false;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
  // Every showing, close and reload takes a new number; a load whose number is no longer the last
  // one gives up without touching the window.
  unsigned generation_ = 0;
};

}  // namespace arv
