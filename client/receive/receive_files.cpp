/*
 * Creates and checks the folders and files that downloads are written to. Files to be opened go
 * from TempFolderBase through PrivateTempFolder to ReserveOpenTempFile; files to be saved start in
 * CreateTempSibling and end in CommitTempSibling or DropTempSibling. Both creators rely on
 * CreateExclusive and try another name only while errno is EEXIST, as a new name cures no other
 * error.
 */
#include "arv/client/receive/receive_files.h"

#include "arv/platform/core/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arv {
namespace {

namespace fs = std::filesystem;

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// Creates the file exclusively; true when it was made, false with errno set otherwise.
bool CreateExclusive(const fs::path& path, mode_t mode) {
  // O_EXCL makes the existence check and the creation one step, so a name already taken, even by a
  // link, fails with EEXIST.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool PlainExtension(std::string_view ext) {
  if (ext.empty() || ext.size() > 64) return false;
  for (char c : ext) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare as negative and pass
    // for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace

fs::path TempFolderBase(const fs::path& fallback) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && IsFolder(runtime))
    return runtime;
  if (fallback.is_absolute() && IsFolder(fallback)) return fallback;
  return "/tmp";
}

std::optional<fs::path> PrivateTempFolder(const fs::path& base, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<fs::path> {
    if (error) *error = why;
    return std::nullopt;
  };
  const fs::path folder = base / ("arvona-oatemp-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + folder.string() + ": " + ErrnoText(errno));
  struct stat st {};
  // lstat does not follow links, so a link of this name fails the folder check even when it points
  // to a folder.
  if (::lstat(folder.c_str(), &st) != 0) return fail("cannot examine " + folder.string());
  if (!S_ISDIR(st.st_mode)) return fail(folder.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return fail(folder.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0) return fail(folder.string() + " is open to other users");
  return folder;
}

std::optional<fs::path> ReserveOpenTempFile(const fs::path& folder, const std::tm& localNow, std::string_view ext) {
  char stamp[80];
  // 7 March 2005, 09:05:03 gives 050307090503: tm_year 105 % 100 is 5 and tm_mon 2 + 1 is 3.
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d%02d", localNow.tm_year % 100, localNow.tm_mon + 1,
                localNow.tm_mday, localNow.tm_hour, localNow.tm_min, localNow.tm_sec);
  const std::string tail = PlainExtension(ext) ? "." + std::string(ext) : std::string();
  for (int n = 0; n < 10000; ++n) {
    const std::string name = "OATEMP" + std::string(stamp) + (n == 0 ? std::string() : "-" + std::to_string(n)) + tail;
    const fs::path path = folder / name;
    if (CreateExclusive(path, 0600)) return path;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<fs::path> CreateTempSibling(const fs::path& folder) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // sizeof counts the closing zero byte, so 37 - 2 = 35 is the index of the last character.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof Letters) - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".oadown-";
    for (int i = 0; i < 8; ++i) name += Letters[pick(device)];
    const fs::path path = folder / (name + ".part");
    // The umask narrows 0666 and a rename keeps the mode, so the finished file gets the user's
    // usual permissions.
    if (CreateExclusive(path, 0666)) return path;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool CommitTempSibling(const fs::path& temp, const fs::path& target) {
  if (std::rename(temp.c_str(), target.c_str()) == 0) return true;
  DropTempSibling(temp);
  return false;
}

void DropTempSibling(const fs::path& temp) { ::unlink(temp.c_str()); }

}  // namespace arv
