// Temporary folders and a media folder made from the source templates, for the tests.
#pragma once

#include "arv/testsupport/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace arv::configtest {

using arv::test::TempFolder;

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The templates of the source tree copied into tree/config.
inline void CopyTemplates(const std::filesystem::path& tree) {
  std::filesystem::create_directories(tree / "config");
  for (const auto& entry : std::filesystem::directory_iterator(ARVONA_TEMPLATES_DIR))
    std::filesystem::copy_file(entry.path(), tree / "config" / entry.path().filename());
}

}  // namespace arv::configtest
