/*
 * Copies, deletes, measures and edits files and folders. File and link copies are built under a
 * temporary name beside the target and renamed over it, so the target name shows the old or the
 * finished new content. Tree functions list a folder before changing it, recurse into real
 * subfolders and treat links found inside as links. A tree copy carries on past entries that fail,
 * and its result says whether the source folder could be listed.
 */
#include "arv/common/file_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#include "arv/platform/core/file_io.h"
#include "arv/platform/core/ini_file.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

fs::path TempSibling(const fs::path& target) {
  // One generator for each thread, so concurrent copies need no lock to draw names.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::ostringstream name;
  name << "." << target.filename().string() << ".arvtmp-" << std::hex << random();
  // Staying in the target's folder keeps the later rename within one file system, where it can
  // replace the target in one step.
  return target.parent_path() / name.str();
}

// symlink cannot replace an existing name, so the link is made under a temporary name and renamed
// over the target. The link text is copied as it stands; a relative link therefore resolves from
// its new place.
bool CopyLink(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::path target = fs::read_symlink(from, ec);
  if (ec) return false;
  fs::path temp = TempSibling(to);
  if (::symlink(target.c_str(), temp.c_str()) != 0) return false;
  if (::rename(temp.c_str(), to.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

struct TEntry {
  fs::path path;
  fs::file_type type;
};

// The entries of a folder, listed before anything in it changes; nullopt when it cannot be listed.
std::optional<std::vector<TEntry>> ListFolder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<TEntry> entries;
  while (it != fs::directory_iterator()) {
    std::error_code typeEc;
    // Links are not followed here. An entry whose type cannot be read is neither directory nor
    // regular: copying skips it and deleting tries to unlink it.
    entries.push_back({it->path(), it->symlink_status(typeEc).type()});
    it.increment(ec);
    if (ec) break;
  }
  return entries;
}

bool CopyFolder(const fs::path& source, const fs::path& dest, const TFileProgressEvent& event) {
  auto entries = ListFolder(source);
  if (!entries) return false;
  std::error_code ec;
  bool created = false;
  // Remembers whether this call made the folder; one that was already there keeps its own
  // permissions.
  if (!fs::exists(fs::symlink_status(dest, ec))) created = fs::create_directories(dest, ec);
  for (const auto& entry : *entries) {
    fs::path to = dest / entry.path.filename();
    switch (entry.type) {
      case fs::file_type::directory: {
        auto existing = fs::symlink_status(to, ec);
        // Something other than a real folder in the way (a link above all) is never copied through.
        if (fs::exists(existing) && !fs::is_directory(existing)) break;
        CopyFolder(entry.path, to, event);
        break;
      }
      case fs::file_type::regular: {
        std::uint64_t size = 0;
        // Progress is reported after a successful copy, so failed files do not count towards it.
        if (CopyOneFile(entry.path, to, &size) && event) event(to, size);
        break;
      }
      case fs::file_type::symlink:
        CopyLink(entry.path, to);
        break;
      default:
        break;  // FIFOs, sockets and devices are not copied
    }
  }
  // Set last, so a read-only source folder still gets its contents first.
  if (created) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) == 0) ::chmod(dest.c_str(), st.st_mode & 07777);
  }
  return true;
}

bool DeleteFolder(const fs::path& folder, const TFileProgressEvent* event) {
  std::error_code ec;
  // A missing path, a plain file or a link in place of the folder is left alone and counts as
  // success.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return true;
  auto entries = ListFolder(folder);
  if (!entries) return false;
  for (const auto& entry : *entries) {
    if (entry.type == fs::file_type::directory) {
      DeleteFolder(entry.path, event);
      continue;
    }
    // The size has to be read before the unlink below, while the file still has its name.
    if (event && *event && entry.type == fs::file_type::regular) {
      struct stat st {};
      std::uint64_t size = ::lstat(entry.path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
      (*event)(entry.path, size);
    }
    // A link is removed as a link; what it points to is never touched.
    if (::unlink(entry.path.c_str()) != 0) return false;
  }
  ::rmdir(folder.c_str());
  return true;
}

[[noreturn]] void ThrowFileError(const std::string& what, const fs::path& file, int err) {
  throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}

}  // namespace

// Copies content and permission bits of a regular file; a link as the source is refused. On
// failure the temporary file is removed, an existing target stays as it was and size is not
// written.
bool CopyOneFile(const fs::path& from, const fs::path& to, std::uint64_t* size) {
  int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  // Checked on the open descriptor, so the type and mode belong to the very file that is read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  fs::path temp = TempSibling(to);
  // O_EXCL demands a new name, and mode 0600 keeps the content private to the owner until the
  // source's mode is applied.
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // Done after the writing, because a write can clear the set-user-ID and set-group-ID bits.
  // Unlike the mode given to open, fchmod is not reduced by the umask.
  if (::fchmod(out, st.st_mode & 07777) != 0) ok = false;
  // close can report a delayed write error, so it comes before the rename that would publish the
  // file.
  if (::close(out) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool CopyTree(const fs::path& source, const fs::path& dest, const TFileProgressEvent& event) {
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return true;
  return CopyFolder(source, dest, event);
}

bool DeleteTree(const fs::path& folder) { return DeleteFolder(folder, nullptr); }

bool DeleteTreeWithProgress(const fs::path& folder, const TFileProgressEvent& event) {
  return DeleteFolder(folder, &event);
}

std::int64_t DriveFreeSpace(const fs::path& folder) {
  struct statvfs vfs {};
  if (folder.empty() || ::statvfs(folder.c_str(), &vfs) != 0) return -1;
  // Counts blocks open to ordinary users, not the reserve for root: 1000 blocks of 4096 bytes give
  // 4096000.
  return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

std::int64_t CheckPathFreeSpace(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return -1;
  // The path may not exist yet, so the nearest existing ancestor is measured: for "/opt/new/sub"
  // with only "/opt" present, that is "/opt". If that ancestor is not a folder, the result is -1.
  fs::path at = path.lexically_normal();
  std::error_code ec;
  while (!fs::exists(fs::status(at, ec)) && at.has_relative_path()) at = at.parent_path();
  if (!fs::is_directory(fs::status(at, ec))) return -1;
  return DriveFreeSpace(at);
}

// Keeps the first part and as many trailing parts as fit. "/usr/share/doc/file.txt" with maxLen 18
// becomes "/.../doc/file.txt": adding "share" would need 5 + 13 + 0 + 4 = 22.
std::string ShortenPath(std::string_view path, std::size_t maxLen) {
  auto parts = SplitText(path, '/');
  if (!parts) return {};
  const std::string& first = parts->front();
  const std::string& last = parts->back();
  if (first.size() + last.size() + 5 > maxLen) {
    // Drops as many bytes from the front of the last part as the first part and "/..." add. The
    // cut then moves past UTF-8 continuation bytes so that no character is split.
    std::size_t cut = first.size() + 4;
    while (cut < last.size() && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) ++cut;
    return first + "/..." + (cut < last.size() ? last.substr(cut) : std::string());
  }
  std::string tail;
  for (std::size_t i = parts->size() - 1; i >= 1; --i) {
    const std::string& part = (*parts)[i];
    if (part.size() + tail.size() + first.size() + 4 >= maxLen) return first + "/..." + tail;
    tail = "/" + part + tail;
  }
  return first + tail;
}

fs::path GetWindowsFolder(const TSystemRoot& systemRoot) { return systemRoot.WindowsFolder(); }

fs::path ExeFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path() / "";
}

// Empty text gives nullopt, not one empty piece. Empty pieces are kept otherwise: "a::" gives "a",
// "" and "".
std::optional<TStringList> SplitText(std::string_view text, char separator) {
  if (text.empty()) return std::nullopt;
  TStringList pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
  pieces.emplace_back(text.substr(start));
  return pieces;
}

// Replaces text line by line, so a match cannot span a line end. Line ends come out as CR LF, also
// after a last line that had none: "a\nb" becomes "a\r\nb\r\n". A missing file returns false,
// while read and write failures throw.
bool ReplaceInFile(const fs::path& file, std::string_view oldText, std::string_view newText) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  fs::path real = fs::canonical(file);  // a link stays a link; its target is rewritten
  std::string content;
  // errno may be zero when the failure did not come from a system call; EIO then stands in, so the
  // exception does not carry a success code.
  if (ReadWholeFile(real, content) != TReadStatus::Ok) ThrowFileError("cannot read", real, errno ? errno : EIO);

  std::string out;
  out.reserve(content.size() + content.size() / 16);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find_first_of("\r\n", start);
    std::size_t next;
    if (end == std::string::npos) {
      end = content.size();
      next = end;
    } else {
      // CR LF is one line end, while a lone CR or LF also ends a line.
      next = end + ((content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') ? 2 : 1);
    }
    out += ReplaceText(std::string_view(content).substr(start, end - start), oldText, newText);
    out += "\r\n";
    start = next;
  }

  if (!ReplaceFile(real, out, 0644, nullptr)) ThrowFileError("cannot write", real, errno ? errno : EIO);
  return true;
}

std::string GetProductTitle(const fs::path& installerFolder) {
  TIniFile config(installerFolder / "lumOA" / "oa" / "config" / "config.ini");
  // "OA自动化办公系统"
  return config.ReadString("IMAGE", "TOOLBAR",
                           "OA\xD7\xD4\xB6\xAF\xBB\xAF\xB0\xEC\xB9\xAB\xCF\xB5\xCD\xB3");
}

}  // namespace arv
