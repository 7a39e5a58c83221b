// A fresh temporary folder per test, removed with everything in it afterwards, and the whole-file
// helpers tests use on it. Header-only, so that tests of every layer can use it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace arv::test {

class TTempFolder {
 public:
  // Short paths under /tmp: database and endpoint sockets live below these folders. Private to
  // its owner unless a mode says otherwise (0777: a folder another user may write).
  explicit TTempFolder(mode_t mode = 0700) {
    std::string pattern = "/tmp/arv-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
    if (mode != 0700) ::chmod(path_.c_str(), mode);
  }
  ~TTempFolder() {
    std::error_code ec;
    GiveBackRights(path_);
    std::filesystem::remove_all(path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  // Tests take rights away to make reads and writes fail; the removal needs them back on every
  // folder below (links are not followed).
  static void GiveBackRights(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) GiveBackRights(it->path());
  }

  std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file with content, making missing folders on the way; the path back, so that
// a test can name the file where it needs it. Throws when the file cannot be written.
inline std::filesystem::path WriteFileBytes(const std::filesystem::path& file, std::string_view content) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// The permission bits, 0 when the file does not exist.
inline mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace arv::test
