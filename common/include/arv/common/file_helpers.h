// Folder and file helpers: tree copy and delete with a per-file event, free space, path shortening
// for labels, text splitting and the in-file line rewrite.
//
// The walks never follow a symbolic link below the folder they were given: a link is copied as a
// link and deleted as a link. FIFOs, sockets and device nodes are not copied. A copied file keeps
// its permission bits and replaces its target through a temporary file in the target folder, so a
// target is never seen half written. Events run on the walking thread, once per regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/system_root.h"

namespace arv {

// The file's full path and its size in bytes.
using TFileProgressEvent = std::function<void(const std::filesystem::path&, std::uint64_t)>;

// Copies the tree under source into dest (created with its parents when missing). True when source
// is no folder (nothing to copy); False only when source cannot be listed. A file that cannot be
// copied is skipped without an event; the event gets the target path and the size of each copied
// file. Folders that the copy creates get their source folder's permission bits.
bool CopyTree(const std::filesystem::path& source, const std::filesystem::path& dest,
              const TFileProgressEvent& event);

// Copies one regular file (a link is not followed) through a temporary sibling of to, keeping its
// permission bits; false when anything failed, and to is then as it was. *size gets the bytes copied.
bool CopyOneFile(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t* size);

// Deletes the folder and everything in it. True when it is no folder (a link to one included: it is
// left alone). False when this folder cannot be listed or an entry directly inside it cannot be
// deleted, which ends this level at once; a failure deeper down leaves that sub-folder and its
// parents in place and still gives True.
bool DeleteTree(const std::filesystem::path& folder);
// The same, with the event (path, size) before each regular file is deleted.
bool DeleteTreeWithProgress(const std::filesystem::path& folder, const TFileProgressEvent& event);

// Bytes available to the caller on the file system that holds this existing folder; -1 on failure.
std::int64_t DriveFreeSpace(const std::filesystem::path& folder);
// -1 for a path that cannot be an install folder (empty or relative), else the free space of its
// nearest existing folder, so a folder that is still to be made can be checked.
std::int64_t CheckPathFreeSpace(const std::filesystem::path& path);

// A path shortened for a label to about maxLen bytes: the first part, "/..." and as many of the
// last parts as fit. UTF-8 characters are never cut.
std::string ShortenPath(std::string_view path, std::size_t maxLen);

// The system root's Windows folder (windows/ under it).
std::filesystem::path GetWindowsFolder(const TSystemRoot& systemRoot);
// The folder of the running program, ending with "/".
std::filesystem::path ExeFolder();

// The pieces of text between separators, empty pieces kept (also the one behind a final
// separator); byte by byte. No list for the empty text.
std::optional<TStringList> SplitText(std::string_view text, char separator);

// Replaces every occurrence of oldText by newText within each line and writes the file back with
// CR LF after every line. False when the file does not exist; a failure to read or write throws
// std::filesystem::filesystem_error. The file is replaced through a temporary sibling and keeps its
// permission bits.
bool ReplaceInFile(const std::filesystem::path& file, std::string_view oldText, std::string_view newText);

// The product title: TOOLBAR of section IMAGE in lumOA/oa/config/config.ini of the installer's
// folder, else "OA自动化办公系统" (GBK).
std::string GetProductTitle(const std::filesystem::path& installerFolder = ExeFolder());

}  // namespace arv
