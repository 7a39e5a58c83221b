// A fresh temporary folder for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace arv::test {

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "formdir-XXXXXX").string();
    // mkdtemp writes the chosen name over the Xs, so it needs the string's own writable buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    // A test may have taken away the owner's rights on the folder; they are restored first because
    // remove_all needs them. Errors go to ec, since a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::string Text() const { return path_.string(); }
  void Touch(const std::string& relative) const { std::ofstream(path_ / relative) << "x"; }

 private:
  std::filesystem::path path_;
};

}  // namespace arv::test
