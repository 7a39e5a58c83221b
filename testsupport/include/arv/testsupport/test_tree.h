// A configuration folder made from the source templates, for the tests of what rewrites them.
#pragma once

#include <filesystem>

namespace arv::test {

// The templates of the source tree copied into tree/config.
inline void CopyTemplates(const std::filesystem::path& tree) {
  std::filesystem::create_directories(tree / "config");
  for (const auto& entry : std::filesystem::directory_iterator(ARVONA_TEMPLATES_DIR))
    std::filesystem::copy_file(entry.path(), tree / "config" / entry.path().filename());
}

}  // namespace arv::test
