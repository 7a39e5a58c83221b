// What the server offers updating clients: the client program and the updater, each followed by
// its detached signature file when a well-formed one lies beside it. The protocol's size requests
// and "*DownFile*Begin*" then carry the signature as a trailer of the served file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace arv {

// -1 missing, 0 empty, unreadable, no regular file or too large to announce, else the size.
std::int64_t FileSizeForOffer(const std::filesystem::path& path);
// The same for an open file: 0 for one that is no regular file or too large to announce.
std::int64_t FileSizeForOffer(int fd);

// The signature file served behind the update file, or an empty path when there is none that is
// a readable regular file of the trailer's size.
std::filesystem::path UpdateTrailerFor(const std::filesystem::path& updateFile);

// The update file's size as offered, with the trailer's when trailer (UpdateTrailerFor) is not
// empty; -1 and 0 as FileSizeForOffer.
std::int64_t UpdateSizeForOffer(const std::filesystem::path& updateFile, const std::filesystem::path& trailer);

}  // namespace arv
