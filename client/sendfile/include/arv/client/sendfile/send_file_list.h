// The list of files to send: entries in list order, the set of listed files, the held files and
// the total.
//
// A file is listed once: two paths name the same listed file when they resolve to the same
// canonical path (the file system decides about letter case, so two files whose names differ only
// in case are two files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace arv {

struct TSendFileEntry {
  std::filesystem::path Path;  // full local path, the entry's caption
  std::string SizeText;        // rounded kilobytes and " KB"
  std::int64_t Bytes = 0;
  std::string BytesText;  // the exact byte count in decimal
  std::string FileName;   // without its folder, GBK, as the bundle stores it
};

// Why files of one batch were not listed, for the one warning after the batch.
struct TAddMarks {
  bool empty = false;      // a file of 0 bytes
  bool unfitName = false;  // a name the list's rule refuses (for a bundle: ":" or not GBK)
};

// The name a listed file is kept under (GBK, without its folder); nullopt refuses the file.
using TListedNameRule = std::function<std::optional<std::string>(const std::filesystem::path&)>;

class TSendFileList {
 public:
  // Names as a bundle stores them (BundleFileName).
  TSendFileList();
  explicit TSendFileList(TListedNameRule nameRule) : nameRule_(std::move(nameRule)) {}
  ~TSendFileList();
  TSendFileList(const TSendFileList&) = delete;
  TSendFileList& operator=(const TSendFileList&) = delete;

  // Adds one file without refreshing: at the end with append, else at the top. A listed file and
  // one that cannot be opened as a regular file are skipped silently; a file of 0 bytes sets
  // marks.empty, a name the rule refuses sets marks.unfitName. True when added.
  bool TryAddFile(const std::filesystem::path& path, TAddMarks& marks, bool append);

  // Closes the held files, then for every entry in list order opens and holds the file again and
  // takes its size anew. An entry whose file cannot be opened any more leaves the list.
  void RefreshFileList();

  // Removes one entry (no refresh). False for an index out of range.
  bool Remove(int index);
  // Empties the list, the set and the held files.
  void Clear();

  const std::vector<TSendFileEntry>& Entries() const { return entries_; }
  int Count() const { return static_cast<int>(entries_.size()); }
  std::int64_t TotalSize() const { return total_; }
  bool IsListed(const std::filesystem::path& path) const;
  int HeldCount() const { return static_cast<int>(held_.size()); }

 private:
  static std::filesystem::path KeyOf(const std::filesystem::path& path);
  void CloseHeld();

  TListedNameRule nameRule_;
  std::vector<TSendFileEntry> entries_;
  std::set<std::filesystem::path> listed_;
  std::vector<int> held_;
  std::int64_t total_ = 0;
};

}  // namespace arv
