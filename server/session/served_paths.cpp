/*
 * Turns a requested path into checked local names and opens the file one folder at a time.
 * LocalNameParts comes first: it refuses ".." and never gives an empty list, which OpenServedFile
 * relies on when it takes the last part. Each folder is opened relative to the handle of the one
 * before.
 */
#include "served_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <climits>

#include "arv/platform/core/gbk.h"
#include "arv/server/session/upload_file.h"

namespace arv::detail {

namespace {

constexpr std::size_t DigestHexDigits = 16;

// Gives the first 8 of SHA-256's 32 bytes as hex, or an empty text when hashing fails.
std::string DigestHex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length && text.size() < DigestHexDigits; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0x0F];
  }
  return text;
}

// The UTF-8 text cut to at most size bytes, on a character boundary.
std::string_view Utf8Prefix(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

std::optional<std::string> LocalName(std::string_view part) {
  if (part.size() > MaxNamePartBytes) return std::nullopt;
  auto utf8 = GbkToUtf8(part);
  if (!utf8) return std::nullopt;
  if (utf8->size() <= NAME_MAX) return utf8;
  const std::string digest = DigestHex(part);
  if (digest.empty()) return std::nullopt;
  // With NAME_MAX 255 and 16 digits, 238 bytes are left for the prefix. A text of three-byte
  // characters is cut back to 237, as offset 238 lies inside the 80th, and the name comes to 237 +
  // 1 + 16 = 254 bytes.
  return std::string(Utf8Prefix(*utf8, NAME_MAX - 1 - digest.size())) + "~" + digest;
}

}  // namespace

std::optional<std::vector<std::string>> LocalNameParts(std::string_view relative) {
  std::vector<std::string> parts;
  // "/" (0x2F) is never a trail byte, so the parts can be cut byte-wise.
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    start = end + 1;
    // "a//./b/" gives just a and b; the empty tail after the last slash is dropped here too.
    if (part.empty() || part == ".") continue;
    if (part == ".." || IsUploadMarkerName(part)) return std::nullopt;
    auto name = LocalName(part);
    if (!name) return std::nullopt;
    parts.push_back(std::move(*name));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

TFolderHandle::~TFolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

TFolderHandle& TFolderHandle::operator=(TFolderHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TFolderHandle OpenFolderBeneath(const std::filesystem::path& base, const std::vector<std::string>& parts) {
  // The served folder itself is the installation's and may be reached through a link.
  TFolderHandle folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // O_NOFOLLOW guards only the last component of a path, so the folders are opened one by one. The
  // old handle is closed only after the next openat has used it.
  for (std::size_t i = 0; folder && i + 1 < parts.size(); ++i)
    folder = TFolderHandle(::openat(folder.Fd(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return folder;
}

int OpenServedFile(const std::filesystem::path& base, const std::vector<std::string>& parts) {
  const TFolderHandle folder = OpenFolderBeneath(base, parts);
  if (!folder) return -1;
  const int fd = ::openat(folder.Fd(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // Checked on the open descriptor, not the path, so the file judged is the one returned.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // Opened without blocking only so that a FIFO could not hold the session; reads block as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace arv::detail
