/*
 * Moves whole buffers and whole files through raw descriptors, and swaps a file's content by
 * renaming a finished temporary over it. Full reads and full writes share one retry loop, and
 * failure messages join the action, the path and the errno text. A replacement runs in a fixed
 * order: settle the permission bits, create the temporary, set owner and mode, write, sync,
 * rename, then sync the folder.
 */
#include "arv/platform/core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "arv/platform/core/error_text.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

bool FailOn(std::string* error, const std::string& what, const fs::path& file, int err) {
  return Fail(error, what + " " + file.string() + ": " + ErrnoText(err));
}

}  // namespace

namespace {

// Repeats op (read or write) until size bytes moved, going on after short moves and EINTR.
template <typename TByte, typename TOp>
bool MoveAll(TByte* p, std::size_t size, TOp op) {
  while (size > 0) {
    const ssize_t n = op(p, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too: for read it means the data ended before size bytes came, and
    // errno then says nothing about the cause.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
  return MoveAll(static_cast<const char*>(data), size,
                 [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

bool ReadExactly(int fd, void* data, std::size_t size) {
  return MoveAll(static_cast<char*>(data), size, [fd](char* p, std::size_t n) { return ::read(fd, p, n); });
}

TReadStatus ReadWholeFile(const fs::path& file, std::string& content, std::string* error) {
  content.clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return TReadStatus::Missing;
    FailOn(error, "cannot open", file, errno);
    return TReadStatus::Failed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailOn(error, "cannot read", file, errno);
      ::close(fd);
      // Drops what was already read, so a caller never gets a truncated file after Failed.
      content.clear();
      return TReadStatus::Failed;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return TReadStatus::Ok;
}

mode_t ModeFor(const fs::path& file, mode_t modeIfNew) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return st.st_mode & 07777;
  return modeIfNew & 07777;
}

bool ReplaceFile(const fs::path& file, std::string_view content, mode_t mode, std::string* error, TReplaceMode how) {
  fs::path folder = file.parent_path();
  // A bare name such as "a.ini" has no parent path; "." keeps the temporary in the same folder, as
  // rename cannot cross file systems.
  if (folder.empty()) folder = ".";

  struct stat original {};
  const bool keep = how == TReplaceMode::KeepExisting && ::stat(file.c_str(), &original) == 0;
  const mode_t bits = keep ? (original.st_mode & 07777) : (mode & 07777);

  std::string pattern = (folder / ("." + file.filename().string() + ".tmp.XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, unique name, mode 0600
  if (fd < 0) return FailOn(error, "cannot create a temporary file in", folder, errno);
  const fs::path temp(name.data());
  auto fail = [&](const char* what, const fs::path& subject) {
    // Saved first, since close and unlink may overwrite errno before the message is built.
    const int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return FailOn(error, what, subject, err);
  };

  // The owner comes before the mode because chown can clear the set-user-ID and set-group-ID bits,
  // which fchmod then sets again.
  if (keep && ::geteuid() == 0 && (original.st_uid != 0 || original.st_gid != 0) &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0)
    return fail("cannot set the owner of", temp);
  if (::fchmod(fd, bits) != 0) return fail("cannot set the mode of", temp);
  if (!WriteAll(fd, content)) return fail("cannot write", temp);
  // Synced before the rename, so that a crash cannot leave the name pointing at content that never
  // reached the disk.
  if (::fsync(fd) != 0) return fail("cannot sync", temp);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot replace", file);
  ::close(fd);

  // Make the rename itself durable.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new content is already in place here, so a folder that cannot be opened does not turn the
  // result into a failure.
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace arv
