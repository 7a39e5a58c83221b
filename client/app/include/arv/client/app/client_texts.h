// The client's own texts, written once in UTF-8. Boxes and the core take them as GBK (GbkText);
// windows show them through QString::fromUtf8.
#pragma once

#include <string>
#include <string_view>

#include "arv/platform/core/gbk.h"
#include "arv/product/client_program.h"

namespace arv::texts {

inline constexpr std::string_view LoginCaption = "KelvaroOA 客户端登录";
inline constexpr std::string_view AppTitle = "KelvaroOA 客户端";
inline constexpr std::string_view BoxCaption = "KelvaroOA 提示";
inline constexpr std::string_view SingleInstanceName = ClientSingleInstanceName;

// Login and re-login.
inline constexpr std::string_view EmptyUserCode = "用户名不能为空!";
inline constexpr std::string_view EmptyPassword = "登录密码不能为空!";
inline constexpr std::string_view CannotConnect = "无法连接到服务器,是否进行服务器配置?";
inline constexpr std::string_view LoginTimeout = "与服务器的连接超时!";
inline constexpr std::string_view NoSuchUser = "没有此用户, 请您重新输入!";
inline constexpr std::string_view WrongPassword = "密码不正确, 请您重新输入!";
inline constexpr std::string_view InitFailed = "系统信息初始化失败,系统将关闭!";
inline constexpr std::string_view AlreadyRunning = "您已经运行了 KelvaroOA 客户端!";

// The desktop falls short of what the client needs.
inline constexpr std::string_view NoTrayArea =
    "桌面没有通知区域, 客户端在一个小窗口中运行: 单击窗口打开菜单, 关闭窗口退出客户端。";
inline constexpr std::string_view NoHandOver =
    "无法打开文件传递通道, 客户端将不能接收“OA发送文件”传来的文件!";
inline constexpr std::string_view NoBrowser = "无法打开浏览器, 请检查系统的默认浏览器设置!";

// Tray hints.
inline constexpr std::string_view HintNamed = "KelvaroOA 客户端 - ";
inline constexpr std::string_view HintNewNotices = "收到新消息";
inline constexpr std::string_view HintPlain = "KelvaroOA 客户端";

// Settings window.
inline constexpr std::string_view SettingsCaption = "设置...";
inline constexpr std::string_view FirstRunCaption = "初次使用的服务器配置";
inline constexpr std::string_view EmptyAddress = "服务器地址不能为空!";
inline constexpr std::string_view EmptyPort = "服务器端口不能为空!";
inline constexpr std::string_view NoSoundFile = "自定义声音文件不存在!";
inline constexpr std::string_view SettingsNotSaved = "设置保存失败, 请检查设置文件是否可以写入!";
inline constexpr std::string_view RestartQuestion =
    "服务器地址设置成功, 令设置生效必须重新启动客户端程序。\n\r是否重新启动客户端？";

// Fast-link entry window.
inline constexpr std::string_view EmptyMenuName = "菜单名称不能为空！";
inline constexpr std::string_view EmptyMenuPath = "文件路径不能为空！";
inline constexpr std::string_view MenuFileMissing = "文件不存在！";
inline constexpr std::string_view MenuNameTaken = "当前菜单名称已经存在，请改为其他名称！";

}  // namespace arv::texts

namespace arv {

// A box with the client's caption "KelvaroOA 提示"; text in UTF-8.
int ClientBox(std::string_view utf8Text, unsigned flags);

}  // namespace arv
