// The files a session serves from a folder (the mail folder, the net disk): a request's relative
// path turned into local names, and opened beneath the folder without following a link anywhere
// on the way, so that a link planted in a served folder neither serves nor receives a file outside.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arv::detail {

// The longest name part a request may give, counted in its GBK bytes as the wire carries it.
inline constexpr std::size_t MaxNamePartBytes = 255;

// The local names (UTF-8) of a sanitized relative path's parts ("/"-separated GBK; empty and "."
// parts dropped). A part whose UTF-8 form is longer than the file system allows is shortened to
// a prefix, "~" and a digest of the whole part, the same for the same part every time. nullopt
// when a part is no GBK text, longer than MaxNamePartBytes or an upload's marker name, or no part
// is left.
std::optional<std::vector<std::string>> LocalNameParts(std::string_view relative);

// An open folder beneath a served folder.
class TFolderHandle {
 public:
  TFolderHandle() = default;
  explicit TFolderHandle(int fd) : fd_(fd) {}
  ~TFolderHandle();
  TFolderHandle(TFolderHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TFolderHandle& operator=(TFolderHandle&& other) noexcept;
  TFolderHandle(const TFolderHandle&) = delete;
  TFolderHandle& operator=(const TFolderHandle&) = delete;
  int Fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder that holds the last of parts, opened beneath base; no part on the way may be a link.
// An invalid handle (errno set) otherwise.
TFolderHandle OpenFolderBeneath(const std::filesystem::path& base, const std::vector<std::string>& parts);

// A served file opened for reading beneath base: a regular file, no link on the way or at the end.
// -1 when there is none.
int OpenServedFile(const std::filesystem::path& base, const std::vector<std::string>& parts);

}  // namespace arv::detail
