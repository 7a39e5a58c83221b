// Files of a given size, for the sender's list, size and window checks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "arv/testsupport/temp_folder.h"

namespace arv::test {

// folder/name holding size bytes.
inline std::filesystem::path SizedFile(const std::filesystem::path& folder, const std::string& name,
                                       std::size_t size) {
  return WriteFileBytes(folder / name, std::string(size, 'x'));
}

}  // namespace arv::test
