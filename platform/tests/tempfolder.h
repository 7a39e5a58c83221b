// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace arv::testing {

// Owns one folder on disk for its lifetime. Copying is deleted because two owners would both
// remove the same folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arv-platform-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable copy that ends in a
    // null byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // On failure path_ stays empty, and the destructor then removes nothing.
    if (::mkdtemp(name.data())) path_ = name.data();
  }
  ~TempFolder() {
    // With ec, file-system errors don't throw; an exception leaving a destructor would end the
    // program.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file that can't be opened reads as the empty string, just like an empty file.
inline std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFileBytes(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

// Keeps the permission, set-id and sticky bits without the file type; 0 also stands for a failed
// stat.
inline mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Names come in no particular order, so sort them before comparing with a list. A folder that
// can't be opened throws.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Runs each job in its own child process, all released at the same moment; true when every child
// exited with status 0.
inline bool RunInChildren(const std::vector<std::function<bool()>>& jobs) {
  int gate[2];
  if (::pipe(gate) != 0) return false;
  std::vector<pid_t> children;
  for (const auto& job : jobs) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      // No byte is ever written: read returns 0 once the parent and all children have closed their
      // write ends. A negative result, such as an interrupted call, is retried.
      while (::read(gate[0], &byte, 1) < 0) {
      }
      ::_exit(job() ? 0 : 1);
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // end of file releases every child at once
  // A failed fork adds no pid, so the counts differ; the children that did start are still
  // released and waited for.
  bool ok = children.size() == jobs.size();
  for (pid_t child : children) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  return ok;
}

}  // namespace arv::testing
