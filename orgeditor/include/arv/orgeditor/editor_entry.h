// The editor's menu entry "初始数据录入" in the product's group (the Start-menu shortcut of the
// installation), starting bin/Seedfill of the installed tree in its folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arv {

inline constexpr std::string_view EditorProgramName = "Seedfill";
inline constexpr std::string_view EditorEntryId = "seedfill";

// productTitle: UTF-8, the name of the group folder.
bool WriteEditorEntry(std::string_view productTitle, const std::filesystem::path& rootPath,
                      std::string* error = nullptr);
std::filesystem::path EditorEntryPath(std::string_view productTitle);

}  // namespace arv
