#include "update_offer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "arv/common/update_trailer.h"
#include "arv/protocol/protocol.h"

namespace arv {

std::int64_t FileSizeForOffer(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxTransferSize) return 0;
  return st.st_size;
}

std::int64_t FileSizeForOffer(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return (errno == ENOENT || errno == ENOTDIR) ? -1 : 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return 0;
  const std::int64_t size = FileSizeForOffer(fd);
  ::close(fd);
  return size;
}

std::filesystem::path UpdateTrailerFor(const std::filesystem::path& updateFile) {
  const std::filesystem::path sig = SignatureFileFor(updateFile);
  return FileSizeForOffer(sig) == static_cast<std::int64_t>(UpdateTrailerSize) ? sig : std::filesystem::path();
}

std::int64_t UpdateSizeForOffer(const std::filesystem::path& updateFile, const std::filesystem::path& trailer) {
  const std::int64_t size = FileSizeForOffer(updateFile);
  if (size <= 0 || trailer.empty()) return size;
  const std::int64_t withTrailer = size + static_cast<std::int64_t>(UpdateTrailerSize);
  return withTrailer <= MaxTransferSize ? withTrailer : 0;
}

}  // namespace arv
