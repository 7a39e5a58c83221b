#include "arv/server/session/upload_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <linux/fs.h>  // RENAME_NOREPLACE
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

#include "served_paths.h"

namespace arv {

namespace fs = std::filesystem;
using detail::OpenFolderBeneath;
using detail::TFolderHandle;

namespace {

std::string NewMarkerName() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(std::random_device{}());
  std::string name(UploadMarkerPrefix);
  for (int i = 0; i < 16; ++i) name += letters[random() % (sizeof letters - 1)];
  return name;
}

// The entries of an open folder with their types as they are (links not followed).
std::vector<std::pair<std::string, struct stat>> ListFolder(int folder) {
  std::vector<std::pair<std::string, struct stat>> entries;
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return entries;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return entries;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) entries.emplace_back(name, st);
  }
  ::closedir(dir);
  return entries;
}

void SweepFolder(int folder, int depth) {
  const auto entries = ListFolder(folder);
  for (const auto& [name, st] : entries) {
    if (!IsUploadMarkerName(name) || !S_ISREG(st.st_mode)) continue;
    // A marker with a second link names a finished upload that was never committed.
    if (st.st_nlink > 1)
      for (const auto& [other, ost] : entries)
        if (!IsUploadMarkerName(other) && S_ISREG(ost.st_mode) && ost.st_dev == st.st_dev && ost.st_ino == st.st_ino)
          ::unlinkat(folder, other.c_str(), 0);
    ::unlinkat(folder, name.c_str(), 0);
  }
  if (depth >= 64) return;
  for (const auto& [name, st] : entries) {
    if (!S_ISDIR(st.st_mode)) continue;
    const int sub = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    SweepFolder(sub, depth + 1);
    ::close(sub);
  }
}

}  // namespace

TUploadFile::~TUploadFile() { CloseFile(); }

TUploadFile::TUploadFile(TUploadFile&& other) noexcept
    : base_(std::move(other.base_)),
      parts_(std::move(other.parts_)),
      marker_(std::move(other.marker_)),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_) {}

TUploadFile& TUploadFile::operator=(TUploadFile&& other) noexcept {
  if (this != &other) {
    CloseFile();
    base_ = std::move(other.base_);
    parts_ = std::move(other.parts_);
    marker_ = std::move(other.marker_);
    fd_ = std::exchange(other.fd_, -1);
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

void TUploadFile::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool TUploadFile::Begin(const fs::path& base, std::vector<std::string> parts) {
  if (parts.empty() || IsUploadMarkerName(parts.back())) return false;
  const TFolderHandle folder = OpenFolderBeneath(base, parts);
  if (!folder) return false;
  struct stat st {};
  // Never onto an existing name, whatever is there (a link included).
  if (::fstatat(folder.Fd(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    marker_ = NewMarkerName();
    fd_ = ::openat(folder.Fd(), marker_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0 && errno != EEXIST) return false;
  }
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    CloseFile();
    return false;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  base_ = base;
  parts_ = std::move(parts);
  return true;
}

bool TUploadFile::Complete() {
  const bool written = fd_ >= 0 && ::close(fd_) == 0;
  fd_ = -1;
  if (!written) return false;
  const TFolderHandle folder = OpenFolderBeneath(base_, parts_);
  if (!folder) return false;
  // A second name for the file; link fails on an existing name instead of replacing it.
  if (::linkat(folder.Fd(), marker_.c_str(), folder.Fd(), parts_.back().c_str(), 0) == 0) return true;
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  // A file system without hard links: the marker becomes the name, so a server killed before the
  // commit leaves this upload in place.
  if (::renameat2(folder.Fd(), marker_.c_str(), folder.Fd(), parts_.back().c_str(), RENAME_NOREPLACE) != 0) return false;
  marker_.clear();
  return true;
}

void TUploadFile::Commit() {
  CloseFile();
  const TFolderHandle folder = OpenFolderBeneath(base_, parts_);
  if (folder && !marker_.empty()) ::unlinkat(folder.Fd(), marker_.c_str(), 0);
  marker_.clear();
  parts_.clear();
}

void TUploadFile::Discard() {
  CloseFile();
  if (parts_.empty()) return;
  const TFolderHandle folder = OpenFolderBeneath(base_, parts_);
  if (!folder) return;
  struct stat st {};
  if (::fstatat(folder.Fd(), parts_.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device_ &&
      st.st_ino == inode_)
    ::unlinkat(folder.Fd(), parts_.back().c_str(), 0);
  if (!marker_.empty()) ::unlinkat(folder.Fd(), marker_.c_str(), 0);
  marker_.clear();
  parts_.clear();
}

fs::path TUploadFile::TargetPath() const {
  fs::path path = base_;
  for (const std::string& part : parts_) path /= part;
  return path;
}

void SweepUploadLeftovers(const fs::path& base) {
  const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  SweepFolder(folder, 0);
  ::close(folder);
}

}  // namespace arv
