/*
 * Produces the seal file in one pass over the picture and words the outcome for the user.
 * WriteSealFile opens and measures the picture, WriteSealFromPicture checks size and target and
 * owns the temporary file, and StreamSeal masks, checksums and writes into it. Then mode, sync,
 * close, rename and folder sync follow in that order. A failure before the rename completes
 * becomes the status and the temporary file is unlinked, so an existing target keeps its content
 * until then.
 */
#include "arv/sealmaker/seal_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <cerrno>
#include <random>
#include <vector>

#include "arv/platform/core/gbk.h"

namespace arv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  // Returns false when close reports an error, which can be the first sign of a failed write. The
  // descriptor is given up either way, so a second call and the destructor do nothing.
  bool Close() {
    if (fd_ < 0) return true;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
  }

 private:
  int fd_;
};

// Reads exactly length bytes unless the file ends or fails first.
bool ReadFull(int fd, unsigned char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended early, which fails here: a picture that shrank while being read
    // must not yield a seal.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const unsigned char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A new file beside the target, made exclusively so that nothing else is written through it; the
// mode 0666 lets the umask decide as for any new file.
struct TTempSibling {
  fs::path path;
  int fd = -1;
};

// The file lies in the target's own folder because rename cannot cross file systems. A name
// already taken is drawn again, up to 100 times; another error ends the loop at once. On success
// the caller owns both the descriptor and the file, on failure fd is -1.
TTempSibling CreateTempSibling(const fs::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = folder / ("." + target.filename().string() + "." + std::to_string(random() % 1000000000) + ".tmp");
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return {std::move(candidate), fd};
    if (errno != EEXIST) break;
  }
  return {};
}

// Makes the rename itself durable. The seal is already in place by then, so a failure here is not
// reported.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Masks and checks the header and the picture into out; the checksum goes in last.
TSealStatus StreamSeal(int pictureFd, std::uint64_t pictureSize, const TSealFields& fields, int out) {
  const TCrc32Table table = BuildCrc32Table();
  SealFileHeader header = MakeSealHeader(fields);
  unsigned char* masked = header.data() + kSealMaskedFrom;
  const std::size_t maskedHeader = kSealHeaderSize - kSealMaskedFrom;
  // Header and picture form one masked region, so the picture counts as following: the last header
  // byte takes entry 0 with an empty picture and entry 10 with a 10-byte one. The checksum below
  // covers the masked bytes, hence this order.
  ScrambleBuffer(table, masked, maskedHeader, pictureSize);
  uLong crc = crc32_z(0, masked, maskedHeader);
  if (!WriteFull(out, header.data(), header.size())) return TSealStatus::WriteTargetFailed;

  std::vector<unsigned char> chunk(kChunk);
  std::uint64_t left = pictureSize;
  while (left > 0) {
    const std::size_t length = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    if (!ReadFull(pictureFd, chunk.data(), length)) return TSealStatus::ReadPictureFailed;
    // Reduced before masking, since left must count only the bytes behind this chunk. A 70000-byte
    // picture goes as 65536 bytes with 4464 following, then 4464 with 0.
    left -= length;
    ScrambleBuffer(table, chunk.data(), length, left);
    crc = crc32_z(crc, chunk.data(), length);
    if (!WriteFull(out, chunk.data(), length)) return TSealStatus::WriteTargetFailed;
  }

  unsigned char stored[4];
  for (int i = 0; i < 4; ++i) stored[i] = static_cast<unsigned char>(crc >> (8 * i));
  // The header went out with zeros in bytes 12 to 15; writing by position fills them once the
  // whole picture has been summed.
  if (::pwrite(out, stored, sizeof stored, kSealCrcOffset) != static_cast<ssize_t>(sizeof stored))
    return TSealStatus::WriteTargetFailed;
  return TSealStatus::Created;
}

}  // namespace

TSealStatus WriteSealFile(const fs::path& picture, const TSealFields& fields, const fs::path& target) {
  // Non-blocking so that a fifo picked as picture cannot hang the dialog; it is refused below.
  TFd in(::open(picture.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TSealStatus::OpenPictureFailed;
  return WriteSealFromPicture(in.Get(), static_cast<std::uint64_t>(st.st_size), fields, target);
}

TSealStatus WriteSealFromPicture(int pictureFd, std::uint64_t pictureSize, const TSealFields& fields,
                                 const fs::path& target) {
  if (pictureSize > kSealMaxPictureSize) return TSealStatus::PictureTooLarge;
  if (target.empty() || !target.has_filename()) return TSealStatus::OpenTargetFailed;
  struct stat existing {};
  // Besides refusing a folder or device as target, this look-up supplies the old mode for the
  // fchmod below.
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return TSealStatus::OpenTargetFailed;

  TTempSibling temp = CreateTempSibling(target);
  if (temp.fd < 0) return TSealStatus::OpenTargetFailed;
  TFd out(temp.fd);
  TSealStatus status = StreamSeal(pictureFd, pictureSize, fields, out.Get());
  // A replaced seal file keeps who may read it.
  if (status == TSealStatus::Created && exists && ::fchmod(out.Get(), existing.st_mode & 07777) != 0)
    status = TSealStatus::WriteTargetFailed;
  if (status == TSealStatus::Created && ::fsync(out.Get()) != 0) status = TSealStatus::WriteTargetFailed;
  // Close stands first in the condition so that it runs even after an earlier failure.
  if (!out.Close() && status == TSealStatus::Created) status = TSealStatus::WriteTargetFailed;
  if (status == TSealStatus::Created && ::rename(temp.path.c_str(), target.c_str()) != 0)
    status = TSealStatus::WriteTargetFailed;
  if (status != TSealStatus::Created) {
    ::unlink(temp.path.c_str());
    return status;
  }
  SyncFolder(target.parent_path());
  return status;
}

std::string GbkForDisplay(std::string_view utf8) {
  if (auto whole = Utf8ToGbk(utf8)) return *whole;
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // One UTF-8 sequence, or one stray byte.
    const auto lead = static_cast<unsigned char>(utf8[at]);
    // The lead byte gives the length, but a sequence cut short or lacking a continuation byte
    // shrinks to one byte, so the scan resumes right after it. The bytes E4 B8 41 are tried as E4,
    // B8 and 41 separately.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t i = 1; i < length; ++i) {
      if (at + i >= utf8.size() || (static_cast<unsigned char>(utf8[at + i]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    const auto one = Utf8ToGbk(utf8.substr(at, length));
    out += one ? *one : std::string("?");
    at += length;
  }
  return out;
}

TSealReport ReportFor(TSealStatus status, const fs::path& picture, const fs::path& target) {
  auto with = [](std::string_view utf8, const fs::path& path, std::string_view tail = {}) {
    std::string text = Utf8ToGbk(utf8).value_or("");
    text += GbkForDisplay(path.string());
    text += Utf8ToGbk(tail).value_or("");
    return text;
  };
  switch (status) {
    case TSealStatus::Created: return {with("创建印章文件：\n\n", target, "\n\n成功！"), false};
    case TSealStatus::OpenPictureFailed: return {with("打开文件错误。\n\n", picture), true};
    case TSealStatus::PictureTooLarge: return {with("图片文件过大。\n\n", picture), true};
    case TSealStatus::ReadPictureFailed: return {with("读取文件错误。\n\n", picture), true};
    case TSealStatus::OpenTargetFailed: return {with("打开目标文件错误。\n\n", target), true};
    case TSealStatus::WriteTargetFailed: return {with("写入目标文件错误。\n\n", target), true};
  }
  // Reached only by a value outside the enumeration, which is reported as a failure rather than a
  // success.
  return {with("写入目标文件错误。\n\n", target), true};
}

}  // namespace arv
