// Writes a seal file from a picture: the header and the picture are masked and checked as they
// stream into a temporary sibling of the target, which replaces the target only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "arv/sealmaker/seal_file.h"

namespace arv {

enum class TSealStatus {
  Created,
  OpenPictureFailed,
  PictureTooLarge,
  ReadPictureFailed,
  OpenTargetFailed,
  WriteTargetFailed,
};

TSealStatus WriteSealFile(const std::filesystem::path& picture, const TSealFields& fields,
                          const std::filesystem::path& target);

// The same from a picture already open: pictureSize bytes are expected from pictureFd.
TSealStatus WriteSealFromPicture(int pictureFd, std::uint64_t pictureSize, const TSealFields& fields,
                                 const std::filesystem::path& target);

// The box that reports a run: GBK text naming the picture or the target as the user gave them.
struct TSealReport {
  std::string text;
  bool failed = false;
};
TSealReport ReportFor(TSealStatus status, const std::filesystem::path& picture, const std::filesystem::path& target);

// A local path for a box: GBK, with "?" for what GBK cannot hold (a path is shown, never stored).
std::string GbkForDisplay(std::string_view utf8);

}  // namespace arv
