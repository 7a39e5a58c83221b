/*
 * Prepares the download folder and decides whether a downloaded program may stay there. Both
 * accept functions read the file whole and check its signature for the given role, and a file that
 * fails any step is deleted.
 */
#include "arv/client/update/update_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "arv/platform/core/error_text.h"
#include "arv/platform/core/file_io.h"

namespace arv {

namespace {

namespace fs = std::filesystem;

// The program bytes of the file when it carries a good signature for the role; otherwise the file
// is deleted.
std::optional<std::string> VerifiedContent(const fs::path& file, const TUpdatePublicKey& key, TUpdateRole role) {
  std::string served;
  if (ReadWholeFile(file, served) == TReadStatus::Ok) {
    const TVerifiedUpdate verified = VerifySignedUpdate(key, role, served);
    if (verified.Ok()) return std::string(verified.content);
  }
  std::error_code ec;
  fs::remove(file, ec);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> UpdateDownloadFolder(const TSystemRoot& root, std::string* error) {
  if (!root.EnsureFolders(error)) return std::nullopt;
  const fs::path folder = root.RuntimeFolder() / "update";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Fail(error, "cannot create " + folder.string() + ": " + ErrnoText(errno));
    return std::nullopt;
  }
  struct stat st {};
  // An existing folder gets past mkdir(), so its type and owner are checked here; lstat() does not
  // follow links, so a symbolic link in the folder's place is refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    Fail(error, folder.string() + " is no folder of ours");
    return std::nullopt;
  }
  return folder;
}

bool AcceptDownloadedUpdater(const fs::path& file, const TUpdatePublicKey& key) {
  const auto content = VerifiedContent(file, key, TUpdateRole::Updater);
  if (!content) return false;
  // The checked bytes, not the file again, become the program.
  if (ReplaceFile(file, *content, 0700, nullptr, TReplaceMode::Force)) return true;
  std::error_code ec;
  fs::remove(file, ec);
  return false;
}

bool AcceptDownloadedClient(const fs::path& file, const TUpdatePublicKey& key) {
  if (!VerifiedContent(file, key, TUpdateRole::Client)) return false;
  // Unlike the updater, the file stays as served, signature included, and is only made readable
  // and writable by its owner alone.
  if (::chmod(file.c_str(), 0600) == 0) return true;
  std::error_code ec;
  fs::remove(file, ec);
  return false;
}

}  // namespace arv
