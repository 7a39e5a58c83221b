// Where received files are written: the user's private folder for files opened from the server, and
// temporary siblings that become the target file only when a download is complete.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

// The folder the private temporary folder goes into: $XDG_RUNTIME_DIR when it names a folder, else
// the fallback (the login's temporary folder), else /tmp.
std::filesystem::path TempFolderBase(const std::filesystem::path& fallback);

// base/"arvona-oatemp-<uid>": created with mode 0700 when missing. An existing entry of that name is
// used only when it is a real folder (no link) owned by this user that nobody else may enter;
// otherwise nullopt and *error says why.
std::optional<std::filesystem::path> PrivateTempFolder(const std::filesystem::path& base,
                                                       std::string* error = nullptr);

// A new empty file folder/"OATEMP<yymmddHHmmss>[-n].<ext>" (no dot without an extension), created
// exclusively with mode 0600; "-n" counts up from 1 while the name is taken, so two files opened in
// the same second get two names. An extension that is not a plain name part is left out.
std::optional<std::filesystem::path> ReserveOpenTempFile(const std::filesystem::path& folder,
                                                         const std::tm& localNow, std::string_view ext);

// A new empty hidden file in the folder, created exclusively, for a download that is to replace
// its target only once complete.
std::optional<std::filesystem::path> CreateTempSibling(const std::filesystem::path& folder);
// Renames the finished temporary file onto the target (replacing it); true on success. The
// temporary file is removed when that fails.
bool CommitTempSibling(const std::filesystem::path& temp, const std::filesystem::path& target);
// Removes a temporary file whose download failed; the target is untouched.
void DropTempSibling(const std::filesystem::path& temp);

}  // namespace arv
