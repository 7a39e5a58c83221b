// Where the self-update puts what it downloads, and how a download becomes something to run: only
// in the user's private folder, and only once its signature checked out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "arv/common/update_signature.h"
#include "arv/platform/core/system_root.h"

namespace arv {

inline constexpr std::string_view DownloadedUpdaterName = "ARVONATALLYHIVEUPDATE.exe";
inline constexpr std::string_view DownloadedClientName = "TallyhiveClient.tmp";

// The folder "update" in the private runtime folder of the system root (which belongs to the user
// and nobody else may enter), made 0700 when missing; nullopt when it cannot be made or is no
// folder of ours.
std::optional<std::filesystem::path> UpdateDownloadFolder(const TSystemRoot& root, std::string* error = nullptr);

// The downloaded updater: with a good signature it becomes a program (0700) without its trailer;
// otherwise it is deleted. True when it may be run.
bool AcceptDownloadedUpdater(const std::filesystem::path& file, const TUpdatePublicKey& key);

// The downloaded client program: with a good signature it stays as it came, trailer and all, for
// the updater's own check, readable only by the user (0600); otherwise it is deleted.
bool AcceptDownloadedClient(const std::filesystem::path& file, const TUpdatePublicKey& key);

}  // namespace arv
