// The client's two shell entries: starting at logon (an autostart entry in place of the Run value
// "tallyhive客户端") and the send-file verb "OA发送文件(&S)" (an "open with" entry for every file
// that starts the client with the file as its only argument).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arv {

inline constexpr std::string_view RunValueName = "tallyhive\xBF\xCD\xBB\xA7\xB6\xCB";          // GBK
inline constexpr std::string_view SendFileVerbText = "OA\xB7\xA2\xCB\xCD\xCE\xC4\xBC\xFE(&S)";  // GBK
// File names of the entries: <id>.desktop in the autostart and applications folders.
inline constexpr std::string_view AutostartEntryId = "tallyhive-client";
inline constexpr std::string_view SendFileEntryId = "tallyhive-oasendfile";
inline constexpr std::string_view SendFileMimeType = "application/octet-stream";

// Written when on, removed when off; false (with *error) when that failed.
bool SetClientAutostartEntry(bool on, const std::filesystem::path& program, std::string* error = nullptr);
bool SetClientSendFileEntry(bool on, const std::filesystem::path& program, std::string* error = nullptr);

}  // namespace arv
