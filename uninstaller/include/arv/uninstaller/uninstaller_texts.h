// The uninstaller's own texts, written once in UTF-8; those it shares with the installer come from
// arv/installer/installer_texts.h.
#pragma once

#include <string_view>

#include "arv/installer/installer_texts.h"

namespace arv::uninsttexts {

inline constexpr std::string_view Caption = "系统卸载";
inline constexpr std::string_view WelcomeTextBefore = "卸载程序将在计算机中卸载 ";
inline constexpr std::string_view KeepData = "保留数据";
inline constexpr std::string_view ProgressHeader = "卸载状态";
inline constexpr std::string_view ProgressSubheader = "本安装程序正在执行程序卸载的操作。";
inline constexpr std::string_view FinishHeader = "系统卸载完成";
inline constexpr std::string_view FinishText = "卸载程序已删除了在计算机中安装的本系统。";

// Boxes.
inline constexpr std::string_view QuitCaption = "退出";
inline constexpr std::string_view Broken = insttexts::TreeBroken;
inline constexpr std::string_view FilesGone = "文件已删除，是否删除控制面板的反安装程序？";
inline constexpr std::string_view Confirm = "您确定要卸载程序吗？";

}  // namespace arv::uninsttexts
