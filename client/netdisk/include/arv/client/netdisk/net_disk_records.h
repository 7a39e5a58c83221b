// The rows of the net disk and the rules library as the window holds them: documents, the tree
// records of categories and folders, who may upload into a folder, the pictures of the nodes, the
// order of the document list and the local names of downloaded documents. Texts are GBK.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "arv/common/node_tree.h"
#include "arv/common/text_helpers.h"

namespace arv {

class TAllSysInfo;

// The library kinds, as MAINID holds them.
inline constexpr std::string_view NetDiskKind = "1";
inline constexpr std::string_view RulesKind = "2";

// One document of the library.
struct TFileInfo {
  std::string FileId;
  std::string FileNow;   // the server file name
  std::string FileName;  // without folder and extension
  std::string ExtName;   // without the dot
  std::string MainId;
  std::string SubId;
  std::string DirId;
  std::string StuffId;
  std::string UploaderName;  // from the directory; empty when the uploader is not in it
  std::string ModifyText;    // "是" or "否"
  std::string Topic;
  std::string ThisText;
  std::string UploadTime;  // "yyyy-mm-dd hh:mm"
};

// One document to download: its remote path (folder, "/", server file name), where it goes, and the
// local name the list shows.
struct TNetDiskDownload {
  std::string RemotePath;
  std::filesystem::path LocalPath;
  std::string LocalName;  // UTF-8
};

// The folder an upload goes into.
struct TNetDiskUploadTarget {
  std::string MainId;  // the library the documents are recorded in
  std::string DirName;
  std::string SubId;
  std::string DirId;
  std::string PathText;  // GBK, for the caption
};

// A row of the documents query (FILEID, FILENOW, FILENAME, EXTNAME, MAINID, SUBID, DIRID, STUFFID,
// MODIFYFLAG, TOPIC, THISTEXT, MKDATE, MKTIME); missing fields read as empty.
TFileInfo FileInfoFromRow(const TStringList& row, const TAllSysInfo* directory);

// The extra texts of a folder's record, by index.
enum TFolderExtra : std::size_t {
  FolderDirName = 0,     // DIRNAME, the server folder
  FolderUploadFlag = 1,  // "Y" for the owner or when UPLOADFLAG is "Y", else "N"
  FolderSubId = 2,       // SUBID
  FolderUploadList = 3,  // UPLOADSTUFF as the query returns it, its leading ";" dropped
  FolderOwner = 4,       // STUFFID
  FolderExtraCount = 5,
};

// A row of the categories query (SUBID, MAINID, SUBNAME): code "SUB" + SUBID, its own parent.
TNodeRec CategoryRecord(const TStringList& row);
// A row of the folders query (DIRID, ROOTID, PARENTID, TOPIC, SUBID, DIRNAME, STUFFID, UPLOADFLAG,
// LOGDSTUFF): under its parent folder, or under its category when ROOTID is "0".
TNodeRec FolderRecord(const TStringList& row, std::string_view userCode);

bool IsCategory(const TNodeRec& rec);

// Whether the user may upload into the folder: always into their own; into another's when its
// upload flag is "Y" and its upload list is empty, the all-marker ";" or names the user. The list
// is read with a ";" put at both ends, so a list stored without its leading ";" still names its
// first code.
bool MayUpload(const TNodeRec& folder, std::string_view userCode);

// The pictures of the window's image list: a folder 0, selected 1; a category 2 in the net disk,
// 3 in the rules library, selected or not.
int NodePicture(const TNodeRec& rec, bool selected, std::string_view mainId);

// The captions of the node and its ancestors, root first, joined by ">".
std::string NodePathText(const TTreeNode* node);

// The document's name: FileName, and "." + ExtName when there is an extension.
std::string DocumentName(const TFileInfo& info);

// The text of a list column: 0 the name, 1 the uploader, 2 the upload time, 3 the title.
std::string ColumnText(const TFileInfo& info, int column);
// CompareText of 8-bit texts: bytes compared with ASCII letters folded to upper case.
int CompareText(std::string_view a, std::string_view b);

// The local file name (UTF-8, one component) of a downloaded document: its name made safe, or,
// when nothing of it is usable, its server file name. nullopt when neither gives a name.
std::optional<std::string> DocumentLocalName(const TFileInfo& info);

}  // namespace arv
