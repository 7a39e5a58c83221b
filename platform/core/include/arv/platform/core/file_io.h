// Full reads and writes: a descriptor written or read to the last byte, a whole file read, and a
// file replaced at once (temp file + rename), so that a reader sees the old or the new content,
// never a mix.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace arv {

// Writes all of data, going on after short writes and EINTR; false (errno set) on an error.
// Async-signal-safe: a child between fork and exec may use it.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view data) { return WriteAll(fd, data.data(), data.size()); }

// Reads exactly size bytes; false on an error or when the data ends before that.
bool ReadExactly(int fd, void* data, std::size_t size);

enum class TReadStatus { Ok, Missing, Failed };
// The whole file into content. Missing (content empty, *error untouched) when it does not exist;
// Failed with *error set when it cannot be opened or read.
TReadStatus ReadWholeFile(const std::filesystem::path& file, std::string& content, std::string* error = nullptr);

// The file's permission bits when it exists, else modeIfNew.
mode_t ModeFor(const std::filesystem::path& file, mode_t modeIfNew);

enum class TReplaceMode {
  KeepExisting,  // an existing file keeps its permission bits (and, for root, its owner)
  Force,         // the file gets the given mode also when it existed
};

// Writes content to a unique temp file beside file (created exclusively), syncs it and renames it
// over file. A new file gets mode; an existing one as TReplaceMode says. The folder must exist.
bool ReplaceFile(const std::filesystem::path& file, std::string_view content, mode_t mode, std::string* error,
                 TReplaceMode how = TReplaceMode::KeepExisting);

}  // namespace arv
