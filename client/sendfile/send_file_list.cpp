/*
 * Keeps the entries together with the set of their canonical paths and an open descriptor for each
 * refreshed file. TryAddFile only checks a file and inserts its entry; RefreshFileList then opens,
 * measures and totals everything. Sizes, total and held files are therefore right only after a
 * refresh that follows an add or a removal.
 */
#include "arv/client/sendfile/send_file_list.h"

#include "arv/client/sendfile/send_file_names.h"
#include "arv/client/transfer/transfer_meter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace arv {

namespace {

// Opens a regular file for reading; -1 when it cannot be opened or is no regular file.
int OpenRegular(const std::filesystem::path& path, std::int64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Type and size are read from the open descriptor, so they belong to the very file that was
  // opened, even if the path is replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  size = static_cast<std::int64_t>(st.st_size);
  return fd;
}

}  // namespace

TSendFileList::TSendFileList() : nameRule_(BundleFileName) {}

TSendFileList::~TSendFileList() { CloseHeld(); }

std::filesystem::path TSendFileList::KeyOf(const std::filesystem::path& path) {
  std::error_code ec;
  // A symbolic link and its target get the same key, so they count as one file. Parts that do not
  // exist are only normalized.
  auto key = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? std::filesystem::absolute(path).lexically_normal() : key;
}

bool TSendFileList::IsListed(const std::filesystem::path& path) const { return listed_.count(KeyOf(path)) > 0; }

bool TSendFileList::TryAddFile(const std::filesystem::path& path, TAddMarks& marks, bool append) {
  if (path.empty()) return false;
  const auto key = KeyOf(path);
  if (listed_.count(key)) return false;
  std::int64_t size = 0;
  const int fd = OpenRegular(key, size);
  if (fd < 0) return false;
  ::close(fd);
  if (size == 0) {
    marks.empty = true;
    return false;
  }
  TSendFileEntry entry;
  entry.Path = key;
  // The rule sees the resolved path, so a symbolic link is listed under its target's name.
  const auto name = nameRule_(key);
  if (!name) {
    marks.unfitName = true;
    return false;
  }
  entry.FileName = *name;
  entries_.insert(append ? entries_.end() : entries_.begin(), std::move(entry));
  listed_.insert(key);
  return true;
}

void TSendFileList::CloseHeld() {
  for (int fd : held_) ::close(fd);
  held_.clear();
}

void TSendFileList::RefreshFileList() {
  CloseHeld();
  // The set is rebuilt from the kept entries, so a file that dropped out can be added again later.
  listed_.clear();
  total_ = 0;
  std::vector<TSendFileEntry> kept;
  kept.reserve(entries_.size());
  for (TSendFileEntry& entry : entries_) {
    std::int64_t size = 0;
    const int fd = OpenRegular(entry.Path, size);
    if (fd < 0) continue;  // gone or unreadable since it was listed: it could not be sent
    held_.push_back(fd);
    listed_.insert(entry.Path);
    entry.Bytes = size;
    entry.SizeText = FileSizeText(size);
    entry.BytesText = std::to_string(size);
    // If the rule now refuses the name, the entry keeps its earlier one.
    if (auto name = nameRule_(entry.Path)) entry.FileName = *name;
    total_ += size;
    kept.push_back(std::move(entry));
  }
  entries_ = std::move(kept);
}

bool TSendFileList::Remove(int index) {
  if (index < 0 || index >= Count()) return false;
  // The set goes first, because its key is read from the entry about to be erased.
  listed_.erase(entries_[static_cast<std::size_t>(index)].Path);
  entries_.erase(entries_.begin() + index);
  return true;
}

void TSendFileList::Clear() {
  CloseHeld();
  entries_.clear();
  listed_.clear();
  total_ = 0;
}

}  // namespace arv
