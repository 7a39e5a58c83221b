// The texts of the net-disk windows, in UTF-8 (GbkText turns them into the GBK the core holds), and
// their message boxes.
#pragma once

#include <string_view>

#include "arv/common/text_helpers.h"
#include "arv/platform/core/gbk.h"

namespace arv::netdisktext {

inline constexpr std::string_view BoxCaption = "KelvaroOA 提示";
inline constexpr std::string_view NetDiskCaption = "网络硬盘";
inline constexpr std::string_view RulesCaption = "规章制度";
inline constexpr std::string_view LoadFailed = "读取文件列表失败!";
inline constexpr std::string_view RenameQuestion = "选中的文件中包含有同名文件，是否要自动更名?";

inline constexpr std::string_view UploadCaptionHead = "网络硬盘: ";
inline constexpr std::string_view EmptyFile = "所选中的文件为0字节，不能上传！";
inline constexpr std::string_view UnfitName = "文件名中含有不能用中文编码表示的字符, 该文件没有加入!";
inline constexpr std::string_view NoFile = "请添加要上传的文件！";
inline constexpr std::string_view TooLong = "上传的文件太多或文件名、内容太长, 请减少后再上传!";
inline constexpr std::string_view UploadFailed = "文件上传失败！";
inline constexpr std::string_view UploadDone = "文件上传成功！";
inline constexpr std::string_view StopUploadQuestion = "是否要中止文件的上传!";

inline constexpr std::string_view DownloadCaption = "网络硬盘...";
inline constexpr std::string_view DownloadFailed = "文件下载失败!";
inline constexpr std::string_view StopDownloadQuestion = "正在下载文件, 是否中止?";

// A box captioned "KelvaroOA 提示"; returns the button pressed.
inline int Box(std::string_view utf8, unsigned flags) {
  return ShowMessageBox(GbkText(utf8), GbkText(BoxCaption), flags);
}
inline void Warn(std::string_view utf8) { Box(utf8, MB_OK | MB_ICONWARNING); }
inline bool Ask(std::string_view utf8) { return Box(utf8, MB_YESNO | MB_ICONQUESTION) == IDYES; }

}  // namespace arv::netdisktext
