// Uploads that appear under their name only when complete. An upload is written under a marker
// name of its own in the target's folder; once every byte is stored the file gets its target name
// as a second link, never replacing a file of that name. The marker stays as long as the upload is
// uncommitted: the commit removes it, the end of an uncommitted connection removes both names. A
// server that ended without that (killed, crashed) leaves markers behind, and the sweep at the
// next start deletes them and every file that a marker still names.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// Marker names start with this; a request may not name such a file.
inline constexpr std::string_view UploadMarkerPrefix = ".~upload-";
inline bool IsUploadMarkerName(std::string_view name) { return name.rfind(UploadMarkerPrefix, 0) == 0; }

class TUploadFile {
 public:
  TUploadFile() = default;
  ~TUploadFile();  // closes the file; the names stay (Commit or Discard decide)
  TUploadFile(TUploadFile&& other) noexcept;
  TUploadFile& operator=(TUploadFile&& other) noexcept;
  TUploadFile(const TUploadFile&) = delete;
  TUploadFile& operator=(const TUploadFile&) = delete;

  // Makes the marker for the target named by its local name parts beneath base.
  // False, with nothing made, when the folder is missing or reached through a link, or a file of
  // the target's name exists.
  bool Begin(const std::filesystem::path& base, std::vector<std::string> parts);
  // Where the bytes go.
  int Fd() const { return fd_; }
  // Closes the file and gives it the target name; false when that fails or the name was taken
  // meanwhile (the upload is then to be discarded).
  bool Complete();
  // The commit: the target stays, the marker goes.
  void Commit();
  // Removes the marker and the target name when it still names this upload's file.
  void Discard();

  // The target, as the connection table lists it.
  std::filesystem::path TargetPath() const;

 private:
  void CloseFile();

  std::filesystem::path base_;
  std::vector<std::string> parts_;
  std::string marker_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Deletes what an upload left under base when its server ended without cleaning up: markers, and
// the files they are a second name of. Walks the whole tree without following links.
void SweepUploadLeftovers(const std::filesystem::path& base);

}  // namespace arv
